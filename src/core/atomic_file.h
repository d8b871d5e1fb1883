#pragma once
// Replaces a file only with complete content: written to a temporary file in the same folder, then renamed
// over the old one. A failure at any point leaves the old file as it was. Where the folder allows no new
// file but the file itself is writable, the file is overwritten in place instead, and only once the disk
// holds room for the whole new content: a full disk refuses the save and leaves the old file whole.
#include <QByteArray>
#include <QString>

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *why = nullptr);
