#include "files/data_file.h"

#include "core/atomic_file.h"
#include "core/file_errors.h"
#include "core/gbk.h"
#include "core/numbers.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

namespace {

constexpr int kResults = 10;
constexpr int kColumns = 6;
// The largest valid file is about 2 MB plus its strings; the file list offers every file of a folder, so a
// huge file chosen by mistake is read only this far (whatever follows the 18th string is ignored anyway).

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

int lastRowToWrite(const RutRecord &record)
{
    return std::clamp(rowIndex(record.sampleIndex), 0, int(record.samples.size()) - 1);
}

// Fields 8 and 9 are the test's own working time and temperature, not the working standard in force now.
std::array<float, kResults> resultsOf(const RutRecord &record, const TestConditions &conditions)
{
    return {float(lastRowToWrite(record)), record.disp1AtT1, record.disp1AtT2, record.dynStability1,
            record.disp2AtT1, record.disp2AtT2, record.dynStability2, conditions.minutes,
            conditions.temperature, record.chartSpanMinutes};
}

std::array<QString, LoadedTest::kStrings> stringsOf(const RutRecord &record)
{
    std::array<QString, LoadedTest::kStrings> s;
    for (int i = 0; i < 17; ++i)
        s[size_t(i)] = record.header.texts[size_t(i)];
    s[17] = record.testDate;
    return s;
}

// The format has no escapes: a quote would end the string early and a line break would split it.
QString storable(QString s)
{
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('"'), QChar(0x201D));
    return s;
}

// One line of numbers, written as bytes: a save turns about 120 000 numbers into text.
void appendNumbers(QByteArray &out, const float *values, int count)
{
    char line[kResults * (num::kMaxTextBytes + 1) + 2];
    char *p = line;
    for (int i = 0; i < count; ++i) {
        if (i)
            *p++ = ',';
        p = num::writeText(values[i], p);
    }
    *p++ = '\r';
    *p++ = '\n';
    out.append(line, p - line);
}

QString shown(std::string_view view)
{
    const QByteArray token(view.data(), qsizetype(view.size()));
    // A damaged file's bytes are quoted into messages: control characters, NUL included, made visible.
    QString t = files::visibleText(gbk::decode(token.left(24)));
    if (token.size() > 24)
        t += QStringLiteral("…");
    return t;
}

// Walks the items of a file in order, keeping the line number for messages.
class ItemReader {
public:
    explicit ItemReader(const QByteArray &bytes) : m_bytes(bytes) {}

    enum class Kind { Item, End };

    int line() const { return m_itemLine; }

    // A number's text: up to a comma, blank or line end; an empty text means a field left empty. A view
    // into the file's bytes, so no number costs an allocation.
    Kind numberToken(std::string_view *token)
    {
        skipSpace();
        if (m_pos >= m_bytes.size())
            return Kind::End;
        const qsizetype start = m_pos;
        while (m_pos < m_bytes.size() && !isDelimiter(m_bytes[m_pos]))
            ++m_pos;
        *token = std::string_view(m_bytes.constData() + start, size_t(m_pos - start));
        while (m_pos < m_bytes.size() && isBlank(m_bytes[m_pos]))
            ++m_pos;
        if (m_pos < m_bytes.size() && m_bytes[m_pos] == ',')
            ++m_pos;
        return Kind::Item;
    }

    // numberToken and the token's value at once: the sample rows' plain decimals are read in the one pass
    // that finds their end; anything else goes to num::parseFloatToken, so every token reads as it would.
    Kind numberValue(std::string_view *token, std::optional<float> *value)
    {
        skipSpace();
        if (m_pos >= m_bytes.size())
            return Kind::End;
        const char *const begin = m_bytes.constData();
        const char *const end = begin + m_bytes.size();
        const char *const start = begin + m_pos;
        const num::PlainDecimal plain = num::scanPlainDecimal(start, end);
        const char *stop = plain.end;
        while (stop < end && !isDelimiter(*stop))
            ++stop;
        *token = std::string_view(start, size_t(stop - start));
        *value = stop == plain.end && plain.value ? plain.value : num::parseFloatToken(*token);
        m_pos = stop - begin;
        while (m_pos < m_bytes.size() && isBlank(m_bytes[m_pos]))
            ++m_pos;
        if (m_pos < m_bytes.size() && m_bytes[m_pos] == ',')
            ++m_pos;
        return Kind::Item;
    }

