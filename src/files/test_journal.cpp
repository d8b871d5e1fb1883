/*
 * Turns a running test into lines that each carry a checksum, appends them to a file from a worker
 * thread, and rebuilds a test from such a file. On the writing side, begin opens the journal, add
 * collects rows in memory, and flush queues them for the worker. The path and pending bytes belong
 * to the caller's thread, while the file and its failure state sit in a shared Sink behind a
 * mutex. After a crash, readJournal keeps the whole lines and recoveredTest replays them into a
 * fresh record.
 */
#include "files/test_journal.h"

#include "core/file_errors.h"
#include "core/numbers.h"
#include "core/platform_files.h"
#include "core/results.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThreadPool>

namespace {
const QByteArray kMagic = QByteArrayLiteral("rutlab-journal 1");

// Padding to four digits keeps the suffix at a fixed six bytes, which verified() relies on: a CRC
// of 0x2f is written as " *002f".
QByteArray checked(const QByteArray &line)
{
    const quint16 crc = qChecksum(QByteArrayView(line));
    return line + " *" + QByteArray::number(crc, 16).rightJustified(4, '0') + '\n';
}

// The line's content when its check holds; nullopt for a damaged line.
std::optional<QByteArray> verified(const QByteArray &line)
{
    // The last mark is the one that counts, since a header text in the content may itself contain
    // " *".
    const qsizetype mark = line.lastIndexOf(" *");
    if (mark < 0 || line.size() - mark != 6)
        return std::nullopt;
    const QByteArray content = line.left(mark);
    bool ok = false;
    const uint crc = line.mid(mark + 2).toUInt(&ok, 16);
    if (!ok || crc != qChecksum(QByteArrayView(content)))
        return std::nullopt;
    return content;
}

// Numbers are stored as strings in the num::text form, which number() expects. Compact JSON
// escapes line breaks inside texts, so the conditions stay on one line and survive the split at
// LF. An unset immersed is left out, so it reads back as unset rather than false.
QByteArray conditionsJson(const JournalConditions &c)
{
    QJsonObject o;
    o[QStringLiteral("started")] = c.started.toString(Qt::ISODate);
    o[QStringLiteral("minutes")] = num::text(c.minutes);
    o[QStringLiteral("temperature")] = num::text(c.temperature);
    o[QStringLiteral("disp2")] = c.disp2;
    o[QStringLiteral("c2")] = num::text(c.coefC2);
    if (c.immersed)
        o[QStringLiteral("immersed")] = *c.immersed;
    QJsonArray header;
    for (const QString &t : c.header)
        header.append(t);
    o[QStringLiteral("header")] = header;
    o[QStringLiteral("testDate")] = c.testDate;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<float> number(const QJsonValue &v)
{
    const auto n = num::parse(v.toString());
    return n && std::isfinite(*n) ? std::optional<float>(float(*n)) : std::nullopt;
}

std::optional<JournalConditions> conditionsFrom(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    JournalConditions c;
    c.started = QDateTime::fromString(o.value(QStringLiteral("started")).toString(), Qt::ISODate);
    const auto minutes = number(o.value(QStringLiteral("minutes")));
    const auto temperature = number(o.value(QStringLiteral("temperature")));
    const auto c2 = number(o.value(QStringLiteral("c2")));
    const QJsonArray header = o.value(QStringLiteral("header")).toArray();
    // Start time, numbers and header count are required; a missing disp2 simply reads as false and
    // a missing testDate as empty.
    if (!c.started.isValid() || !minutes || !temperature || !c2 || header.size() != ReportHeader::kCount)
        return std::nullopt;
    c.minutes = *minutes;
    c.temperature = *temperature;
    c.coefC2 = *c2;
    c.disp2 = o.value(QStringLiteral("disp2")).toBool();
    if (o.contains(QStringLiteral("immersed")))
        c.immersed = o.value(QStringLiteral("immersed")).toBool();
    for (int k = 0; k < ReportHeader::kCount; ++k)
        c.header[size_t(k)] = header[k].toString();
    c.testDate = o.value(QStringLiteral("testDate")).toString();
    return c;
}
} // namespace

QByteArray journalStart(const JournalConditions &conditions)
{
    return kMagic + '\n' + checked("C " + conditionsJson(conditions));
}

QByteArray journalRow(const SampleRow &row)
{
    QByteArray line("R");
    for (const float v : row)
        line += ' ' + num::text(v).toLatin1();
    return checked(line);
}

QByteArray journalEnd() { return checked("E"); }

std::optional<JournalContents> readJournal(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    // The piece after the last LF is a line the writer had not finished: torn, never read.
    const QByteArray tail = lines.takeLast();
    // A journal needs at least its first line and a finished conditions line.
    if (lines.size() < 2 || lines[0] != kMagic)
        return std::nullopt;
    const auto conditionsLine = verified(lines[1]);
    if (!conditionsLine || !conditionsLine->startsWith("C "))
        return std::nullopt;
    const auto conditions = conditionsFrom(conditionsLine->mid(2));
    if (!conditions)
        return std::nullopt;
    JournalContents out;
    out.conditions = *conditions;
    // k counts the lines accepted so far. A break leaves it on the refused line, so with 10 lines
    // and a break at k = 7, three are counted as dropped, plus one for a torn tail. The continue
    // after "E" still advances k, so the end line counts as read.
    qsizetype k = 2;
    for (; k < lines.size() && !out.ended; ++k) {
        const auto content = verified(lines[k]);
        if (!content)
            break;
        if (*content == "E") {
            // An end mark without any rows is refused like a damaged line.
            out.ended = !out.rows.empty();
            if (!out.ended)
                break;
            continue;
        }
        const QList<QByteArray> items = content->split(' ');
        // The row limit also protects recoveredTest, which uses the row's position as an index
        // into the record's arrays.
        if (items.size() != 7 || items[0] != "R" || out.rows.size() >= size_t(RutRecord::kRows))
            break;
        SampleRow row{};
        bool whole = true;
        for (int c = 0; c < 6 && whole; ++c) {
            const auto v = num::parse(std::string_view(items[c + 1].constData(), size_t(items[c + 1].size())));
            whole = v && std::isfinite(*v);
            if (whole)
                row[size_t(c)] = float(*v);
        }
        // Rows come in order from 0; one out of order is no row of this test.
        if (!whole || row[4] != float(out.rows.size()))
            break;
        out.rows.push_back(row);
    }
    out.droppedLines = int(lines.size() - k) + (tail.isEmpty() ? 0 : 1);
    return out;
}

std::optional<LoadedTest> recoveredTest(const JournalContents &journal)
{
    if (journal.rows.empty())
        return std::nullopt;
    const JournalConditions &c = journal.conditions;
    // The samples replayed into a record of their own, with the conditions the test started with: its
    // t1/t2 points fall where the live test took them, and the file text is what its save would write.
    auto r = std::make_unique<RutRecord>();
    r->testMinutes = c.minutes;
    r->testTemperature = c.temperature;
    r->coefC2 = c.coefC2;
    r->runConditions = TestConditions{c.minutes, c.temperature, c.disp2};
    r->runConditionsTaken = true;
    r->header.texts = c.header;
    r->testDate = c.testDate;
    r->chartSpanMinutes = 60;
    int last = int(journal.rows.size()) - 1;
    bool reachedEnd = false;
    for (int k = 0; k <= last; ++k) {
        const SampleRow &row = journal.rows[size_t(k)];
        r->samples[size_t(k)] = row;
        r->disp1Series[size_t(k)] = row[0];
        r->disp2Series[size_t(k)] = row[1];
        r->temp1Series[size_t(k)] = row[2];
        r->temp2Series[size_t(k)] = row[3];
        r->elapsedSeconds = row[5];
        // Asked after each row is stored, as in a live run. Lowering last to k ends the loop, so
        // rows beyond the end of the test are not replayed.
        if (checkResultTimes(*r, k)) {
            last = k;
            reachedEnd = true;
        }
    }
    r->sampleIndex = float(last);
    if (reachedEnd)
        computeResults(*r, c.disp2);
    else
        r->lastSampleIndex = float(last);
    QString error;
    // Formatting and parsing back gives the same structure as opening the saved file. If parsing
    // fails, the result is empty and the error text is dropped.
    auto test = parseDataFile(formatDataFile(*r, c.disp2), &error);
    return test;
}

JournalWriter::JournalWriter() : m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1); // one writer: the lines reach the file in order
    // A negative timeout keeps the thread alive between flushes.
    m_pool->setExpiryTimeout(-1);
}

