#include "core/gbk.h"

#include <QStringDecoder>
#include <QtGlobal>

#include <algorithm>
#include <iterator>
#include <utility>

#ifdef Q_OS_WIN
#include "core/gbk_win32.h"
#else
#include <QStringEncoder>
#endif

namespace gbk {

namespace {

#ifndef Q_OS_WIN
// Code page 936 itself, not GB18030: "€" is the single byte 0x80 there, and a file written here must read
// back the same with any code page 936 reader. Windows' own conversion reads and writes the same bytes.
constexpr const char *kCodePage = "CP936";
#endif

bool conversionPresent()
{
#ifdef Q_OS_WIN
    return win32::available();
#else
    return QStringDecoder(kCodePage).isValid();
#endif
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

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

// Two-byte codes that code page 936 reads as private-use characters and GB18030 as real ones (the euro sign
// A2 E3 among them): the reader with GB18030 refuses them, since they would not save back as they were.
bool gb18030ReadsOtherwise(QChar c)
{
    static constexpr std::pair<char16_t, char16_t> kRanges[] = {
        {0xE76C, 0xE76C}, {0xE7C7, 0xE7C8}, {0xE7E7, 0xE7F3}, {0xE815, 0xE815}, {0xE819, 0xE81D}, {0xE81F, 0xE825},
        {0xE827, 0xE82A}, {0xE82D, 0xE830}, {0xE833, 0xE83A}, {0xE83C, 0xE842}, {0xE844, 0xE853}, {0xE856, 0xE863}};
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [u = c.unicode()](const auto &r) { return u >= r.first && u <= r.second; });
}

// A Qt without ICU (Windows) has no GB18030 codec; RUTLAB_NO_GB18030 (tests only) reads as it does.
bool haveGb18030()
{
    static const bool yes = !qEnvironmentVariableIsSet("RUTLAB_NO_GB18030") && QStringDecoder("GB18030").isValid();
    return yes;
}

} // namespace

bool available()
{
    static const bool yes = !qEnvironmentVariableIsSet("RUTLAB_NO_CP936") && conversionPresent();
    return yes;
}

QString missingReason() { return QStringLiteral("本程序缺少代码页 936（GBK）的编码转换，中文无法正确保存"); }

QString decode(const QByteArray &bytes)
{
    if (!available()) {
        // Never Latin-1: Chinese text would come out as plausible-looking garbage.
        QString text(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            text[i] = uchar(bytes[i]) < 0x80 ? QChar(uchar(bytes[i])) : QChar(QChar::ReplacementCharacter);
        return text;
    }
#ifdef Q_OS_WIN
    return QString::fromStdU16String(win32::decode(bytes.toStdString()));
#else
    QStringDecoder decoder(kCodePage);
    return decoder.decode(bytes);
#endif
}

QByteArray encode(const QString &text)
{
    if (!available()) {
        QByteArray bytes(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            bytes[i] = text[i].unicode() < 0x80 ? char(text[i].unicode()) : '?';
        return bytes;
    }
#ifdef Q_OS_WIN
    const std::string bytes = win32::encode(text.toStdU16String());
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
#else
    QStringEncoder encoder(kCodePage);
    return encoder.encode(text);
#endif
}

std::optional<QString> decodeExactly(const QByteArray &raw)
{
    if (!haveGb18030()) {
        // Code page 936 alone decides. A byte that is no character becomes U+FFFD and a cut lead byte is
        // dropped, so such text does not encode back to the same bytes. What GB18030 lacks (0xFF alone, U+F8F5
        // here) or reads otherwise is refused as with it.
        if (raw.contains('\xFF'))
            return std::nullopt;
        QString text = decode(raw);
        if (encode(text) != raw || std::any_of(text.cbegin(), text.cend(), gb18030ReadsOtherwise))
            return std::nullopt;
        return text;
    }
    // Stateless, so a lead byte left dangling before the closing quote counts as an error.
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    QString text = decoder.decode(withGb18030Euro(raw));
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
    // ASCII is the same in code page 936 whatever reads it.
    if (!available())
        return isAscii(text);
    // A character without a code comes out as '?', so the text no longer reads back as itself.
#ifdef Q_OS_WIN
    bool valid = true;
    const std::string bytes = win32::encode(text.toStdU16String(), &valid);
    return valid && decode(QByteArray(bytes.data(), qsizetype(bytes.size()))) == text;
#else
    QStringEncoder encoder(kCodePage);
    const QByteArray bytes = encoder.encode(text);
    return !encoder.hasError() && decode(bytes) == text;
#endif
}

bool storable(const QString &text) { return canEncode(text) && decodeExactly(encode(text)) == text; }

} // namespace gbk
