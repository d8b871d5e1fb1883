#include "archive/archive_recorder.h"

#include <QDir>
#include <QFile>

ArchiveRecorder::ArchiveRecorder(const QString &path, int busyTimeoutMs, const QString &localPath)
    : m_path(path), m_localPath(localPath.isEmpty() ? localArchivePath() : localPath)
{
    m_store.setBusyTimeout(busyTimeoutMs);
    m_local.setBusyTimeout(busyTimeoutMs);
}

QString ArchiveRecorder::record(const QString &testFile, float c2, EntryOrigin origin)
{
    QString why;
    bool ok = m_store.isOpen() || m_store.open(m_path, &why);
    if (ok && m_store.isServer()) {
        QString ignored; // what waits is sent again at the next chance; this save's own entry matters now
        sendUnsent(&ignored);
    }
    if (ok)
        ok = m_store.recordTestFile(testFile, c2, origin, &why);
    if (ok) {
        m_toldAway = false; // the next time the server goes away, the operator hears it again
        return QString();
    }
    const bool away = m_store.isServer() && m_store.lastFault() == archive_sql::Fault::Unreachable;
    m_store.close(); // opened afresh next time
    if (away) {
        QString localWhy;
        if (keepLocally(testFile, c2, origin, &localWhy)) {
            if (m_toldAway)
                return QString();
            m_toldAway = true;
            return QStringLiteral("试验记录服务器暂时无法连接，试验已记入本机试验记录，服务器恢复后自动上传。\n") + why;
        }
        why += QLatin1Char('\n') + localWhy;
    }
    const QString done = origin == EntryOrigin::Save ? QStringLiteral("试验已保存到文件，但没有记入试验记录。")
                                                     : QStringLiteral("试验文件已打开，但没有记入试验记录。");
    return done + QLatin1Char('\n') + why;
}

bool ArchiveRecorder::keepLocally(const QString &testFile, float c2, EntryOrigin origin, QString *why)
{
    if (!m_local.isOpen() && !m_local.open(m_localPath, why))
        return false;
    QFile file(testFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("无法读取试验文件：%1").arg(QDir::toNativeSeparators(testFile));
        return false;
    }
    const QByteArray bytes = file.readAll();
    const std::optional<LoadedTest> test = parseTestDataFile(bytes, why);
    if (!test)
        return false;
    int added = 0;
    if (m_local.addEntries({testEntryFromFile(testFile, bytes, *test, c2, origin)}, &added, why, m_path))
        return true;
    m_local.close();
    return false;
}

int ArchiveRecorder::sendUnsent(QString *error)
{
    if (archive_sql::engineOf(m_path) != archive_sql::Engine::Postgres)
        return 0;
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
    QString error;
    if (archive_sql::engineOf(m_path) != archive_sql::Engine::Postgres)
        return 0;
    if (!m_local.isOpen() && !m_local.open(m_localPath, &error))
        return -1;
    const std::optional<std::vector<TestEntry>> entries = m_local.unsentEntries(m_path, &error);
    return entries ? int(entries->size()) : -1;
}