    enum class StringResult { Ok, End, NotQuoted, Unterminated };

    // The bytes between a string's quotes; whatever follows up to the next comma or line end is skipped.
    StringResult stringBytes(QByteArray *content)
    {
        skipSpace();
        if (m_pos >= m_bytes.size())
            return StringResult::End;
        if (m_bytes[m_pos] != '"')
            return StringResult::NotQuoted;
        const qsizetype close = closingQuote(m_pos);
        if (close < 0)
            return StringResult::Unterminated;
        *content = m_bytes.mid(m_pos + 1, close - m_pos - 1);
        m_line += int(content->count('\n'));
        m_pos = close + 1;
        while (m_pos < m_bytes.size() && m_bytes[m_pos] != ',' && m_bytes[m_pos] != '\r' && m_bytes[m_pos] != '\n')
            ++m_pos;
        if (m_pos < m_bytes.size() && m_bytes[m_pos] == ',')
            ++m_pos;
        return StringResult::Ok;
    }

private:
    // The quote that ends the string opened at open. Older writers put a quote inside a string as it was
    // ("某"高速"公路"), so on the string's own line the quote that ends it is the first one followed by
    // nothing but blanks before a comma or the line end; without such a quote on that line, the first quote
    // after the opening one (a string that spans lines, or one with text after it).
    qsizetype closingQuote(qsizetype open) const
    {
        qsizetype lineEnd = open + 1;
        while (lineEnd < m_bytes.size() && m_bytes[lineEnd] != '\r' && m_bytes[lineEnd] != '\n')
            ++lineEnd;
        for (qsizetype q = m_bytes.indexOf('"', open + 1); q >= 0 && q < lineEnd; q = m_bytes.indexOf('"', q + 1)) {
            qsizetype after = q + 1;
            while (after < lineEnd && isBlank(m_bytes[after]))
                ++after;
            if (after == lineEnd || m_bytes[after] == ',')
                return q;
        }
        return m_bytes.indexOf('"', open + 1);
    }

    static bool isBlank(char c) { return c == ' ' || c == '\t'; }
    static bool isDelimiter(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    void skipSpace()
    {
        while (m_pos < m_bytes.size()) {
            const char c = m_bytes[m_pos];
            if (c == '\n' || (c == '\r' && (m_pos + 1 >= m_bytes.size() || m_bytes[m_pos + 1] != '\n')))
                ++m_line;
            else if (c != '\r' && !isBlank(c))
                break;
            ++m_pos;
        }
        m_itemLine = m_line;
    }

    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
    int m_line = 1;
    int m_itemLine = 1;
};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool isWhole(float v) { return std::floor(v) == v; }

} // namespace

QByteArray formatDataFile(const RutRecord &record, bool disp2Enabled)
{
    const int n = lastRowToWrite(record);
    QByteArray out;
    out.reserve(qsizetype(n + 1) * 40 + 2048);
    const TestConditions conditions = conditionsOf(record, disp2Enabled);
    out += conditions.disp2 ? "1\r\n" : "0\r\n";
    const auto results = resultsOf(record, conditions);
    appendNumbers(out, results.data(), kResults);
    for (int i = 0; i <= n; ++i)
        appendNumbers(out, record.samples[size_t(i)].data(), kColumns);
    for (const QString &s : stringsOf(record))
        out += '"' + gbk::encode(storable(s)) + "\"\r\n";
    return out;
}

