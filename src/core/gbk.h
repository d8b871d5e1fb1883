#pragma once
// Code page 936 text: every text file of the system is GBK bytes on every platform, never UTF-8.
#include <QByteArray>
#include <QString>
#include <optional>

namespace gbk {
// True when a code page 936 conversion exists: ICU's codec, or on Windows the system's own. Without one no
// Chinese text can be read or written; the program says so at start-up and refuses to save.
// RUTLAB_NO_CP936 (tests only, read once) makes it count as missing.
bool available();
// Why a save is refused without a conversion, for messages.
QString missingReason();
// Without a conversion: ASCII bytes as they are, every other byte U+FFFD.
QString decode(const QByteArray &bytes);
// Without a conversion: ASCII as it is, every other character '?'.
QByteArray encode(const QString &text);

// True when every character of the text has a code in code page 936 (otherwise it would not round-trip).
bool canEncode(const QString &text);

// The text of bytes only when they are whole code page 936 characters that encode back to exactly these
// bytes and that GB18030 reads alike; the test data file reader takes a string on this condition alone.
std::optional<QString> decodeExactly(const QByteArray &bytes);

// True when the text, encoded, passes decodeExactly as itself: the one rule for which characters a stored
// text may hold, used by the dialogs that accept texts and by the savers, so nothing saved is refused when
// read (code page 936 has codes for U+F8F5 and some private-use characters that the reader refuses).
bool storable(const QString &text);
}
