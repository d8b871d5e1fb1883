#include "core/gbk.h"

#include <QtGlobal>

#include <algorithm>

#ifdef Q_OS_WIN
#include "core/gbk_win32.h"
#else
#include <QStringDecoder>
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

} // namespace gbk
