#pragma once
// The displacement conversion table file (zhb.txt): 22 values, channel 1 then channel 2, each from 30 mm
// down to 0 mm, one per line with CR LF.
#include "core/conversion.h"
#include "core/rut_record.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

using TableValues = std::array<float, 22>;

enum class TableReadStatus { Ok, Missing, Short, NotANumber, Unreadable };

struct TableRead {
    TableReadStatus status = TableReadStatus::Missing;
    TableValues values{};
    int valuesRead = 0; // values taken before the read stopped
    QString reason;     // Unreadable: why, for the operator
};

// Parses the text of a table file: values end at a line end, comma or blank; after the 22nd the rest is ignored.
TableRead parseTableValues(const QByteArray &bytes);
// Far above any real table (22 short lines); a larger file reads as unreadable.
constexpr qint64 kMaxTableFileSize = 1 << 20;
TableRead readTableFile(const QString &path);
// The operator's message for a table file that is there but could not be read (read.reason says why).
QString tableUnreadableMessage(const QString &path, const QString &why);

// The file text the editor writes: one value per line as a 32-bit float (at most 7 significant digits), CR LF.
QByteArray formatTableValues(const TableValues &values);
// Writes through a temporary file in the same folder, so a failed save never leaves a half-written table.
bool writeTableFile(const QString &path, const TableValues &values, QString *error = nullptr);

struct ConversionTables {
    ConversionTable table1{};
    ConversionTable table2{};
    int16_t dispInverted = 0;
};

// Entry k of table 1 from value 11 - k, of table 2 from value 22 - k, shifted to 5 + v (5 - v when channel 1's
// 30-mm value is negative, which inverts both tables).
ConversionTables buildConversionTables(const TableValues &values);
void applyConversionTables(RutRecord &record, const ConversionTables &tables);

// The start-up default: entry k = k on both channels.
ConversionTables defaultConversionTables();