// Waits only for writes already queued; lines still pending need flush(), end() or close() first.
JournalWriter::~JournalWriter() { wait(); }

void JournalWriter::begin(const QString &path, const JournalConditions &conditions)
{
    // Finishes the previous journal, including its pending lines, before its path and sink are
    // replaced.
    close();
    m_path = path;
    m_sink = std::make_shared<Sink>();
    m_pending = journalStart(conditions);
    // The task holds its own reference, so the sink lives as long as a queued task needs it.
    auto sink = m_sink;
    m_pool->start([sink, path] {
        QMutexLocker lock(&sink->mutex);
        sink->file.setFileName(path);
        // A journal left by an earlier test is replaced: that test was saved, given up or recovered.
        if (!sink->file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            sink->failed = true;
            sink->failure = files::chineseReason(sink->file.errorString());
        }
    });
    // Queued behind the open task on the single thread, so the file is open before the first
    // write.
    flush();
}

void JournalWriter::add(const SampleRow &row)
{
    if (active())
        m_pending += journalRow(row);
}

// The writer stays active afterwards, because remove() still needs the path.
void JournalWriter::end()
{
    if (!active())
        return;
    m_pending += journalEnd();
    flush();
    wait();
}

void JournalWriter::flush()
{
    if (!active() || m_pending.isEmpty())
        return;
    auto sink = m_sink;
    m_pool->start([sink, bytes = std::move(m_pending)] {
        QMutexLocker lock(&sink->mutex);
        if (sink->failed)
            return; // the disk failed once: told once, the samples stay in memory
        files::FileFailure failure;
        if (files::writeWhole(sink->file, bytes.constData(), bytes.size(), &failure)
            && files::syncToDisk(sink->file, &failure))
            return;
        // Stays set for this sink: a failed write may have left a torn line, and a reader would
        // stop there anyway.
        sink->failed = true;
        sink->failure = files::chineseReason(failure);
    });
    // Gives the moved-from array a defined empty state before add() appends to it again.
    m_pending.clear();
}

void JournalWriter::wait() { m_pool->waitForDone(); }

void JournalWriter::close()
{
    if (!active())
        return;
    flush();
    wait();
    {
        QMutexLocker lock(&m_sink->mutex);
        m_sink->file.close();
    }
    // Makes the writer inactive but keeps the sink, so takeFailure() can still report a failure
    // from the last write.
    m_path.clear();
}

void JournalWriter::remove()
{
    // Copied first because close() clears m_path. The file is closed before it is deleted, as
    // Windows normally refuses to delete an open one. After a plain close() the path is empty and
    // the file stays.
    const QString path = m_path;
    close();
    if (!path.isEmpty())
        QFile::remove(path);
}

QString JournalWriter::takeFailure()
{
    if (!m_sink)
        return {};
    QMutexLocker lock(&m_sink->mutex);
    // Hands the text over once, but failed remains set, so writing resumes only with the new sink
    // of the next begin(). The lock can wait for a write in progress.
    return std::exchange(m_sink->failure, QString());
}
