#include "report/report_header.h"

#include "core/atomic_file.h"
#include "core/file_errors.h"
#include "core/gbk.h"

#include <QDir>
#include <QFile>

namespace {

bool isLineEnd(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

// Moves past one line end (CR LF, LF or a lone CR).
qsizetype skipLineEnd(const QString &s, qsizetype i)
{
    if (i < s.size() && s[i] == QLatin1Char('\r'))
        ++i;
    if (i < s.size() && s[i] == QLatin1Char('\n'))
        ++i;
    return i;
}

} // namespace

int parseReportHeader(ReportHeader &header, const QByteArray &bytes)
{
    const QString s = gbk::decode(bytes);
    qsizetype i = 0;
    int filled = 0;
    while (filled < ReportHeader::kCount && i < s.size()) {
        while (i < s.size() && s[i] == QLatin1Char(' '))
            ++i;
        QString field;
        if (i < s.size() && s[i] == QLatin1Char('"')) {
            // Quoted: up to the next quote. A line end before it ends the field too, so one broken line
            // cannot swallow the fields after it.
            const qsizetype start = ++i;
            while (i < s.size() && s[i] != QLatin1Char('"') && !isLineEnd(s[i]))
                ++i;
            field = s.mid(start, i - start);
            if (i < s.size() && s[i] == QLatin1Char('"'))
                ++i;
            while (i < s.size() && s[i] != QLatin1Char(',') && !isLineEnd(s[i]))
                ++i; // anything between the closing quote and the delimiter is not part of the text
        } else {
            const qsizetype start = i;
            while (i < s.size() && s[i] != QLatin1Char(',') && !isLineEnd(s[i]))
                ++i;
            field = s.mid(start, i - start).trimmed();
        }
        if (i < s.size())
            i = s[i] == QLatin1Char(',') ? i + 1 : skipLineEnd(s, i);
        header.texts[size_t(filled++)] = field;
    }
    return filled;
}

bool loadReportHeader(ReportHeader &header, const QString &path, QString *why)
{
    // Eighteen short texts; a file far larger is no header file and would freeze the window.
    const files::BoundedRead read = files::readBounded(path, kMaxHeaderFileSize);
    if (read.status != files::ReadStatus::Ok) {
        if (why)
            *why = read.reason;
        return false;
    }
    return parseReportHeader(header, read.bytes) == ReportHeader::kCount;
}

QString headerUnreadableMessage(const QString &path, const QString &why)
{
    return QStringLiteral("报表头文件“%1”无法读取（%2），其中的文字没有读入。可在“打印设置”中重新填写并按“确定”保存。")
        .arg(QDir::toNativeSeparators(path), why);
}

QString headerTextFault(const QString &text)
{
    if (text.contains(QLatin1Char('"')))
        return QStringLiteral("含有双引号（\"）");
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))
        return QStringLiteral("含有换行");
    if (!gbk::storable(text))
        return QStringLiteral("含有无法保存的字符");
    return {};
}

QByteArray formatReportHeader(const ReportHeader &header)
{
    QByteArray bytes;
    for (const QString &text : header.texts)
        bytes += '"' + gbk::encode(text) + "\"\r\n";
    return bytes;
}

bool saveReportHeader(const ReportHeader &header, const QString &path, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!gbk::available())
        return fail(gbk::missingReason() + QStringLiteral("。"));
    for (int n = 0; n < ReportHeader::kCount; ++n) {
        const QString fault = headerTextFault(header.texts[size_t(n)]);
        if (!fault.isEmpty())
            return fail(QStringLiteral("第 %1 项%2，无法保存。").arg(n + 1).arg(fault));
    }
    QString why;
    if (!writeFileAtomically(path, formatReportHeader(header), &why))
        return fail(QStringLiteral("无法写入 %1（%2）。").arg(path, why));
    return true;
}
