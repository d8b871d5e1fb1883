#include "archive/archive_recorder.h"

#include "core/file_errors.h"
#include "files/data_file.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>

ArchiveRecorder::ArchiveRecorder(const QString &path, int busyTimeoutMs, const QString &localPath)
    : m_path(path), m_localPath(localPath.isEmpty() ? localArchivePath() : localPath)
{
    m_store.setBusyTimeout(busyTimeoutMs);
    m_local.setBusyTimeout(busyTimeoutMs);
}

bool ArchiveRecorder::keepsLocally() const
{
    return archive_sql::archiveIdentity(m_path) != archive_sql::archiveIdentity(m_localPath);
}

namespace {

QString notRecorded(EntryOrigin origin)
{
    return origin == EntryOrigin::Save || origin == EntryOrigin::Recovery ? QStringLiteral("试验已保存到文件，但没有记入试验记录。")
                                                                          : QStringLiteral("试验文件已打开，但没有记入试验记录。");
}

} // namespace

QString ArchiveRecorder::record(const QString &testFile, float c2, EntryOrigin origin)
{
    const files::BoundedRead read = files::readBounded(testFile, kMaxDataFileBytes);
    if (read.status != files::ReadStatus::Ok)
        return notRecorded(origin) + QLatin1Char('\n') + QStringLiteral("无法读取试验文件：%1").arg(QDir::toNativeSeparators(testFile));
    const bool told = m_toldAway;
    const RecordOutcome outcome = record(testFile, read.bytes, c2, origin, std::nullopt);
    // Told once per absence: a caller of this form has no place for a quieter note.
    return outcome.kept && told ? QString() : outcome.message;
}

std::optional<TestEntry> ArchiveRecorder::entryOf(const QString &testFile, const QByteArray &bytes, float c2,
                                                  EntryOrigin origin, std::optional<bool> immersed,
                                                  const calibration::Use &run, RecordOutcome *out)
{
    QString why;
    const std::optional<LoadedTest> test = parseDataFile(bytes, &why);
    if (!test) {
        out->message = notRecorded(origin) + QLatin1Char('\n') + why;
        return std::nullopt;
    }
    TestEntry entry = testEntryFromFile(testFile, bytes, *test, c2, origin, immersed, m_limits);
    if (m_register) // never read: the calibration at the test is not known, and not recorded
        entry.calibration = calibrationOfEntry(entry, *m_register, run);
    return entry;
}

RecordOutcome ArchiveRecorder::record(const QString &testFile, const QByteArray &bytes, float c2, EntryOrigin origin,
                                      std::optional<bool> immersed, const calibration::Use &run)
{
    RecordOutcome out;
    QString why;
    bool ok = m_store.isOpen() || m_store.open(m_path, &why);
    if (ok) { // the limits the test is judged under, as the archive keeps them now
        const std::optional<validity::Thresholds> limits = m_store.validityThresholds(&why);
        if (limits || m_store.lastFault() == archive_sql::Fault::None)
            m_limits = limits; // none: values nobody can judge by, so the test goes in unjudged
        else
            ok = false; // the archive failed: the entry is kept, judged by the limits last read
    }
    if (ok) { // the register likewise
        if (std::optional<std::vector<calibration::Record>> read = m_store.calibrations(&why))
            m_register = std::move(read);
        else
            ok = false;
    }
    const std::optional<TestEntry> entry = entryOf(testFile, bytes, c2, origin, immersed, run, &out);
    if (!entry)
        return out;
    if (ok) {
        QString ignored; // what waits is sent again at the next chance; this save's own entry matters now
        sendUnsent(&ignored);
        int added = 0;
        ok = m_store.addEntries({*entry}, &added, &why);
    }
    if (ok) {
        m_toldAway = false; // the next time the archive cannot take an entry, the operator hears it again
        out.waiting = std::max(0, unsentCount());
        return out;
    }
    const archive_sql::Fault fault = m_store.lastFault();
    m_store.close(); // opened afresh next time
    return keepAfter(*entry, origin, fault, why);
}

RecordOutcome ArchiveRecorder::keep(const QString &testFile, const QByteArray &bytes, float c2, EntryOrigin origin,
                                    std::optional<bool> immersed, const QString &why, const calibration::Use &run)
{
    RecordOutcome out;
    const std::optional<TestEntry> entry = entryOf(testFile, bytes, c2, origin, immersed, run, &out);
    return entry ? keepAfter(*entry, origin, archive_sql::Fault::Unreachable, why) : out;
}

