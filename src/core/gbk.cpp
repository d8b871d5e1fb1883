#include "core/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace gbk {

QString decode(const QByteArray &bytes)
{
    QStringDecoder decoder("GB18030");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray encode(const QString &text)
{
    QStringEncoder encoder("GB18030");
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

bool canEncode(const QString &text)
{
    // GB18030 can encode everything; a text only round-trips through code page 936 when its bytes
    // contain no four-byte GB18030 sequences (second byte 0x30-0x39 after a lead byte).
    const QByteArray bytes = encode(text);
    for (int i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes[i]);
        if (b < 0x80)
            continue;
        if (i + 1 >= bytes.size())
            return false;
        const auto next = uchar(bytes[i + 1]);
        if (next >= 0x30 && next <= 0x39)
            return false;
        ++i;
    }
    return decode(bytes) == text;
}

} // namespace gbk
