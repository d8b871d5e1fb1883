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

namespace {

// Code page 936 has the euro sign as the single byte 0x80, which GB18030 lacks; its GB18030 code is A2 E3.
QByteArray withGb18030Euro(const QByteArray &bytes)
{
    if (!bytes.contains('\x80'))
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes[i]);
        if (b == 0x80) {
            out += "\xA2\xE3";
        } else if (b > 0x80 && b < 0xFF && i + 1 < bytes.size()) {
            // Keep multi-byte characters whole, so a trail byte is never taken for a euro sign.
            const auto next = uchar(bytes[i + 1]);
            const qsizetype length = (next >= 0x30 && next <= 0x39) ? 4 : 2;
            out += bytes.mid(i, length);
            i += length - 1;
        } else {
            out += char(b);
        }
    }
    return out;
}

} // namespace

std::optional<QString> decodeExactly(const QByteArray &raw)
{
    // GB18030 and stateless, so a lead byte left dangling or a byte no character starts with counts as an
    // error (the code page 936 decoder would turn it into a character silently).
    const QByteArray bytes = withGb18030Euro(raw);
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return decode(bytes);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // Only text that saving writes back byte for byte: codes GB18030 knows and code page 936 does not (a
    // four-byte sequence, a two-byte code the two map differently) would turn into '?' at the next save.
    if (encode(text) != raw)
        return std::nullopt;
    return text;
}

bool canEncode(const QString &text)
{
    // A character without a code comes out as '?'; one whose code the reader does not take back as it
    // (code page 936's 0xFF, the codes GB18030 gives other characters) would make the file unreadable.
    QStringEncoder encoder(kCodePage);
    if (!encoder.isValid())
        return false;
    const QByteArray bytes = encoder.encode(text);
    return !encoder.hasError() && decodeExactly(bytes) == text;
}

} // namespace gbk