QString unsavableReason(const RutRecord &record)
{
    const auto results = resultsOf(record, conditionsOf(record, false));
    for (int k = 0; k < kResults; ++k)
        if (!std::isfinite(results[size_t(k)]))
            return QStringLiteral("结果的第 %1 项不是有效数值（%2）").arg(k + 1).arg(double(results[size_t(k)]));
    const int n = lastRowToWrite(record);
    for (int i = 0; i <= n; ++i)
        for (int c = 0; c < kColumns; ++c) {
            const float v = record.samples[size_t(i)][size_t(c)];
            if (!std::isfinite(v))
                return QStringLiteral("样本行 %1 的第 %2 个数值不是有效数值（%3）").arg(i).arg(c + 1).arg(double(v));
        }
    // A header text read from an old header file may hold a character the reader would refuse.
    const auto strings = stringsOf(record);
    for (size_t k = 0; k < strings.size(); ++k)
        if (!gbk::storable(storable(strings[k])))
            return k < 17 ? QStringLiteral("报表头第 %1 项含有无法保存的字符，请在“打印设置”中修改").arg(k + 1)
                          : QStringLiteral("试验日期含有无法保存的字符");
    return QString();
}

bool saveDataFile(const QString &path, const RutRecord &record, bool disp2Enabled, QString *error)
{
    const auto fail = [&](const QString &reason) {
        setError(error, QStringLiteral("无法保存文件“%1”：%2").arg(native(path), reason));
        return false;
    };
    if (!gbk::available()) // every text would be written as '?'
        return fail(gbk::missingReason());
    const QString reason = unsavableReason(record);
    if (!reason.isEmpty())
        return fail(reason);
    QString why;
    if (!writeFileAtomically(path, formatDataFile(record, disp2Enabled), &why))
        return fail(why);
    return true;
}

std::optional<LoadedTest> parseDataFile(const QByteArray &bytes, QString *error)
{
    ItemReader reader(bytes);
    LoadedTest t;
    std::string_view token;

    if (reader.numberToken(&token) == ItemReader::Kind::End) {
        setError(error, QStringLiteral("文件是空的，不是试验数据文件。"));
        return std::nullopt;
    }
    const auto flag = num::parseFloat(token);
    if (!flag || !isWhole(*flag) || *flag < 0 || *flag > 255) {
        setError(error, QStringLiteral("第 1 行应为通道 2 标志（0 或 1），却是“%1”，不是试验数据文件。").arg(shown(token)));
        return std::nullopt;
    }
    t.fileHasDisp2 = uint8_t(*flag);

    float results[kResults];
    for (int k = 0; k < kResults; ++k) {
        if (reader.numberToken(&token) == ItemReader::Kind::End) {
            setError(error, QStringLiteral("文件不完整：结果行只有 %1 个数值，应有 %2 个。").arg(k).arg(kResults));
            return std::nullopt;
        }
        const auto v = num::parseFloat(token);
        if (!v) {
            setError(error, QStringLiteral("第 %1 行：结果行的第 %2 项“%3”不是数值。").arg(reader.line()).arg(k + 1).arg(shown(token)));
            return std::nullopt;
        }
        results[k] = *v;
    }
    // N is the field rounded to the nearest whole number (a half to the even neighbour): 2.5 means rows 0 … 2.
    const int lastRow = std::isfinite(results[0]) ? num::toInt32(results[0]) : -1;
    if (lastRow < 0 || lastRow > RutRecord::kRows - 1) {
        setError(error, QStringLiteral("结果行的第 1 项（最后样本行的序号）应为 0 到 %1 之间的数，却是 %2。")
                            .arg(RutRecord::kRows - 1)
                            .arg(num::text(results[0])));
        return std::nullopt;
    }
    t.lastSampleIndex = results[0];
    t.disp1AtT1 = results[1];
    t.disp1AtT2 = results[2];
    t.dynStability1 = results[3];
    t.disp2AtT1 = results[4];
    t.disp2AtT2 = results[5];
    t.dynStability2 = results[6];
    t.fileTestMinutes = results[7];
    t.fileTestTemperature = results[8];
    t.chartSpanMinutes = results[9];

    const int n = rowIndex(t.lastSampleIndex);
    t.rows.resize(size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        for (int c = 0; c < kColumns; ++c) {
            std::optional<float> v;
            if (reader.numberValue(&token, &v) == ItemReader::Kind::End) {
                setError(error, QStringLiteral("文件不完整：应有 %1 个样本行，文件在样本行 %2 处结束。").arg(n + 1).arg(i));
                return std::nullopt;
            }
            if (token.starts_with('"')) {
                setError(error, QStringLiteral("第 %1 行：应为样本行 %2，却是字符串；文件的样本行少于结果行写明的 %3 行。")
                                    .arg(reader.line()).arg(i).arg(n + 1));
                return std::nullopt;
            }
            if (!v) {
                setError(error, QStringLiteral("第 %1 行：样本行 %2 的第 %3 个数值“%4”不是数值。")
                                    .arg(reader.line()).arg(i).arg(c + 1).arg(shown(token)));
                return std::nullopt;
            }
            t.rows[size_t(i)][size_t(c)] = *v;
        }
    }

    for (int s = 0; s < LoadedTest::kStrings; ++s) {
        QByteArray content;
        switch (reader.stringBytes(&content)) {
        case ItemReader::StringResult::End:
            setError(error, QStringLiteral("文件不完整：只有 %1 个字符串，应有 %2 个。").arg(s).arg(LoadedTest::kStrings));
            return std::nullopt;
        case ItemReader::StringResult::NotQuoted:
            setError(error, QStringLiteral("第 %1 行：应为第 %2 个字符串（双引号中的文字）；样本行多于结果行写明的数目，或文件已损坏。")
                                .arg(reader.line()).arg(s + 1));
            return std::nullopt;
        case ItemReader::StringResult::Unterminated:
            setError(error, QStringLiteral("第 %1 行：第 %2 个字符串缺少结尾的双引号。").arg(reader.line()).arg(s + 1));
            return std::nullopt;
        case ItemReader::StringResult::Ok:
            break;
        }
        const auto text = gbk::decodeExactly(content);
        if (!text) {
            setError(error, QStringLiteral("第 %1 行：第 %2 个字符串不是有效的 GBK 文字。").arg(reader.line()).arg(s + 1));
            return std::nullopt;
        }
        t.strings[size_t(s)] = *text;
    }
    return t;
}