RecordOutcome ArchiveRecorder::keepAfter(const TestEntry &entry, EntryOrigin origin, archive_sql::Fault fault,
                                         const QString &why)
{
    RecordOutcome out;
    QString localWhy;
    const bool kept = keepsLocally() ? keepLocally(entry, &localWhy) : (m_inMemory.push_back(entry), true);
    if (!kept) {
        out.message = notRecorded(origin) + QLatin1Char('\n') + why + QLatin1Char('\n') + localWhy;
        return out;
    }
    out.kept = true;
    out.waiting = std::max(1, unsentCount());
    const bool server = archive_sql::engineOf(m_path) == archive_sql::Engine::Postgres;
    QString head;
    if (!keepsLocally())
        head = QStringLiteral("试验记录库暂时无法写入，试验记录留在内存中，稍后自动重试（程序结束前请确认已记入）。");
    else if (server && fault == archive_sql::Fault::Unreachable)
        head = QStringLiteral("试验记录服务器暂时无法连接，试验已记入本机试验记录，服务器恢复后自动上传。");
    else
        head = QStringLiteral("试验记录暂时无法写入%1，试验已记入本机试验记录，问题解决后自动上传。")
                   .arg(server ? QStringLiteral("服务器") : QStringLiteral("库"));
    out.message = head + QStringLiteral("\n等待上传的试验记录：%1 个。\n").arg(out.waiting) + why;
    m_toldAway = true;
    return out;
}

bool ArchiveRecorder::keepLocally(const TestEntry &entry, QString *why)
{
    if (!m_local.isOpen() && !m_local.open(m_localPath, why))
        return false;
    int added = 0;
    if (m_local.addEntries({entry}, &added, why, m_path))
        return true;
    m_local.close();
    return false;
}

bool ArchiveRecorder::retryInMemory(QString *why)
{
    if (m_inMemory.empty())
        return true;
    if (!m_store.isOpen() && !m_store.open(m_path, why))
        return false;
    int added = 0;
    if (!m_store.addEntries(m_inMemory, &added, why)) {
        m_store.close();
        return false;
    }
    m_inMemory.clear();
    return true;
}

int ArchiveRecorder::sendUnsent(QString *error)
{
    if (!keepsLocally()) {
        const int count = int(m_inMemory.size());
        return retryInMemory(error) ? count : -1;
    }
    if (!m_local.isOpen() && !QFile::exists(m_localPath))
        return 0; // nothing was ever kept on this PC
    if (!m_local.isOpen() && !m_local.open(m_localPath, error))
        return -1;
    const std::optional<std::vector<TestEntry>> entries = m_local.unsentEntries(m_path, error);
    if (!entries)
        return -1;
    if (entries->empty())
        return 0;
    if (!m_store.isOpen() && !m_store.open(m_path, error))
        return -1;
    int added = 0;
    // The server first, then the mark: a crash between the two sends them again, and the server keeps one.
    if (!m_store.addEntries(*entries, &added, error)) {
        m_store.close();
        return -1;
    }
    if (!m_local.markSent(*entries, m_path, error))
        return -1;
    return int(entries->size());
}

int ArchiveRecorder::unsentCount()
{
    if (!keepsLocally())
        return int(m_inMemory.size());
    QString error;
    // Nothing was ever kept when the local archive does not exist yet: no need to create it to say so.
    if (!m_local.isOpen() && !QFile::exists(m_localPath))
        return 0;
    if (!m_local.isOpen() && !m_local.open(m_localPath, &error))
        return -1;
    const std::optional<std::vector<TestEntry>> entries = m_local.unsentEntries(m_path, &error);
    return entries ? int(entries->size()) : -1;
}

// What a worker and the service share. The worker reports through it only while the service is there and
// has not given the worker up; both sides hold the lock, so a report is either posted before the service
// closes the link or never.
struct ArchiveService::Link {
    QMutex lock;
    ArchiveService *service = nullptr; // null once closed
    QSet<quint64> done;                // jobs the worker finished, whether or not their report arrived

