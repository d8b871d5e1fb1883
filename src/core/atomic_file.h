#pragma once
// Replaces a file only with complete content: written to a temporary file in the same folder, then renamed
// over the old one. A failure at any point leaves the old file as it was.
#include <QByteArray>
#include <QString>

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *why = nullptr);
