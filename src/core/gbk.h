#pragma once
// Code page 936 text: every text file of the system is GBK bytes on every platform, never UTF-8.
#include <QByteArray>
#include <QString>

namespace gbk {
QString decode(const QByteArray &bytes);
QByteArray encode(const QString &text);
// True when every character of the text has a code in code page 936 (otherwise it would not round-trip).
bool canEncode(const QString &text);
}