    bool open()
    {
        QMutexLocker locker(&lock);
        return service != nullptr;
    }
    void started(quint64 id)
    {
        QMutexLocker locker(&lock);
        if (service)
            QMetaObject::invokeMethod(service, [s = service, id] { s->jobStarted(id); }, Qt::QueuedConnection);
    }
    void finished(quint64 id, const Result &result)
    {
        QMutexLocker locker(&lock);
        done.insert(id);
        if (service)
            QMetaObject::invokeMethod(service, [s = service, id, result] { s->jobDone(id, result); }, Qt::QueuedConnection);
    }
    // The jobs finished so far; nothing reaches the service afterwards.
    QSet<quint64> close()
    {
        QMutexLocker locker(&lock);
        service = nullptr;
        return done;
    }
};

// The recorder lives and dies on the worker's thread: a database connection belongs to the thread that
// opened it.
class ArchiveService::Worker : public QObject {
public:
    Worker(const QString &path, const QString &localPath, std::shared_ptr<Link> link)
        : m_path(path), m_localPath(localPath), m_link(std::move(link))
    {
    }
    void run(const Job &job, const QString &noAnswer)
    {
        if (!m_link->open())
            return; // given up on: the service has sent the job elsewhere
        m_link->started(job.id);
        Result r;
        ArchiveRecorder &recorder = this->recorder();
        switch (job.kind) {
        case Job::Record:
            r.outcome = recorder.record(job.testFile, job.bytes, job.c2, job.origin, job.immersed, job.run);
            r.waiting = r.outcome.waiting;
            break;
        case Job::Keep:
            r.outcome = recorder.keep(job.testFile, job.bytes, job.c2, job.origin, job.immersed, noAnswer, job.run);
            r.waiting = r.outcome.waiting;
            break;
        case Job::Send:
        case Job::Retry:
            if (recorder.unsentCount() > 0)
                r.count = recorder.sendUnsent(&r.error);
            r.waiting = recorder.unsentCount();
            break;
        case Job::Count:
            r.count = -1;
            r.error = noAnswer;
            r.waiting = recorder.unsentCount();
            break;
        }
        m_link->finished(job.id, r);
    }
    void finish()
    {
        // A last try for what waits in memory only (for the local archive itself) before the program ends.
        if (m_recorder && m_recorder->waitsInMemory()) {
            QString ignored;
            m_recorder->sendUnsent(&ignored);
        }
        m_recorder.reset();
    }

private:
    ArchiveRecorder &recorder()
    {
        if (!m_recorder)
            m_recorder = std::make_unique<ArchiveRecorder>(m_path, 2000, m_localPath);
        return *m_recorder;
    }

    QString m_path, m_localPath;
    std::shared_ptr<Link> m_link;
    std::unique_ptr<ArchiveRecorder> m_recorder;
};

ArchiveService::ArchiveService(const QString &path, const QString &localPath, int retryMs, int deadlineMs, QObject *parent)
    : QObject(parent), m_path(path), m_localPath(localPath), m_deadlineMs(deadlineMs)
{
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &ArchiveService::deadlinePassed);
    m_retry = new QTimer(this);
    m_retry->setInterval(retryMs);
    connect(m_retry, &QTimer::timeout, this, &ArchiveService::retry);
    startWorker();
}

ArchiveService::~ArchiveService()
{
    m_deadline->stop();
    m_retry->stop();
    QSet<quint64> done;
    if (retireWorker(kExitWaitMs, &done))
        return;
    // The archive did not finish in time: what it has not confirmed goes to the local queue, from a thread of
    // its own so that a local archive that hangs as well cannot hold the end either.
    const std::vector<Job> jobs = std::exchange(m_jobs, {});
    startWorker();
    for (Job job : jobs) {
        if (done.contains(job.id) || (job.kind != Job::Record && job.kind != Job::Keep))
            continue;
        job.kind = Job::Keep;
        dispatch(std::move(job));
    }
    retireWorker(kExitKeepMs, &done);
}

void ArchiveService::startWorker()
{
    m_link = std::make_shared<Link>();
    m_link->service = this;
    m_thread = new QThread; // no parent: a thread given up on outlives the service
    m_thread->setObjectName(QStringLiteral("rutlab-archive-recorder"));
    m_worker = new Worker(m_path, m_localPath, m_link);
    m_worker->moveToThread(m_thread);
    // The worker goes with its thread, on its thread (its connections belong there).
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start();
}

