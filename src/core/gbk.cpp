#include "core/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace gbk {

// Code page 936 itself, not GB18030: "€" is the single byte 0x80 there, and a file written here must read
// back the same with any code page 936 reader.
namespace {
constexpr const char *kCodePage = "CP936";
}

QString decode(const QByteArray &bytes)
{
    QStringDecoder decoder(kCodePage);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray encode(const QString &text)
{
    QStringEncoder encoder(kCodePage);
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

bool canEncode(const QString &text)
{
    // A character without a code comes out as '?', so the text no longer reads back as itself.
    QStringEncoder encoder(kCodePage);
    if (!encoder.isValid())
        return false;
    const QByteArray bytes = encoder.encode(text);
    return !encoder.hasError() && decode(bytes) == text;
}

} // namespace gbk
