#pragma once
// The journal of the running test: what an hour of samples would otherwise keep only in memory, on disk
// from the first sample, so that a power cut, a crash or a restart of the PC loses at most the last second.
//
// The format, in one place. A UTF-8 text file with LF line ends:
//   rutlab-journal 1
//   C <conditions as one line of compact JSON> *<check>
//   R <depth 1> <depth 2> <temp 1> <temp 2> <own index> <elapsed s> *<check>     (one per sample row)
//   E *<check>                                                                   (the natural end)
// Numbers are the test data file's own forms (at most 7 significant digits), so a recovered test saves the
// bytes the live test would have saved. <check> is the CRC-16 of the line before " *", in four hex digits.
// A reader takes lines while they are whole (ended by LF, check right, rows in order from 0) and stops at
// the first that is not: a line torn by a power cut, or anything after it, is never read as a sample.
#include "core/rut_record.h"
#include "files/data_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

struct JournalConditions {
    QDateTime started;               // when sampling began (local time)
    float minutes = 0;               // the working time
    float temperature = 0;           // the test temperature
    bool disp2 = false;              // the second displacement channel recorded
    float coefC2 = 0;
    std::optional<bool> immersed;    // the working standard's specimen, when one was chosen
    std::array<QString, ReportHeader::kCount> header;
    QString testDate;
    bool operator==(const JournalConditions &) const = default;
};

QByteArray journalStart(const JournalConditions &conditions); // the first two lines
QByteArray journalRow(const SampleRow &row);
QByteArray journalEnd();

struct JournalContents {
    JournalConditions conditions;
    std::vector<SampleRow> rows;
    bool ended = false;   // the test reached its natural end
    int droppedLines = 0; // lines after the last whole one (a torn record, never read)
};

// nullopt when the bytes are no journal or its conditions line is not whole (nothing to recover).
std::optional<JournalContents> readJournal(const QByteArray &bytes);

// The recovered test as its test data file would read: its rows and, when it reached its working time,
// the t1/t2 points and dynamic stabilities the live test computed. nullopt without rows.
std::optional<LoadedTest> recoveredTest(const JournalContents &journal);

// Writes one journal off the caller's thread: add() only appends to memory; flush() hands what came to a
// writer thread, which appends it and makes it durable (flush and sync to the disk). A failure is kept and
// told once through takeFailure(); the samples stay in memory whatever the disk does.
class JournalWriter {
public:
    JournalWriter();
    ~JournalWriter(); // waits for the writes handed over (a second at most on a working disk)

    void begin(const QString &path, const JournalConditions &conditions);
    void add(const SampleRow &row);
    void end();       // the natural end: written and synced now
    void flush();     // hands the pending lines over; cheap when there are none
    void wait();      // until everything handed over is on the disk
    bool active() const { return !m_path.isEmpty(); }
    void close();     // stops journaling this test; the file stays
    void remove();    // stops and deletes the file (the test was saved)
    // The reason of the first failed write since the last call (Chinese), empty when none.
    QString takeFailure();

private:
    struct Sink {
        QMutex mutex;
        QFile file;
        QString failure;   // not yet told
        bool failed = false;
    };
    QString m_path;
    QByteArray m_pending;
    std::shared_ptr<Sink> m_sink;
    std::unique_ptr<QThreadPool> m_pool;
};
