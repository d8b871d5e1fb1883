#pragma once
// Code page 936 text: every text file of the system is GBK bytes on every platform, never UTF-8.
#include <QByteArray>
#include <QString>
#include <optional>

namespace gbk {
QString decode(const QByteArray &bytes);
QByteArray encode(const QString &text);

// The text of bytes only when they are whole code page 936 characters that encode back to exactly these
// bytes; the test data file reader takes a string on this condition alone.
std::optional<QString> decodeExactly(const QByteArray &bytes);

// True when the text can be stored and read back as itself: encoded, its bytes pass decodeExactly. The one
// rule for what a dialog may accept into a stored text and what the file reader takes.
bool canEncode(const QString &text);
}
