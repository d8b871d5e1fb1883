#include "archive/archive_recorder.h"

#include "core/file_errors.h"
#include "files/data_file.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <memory>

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

QString ArchiveRecorder::record(const QString &testFile, float c2, EntryOrigin origin)
{
    const files::BoundedRead read = files::readBounded(testFile, kMaxDataFileBytes);
    if (read.status != files::ReadStatus::Ok) {
        const QString done = origin == EntryOrigin::Save || origin == EntryOrigin::Recovery ? QStringLiteral("试验已保存到文件，但没有记入试验记录。")
                                                         : QStringLiteral("试验文件已打开，但没有记入试验记录。");
        return done + QLatin1Char('\n') + QStringLiteral("无法读取试验文件：%1").arg(QDir::toNativeSeparators(testFile));
    }
    const bool told = m_toldAway;
    const RecordOutcome outcome = record(testFile, read.bytes, c2, origin, std::nullopt);
    // Told once per absence: a caller of this form has no place for a quieter note.
    return outcome.kept && told ? QString() : outcome.message;
}

RecordOutcome ArchiveRecorder::record(const QString &testFile, const QByteArray &bytes, float c2, EntryOrigin origin,
                                      std::optional<bool> immersed)
{
    RecordOutcome out;
    const QString done = origin == EntryOrigin::Save || origin == EntryOrigin::Recovery ? QStringLiteral("试验已保存到文件，但没有记入试验记录。")
                                                     : QStringLiteral("试验文件已打开，但没有记入试验记录。");
    QString why;
    const std::optional<LoadedTest> test = parseDataFile(bytes, &why);
    if (!test) {
        out.message = done + QLatin1Char('\n') + why;
        return out;
    }
    const TestEntry entry = testEntryFromFile(testFile, bytes, *test, c2, origin, immersed);

    bool ok = m_store.isOpen() || m_store.open(m_path, &why);
    if (ok) {
        QString ignored; // what waits is sent again at the next chance; this save's own entry matters now
        sendUnsent(&ignored);
        int added = 0;
        ok = m_store.addEntries({entry}, &added, &why);
    }
    if (ok) {
        m_toldAway = false; // the next time the archive cannot take an entry, the operator hears it again
        out.waiting = std::max(0, unsentCount());
        return out;
    }
    const archive_sql::Fault fault = m_store.lastFault();
    m_store.close(); // opened afresh next time
    QString localWhy;
    const bool kept = keepsLocally() ? keepLocally(entry, &localWhy) : (m_inMemory.push_back(entry), true);
    if (!kept) {
        out.message = done + QLatin1Char('\n') + why + QLatin1Char('\n') + localWhy;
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
    if (!m_local.markSent(*entries, error))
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

// The recorder lives and dies on the service's thread: a database connection belongs to the thread that
// opened it.
class ArchiveService::Worker : public QObject {
public:
    Worker(const QString &path, const QString &localPath, int retryMs)
        : m_path(path), m_localPath(localPath), m_retryMs(retryMs)
    {
    }
    ArchiveRecorder &recorder()
    {
        if (!m_recorder) {
            m_recorder = std::make_unique<ArchiveRecorder>(m_path, 2000, m_localPath);
            m_retry = new QTimer(this);
            m_retry->setInterval(m_retryMs);
            QObject::connect(m_retry, &QTimer::timeout, this, [this] {
                QString ignored;
                if (m_recorder->unsentCount() > 0)
                    m_recorder->sendUnsent(&ignored);
                if (m_recorder->unsentCount() == 0)
                    m_retry->stop();
            });
        }
        return *m_recorder;
    }
    void keepRetrying(int waiting)
    {
        if (waiting > 0 && !m_retry->isActive())
            m_retry->start();
    }
    void finish()
    {
        // A last try for what waits in memory only (for the local archive itself) before the program ends.
        if (m_recorder && m_recorder->waitsInMemory()) {
            QString ignored;
            m_recorder->sendUnsent(&ignored);
        }
        delete m_retry;
        m_retry = nullptr;
        m_recorder.reset();
    }

private:
    QString m_path, m_localPath;
    int m_retryMs;
    std::unique_ptr<ArchiveRecorder> m_recorder;
    QTimer *m_retry = nullptr;
};

ArchiveService::ArchiveService(const QString &path, const QString &localPath, int retryMs, QObject *parent)
    : QObject(parent), m_path(path)
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("rutlab-archive-recorder"));
    m_worker = new Worker(path, localPath, retryMs);
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

ArchiveService::~ArchiveService()
{
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->finish(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

void ArchiveService::record(const QString &testFile, const QByteArray &bytes, float c2, EntryOrigin origin,
                            std::optional<bool> immersed)
{
    ++m_pending;
    QMetaObject::invokeMethod(m_worker, [this, w = m_worker, testFile, bytes, c2, origin, immersed] {
        const RecordOutcome outcome = w->recorder().record(testFile, bytes, c2, origin, immersed);
        w->keepRetrying(outcome.waiting);
        QMetaObject::invokeMethod(this, [this, outcome, origin] {
            --m_pending;
            emit recorded(outcome, origin);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void ArchiveService::sendUnsent()
{
    ++m_pending;
    QMetaObject::invokeMethod(m_worker, [this, w = m_worker] {
        QString error;
        int count = 0;
        const int waitingBefore = w->recorder().unsentCount();
        if (waitingBefore > 0)
            count = w->recorder().sendUnsent(&error);
        const int waiting = w->recorder().unsentCount();
        w->keepRetrying(waiting);
        QMetaObject::invokeMethod(this, [this, count, error, waiting] {
            --m_pending;
            emit sent(count, error, waiting);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}
