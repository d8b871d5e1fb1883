#pragma once
// The report header file: 18 texts, one per line, each between double quotes, code page 936, CR LF.
// The format has no escapes, so a text holding a double quote or a line break cannot be stored.
#include "core/rut_record.h"

#include <QString>

// Reads the 18 fields in order into header. Fields the file does not reach keep their previous values.
// False when the file could not be opened or held fewer than 18 fields; never shows anything.
// Far above any real header file; a larger file reads as unreadable and leaves the header as it was.
constexpr qint64 kMaxHeaderFileSize = 1 << 20;
// why, when given, says why a file that is there could not be read (too large, no regular file, no
// permission); it stays empty for a missing or short file.
bool loadReportHeader(ReportHeader &header, const QString &path, QString *why = nullptr);
// The operator's message for such a file.
QString headerUnreadableMessage(const QString &path, const QString &why);

// Parses file bytes as loadReportHeader does; returns how many fields were filled (0..18).
int parseReportHeader(ReportHeader &header, const QByteArray &bytes);

// Why a text cannot be stored in the header file; empty when it can.
QString headerTextFault(const QString &text);

// The file bytes for header; only meaningful when every text is free of faults.
QByteArray formatReportHeader(const ReportHeader &header);

// Writes the 18 fields through a temporary file that replaces path only when complete, so a failed save
// leaves an existing file as it was. Refuses (writes nothing) when a text cannot be stored.
bool saveReportHeader(const ReportHeader &header, const QString &path, QString *error = nullptr);