bool ArchiveService::retireWorker(int waitMs, QSet<quint64> *done)
{
    QMetaObject::invokeMethod(m_worker, [w = m_worker] {
        w->finish();
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
    QThread *thread = m_thread;
    const bool ended = thread->wait(waitMs);
    *done = m_link->close();
    m_running = 0;
    m_deadline->stop();
    m_worker = nullptr;
    m_thread = nullptr;
    if (ended)
        delete thread; // the worker was deleted as its thread finished
    // else the thread ends when its call returns, and deletes itself then; the program may end before.
    return ended;
}

void ArchiveService::dispatch(Job job)
{
    if (job.id == 0)
        job.id = m_nextId++;
    m_jobs.push_back(job);
    QMetaObject::invokeMethod(m_worker, [w = m_worker, job, why = noAnswer()] { w->run(job, why); }, Qt::QueuedConnection);
}

QString ArchiveService::noAnswer() const { return archive_sql::noAnswer(m_path, (m_deadlineMs + 999) / 1000); }

void ArchiveService::record(const QString &testFile, const QByteArray &bytes, float c2, EntryOrigin origin,
                            std::optional<bool> immersed, const calibration::Use &run)
{
    dispatch({Job::Record, 0, testFile, bytes, c2, origin, immersed, run});
}

void ArchiveService::sendUnsent()
{
    Job job;
    job.kind = Job::Send;
    dispatch(std::move(job));
}

void ArchiveService::retry()
{
    if (!m_jobs.empty())
        return; // a job under way tries the archive anyway
    Job job;
    job.kind = Job::Retry;
    dispatch(std::move(job));
}

void ArchiveService::jobStarted(quint64 id)
{
    // A job sent elsewhere since (its worker given up on) is no longer this service's to time.
    if (std::none_of(m_jobs.begin(), m_jobs.end(), [id](const Job &j) { return j.id == id; }))
        return;
    m_running = id;
    m_deadline->start(m_deadlineMs);
}

void ArchiveService::jobDone(quint64 id, const Result &result)
{
    const auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [id](const Job &j) { return j.id == id; });
    if (it == m_jobs.end())
        return;
    const Job job = *it;
    m_jobs.erase(it);
    if (id == m_running) {
        m_running = 0;
        m_deadline->stop();
    }
    // A record that failed without keeping its entry knows nothing of what waits.
    const bool knowsWaiting = (job.kind != Job::Record && job.kind != Job::Keep) || result.outcome.message.isEmpty();
    if (result.waiting > 0 && !m_retry->isActive())
        m_retry->start();
    else if (result.waiting == 0 && knowsWaiting)
        m_retry->stop();
    switch (job.kind) {
    case Job::Record:
    case Job::Keep:
        emit recorded(result.outcome, job.origin);
        break;
    case Job::Retry:
        if (result.count > 0)
            emit sent(result.count, QString(), result.waiting);
        break;
    default:
        emit sent(result.count, result.error, result.waiting);
        break;
    }
}

void ArchiveService::deadlinePassed()
{
    const quint64 stuck = m_running;
    if (stuck == 0)
        return;
    QSet<quint64> done;
    retireWorker(0, &done);
    // Jobs the worker finished report as they come; the rest go to a fresh worker, the one that did not
    // finish in time without the archive.
    std::vector<Job> jobs;
    for (Job &job : m_jobs)
        if (!done.contains(job.id))
            jobs.push_back(job);
    std::erase_if(m_jobs, [&done](const Job &j) { return !done.contains(j.id); });
    startWorker();
    for (Job job : jobs) {
        const bool givenUp = job.id == stuck;
        job.id = 0;
        if (givenUp && job.kind == Job::Record)
            job.kind = Job::Keep;
        else if (givenUp && job.kind == Job::Send)
            job.kind = Job::Count;
        else if (givenUp && job.kind == Job::Keep) {
            // The local archive itself did not answer in time: nowhere left to keep the entry.
            RecordOutcome outcome;
            outcome.message = notRecorded(job.origin) + QLatin1Char('\n') + noAnswer();
            emit recorded(outcome, job.origin);
            continue;
        } else if (job.kind == Job::Retry || (givenUp && job.kind == Job::Count))
            continue; // tried again by the timer
        dispatch(std::move(job));
    }
}