std::optional<LoadedTest> readDataFile(const QString &path, QString *error)
{
    const files::BoundedRead read = files::readBounded(path, kMaxDataFileBytes);
    if (read.status == files::ReadStatus::Missing) {
        setError(error, QStringLiteral("无法打开文件“%1”：%2").arg(native(path), files::chineseReason(QStringLiteral("No such file or directory"))));
        return std::nullopt;
    }
    if (read.status != files::ReadStatus::Ok) {
        setError(error, QStringLiteral("无法读取文件“%1”：%2").arg(native(path), read.reason));
        return std::nullopt;
    }
    QString why;
    auto test = parseDataFile(read.bytes, &why);
    if (!test)
        setError(error, QStringLiteral("文件“%1”不是有效的试验数据文件：%2").arg(native(path), why));
    return test;
}

void applyLoadedTest(RutRecord &record, const LoadedTest &t)
{
    record.fileHasDisp2 = t.fileHasDisp2;
    record.lastSampleIndex = t.lastSampleIndex;
    record.sampleIndex = t.lastSampleIndex;
    record.disp1AtT1 = t.disp1AtT1;
    record.disp1AtT2 = t.disp1AtT2;
    record.dynStability1 = t.dynStability1;
    record.disp2AtT1 = t.disp2AtT1;
    record.disp2AtT2 = t.disp2AtT2;
    record.dynStability2 = t.dynStability2;
    record.fileTestMinutes = t.fileTestMinutes;
    record.fileTestTemperature = t.fileTestTemperature;
    record.chartSpanMinutes = t.chartSpanMinutes;

    const size_t rows = std::min(t.rows.size(), record.samples.size());
    for (size_t i = 0; i < rows; ++i) {
        const SampleRow &row = t.rows[i];
        record.samples[i] = row;
        record.disp1Series[i] = row[0];
        record.disp2Series[i] = row[1];
        record.temp1Series[i] = row[2];
        record.temp2Series[i] = row[3];
    }

    for (size_t i = 0; i < 17; ++i)
        record.header.texts[i] = t.strings[i];
    record.testDate = t.strings[17];

    record.fileLoaded = RutRecord::kYes;
    record.testMinutesWhole = num::toInt16(double(t.fileTestMinutes));
}

bool loadDataFile(RutRecord &record, const QString &path, QString *error)
{
    const auto test = readDataFile(path, error);
    if (!test)
        return false;
    applyLoadedTest(record, *test);
    return true;
}
