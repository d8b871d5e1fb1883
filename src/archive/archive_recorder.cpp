#include "archive/archive_recorder.h"

QString ArchiveRecorder::record(const QString &testFile, float c2, EntryOrigin origin)
{
    QString why;
    bool ok = m_store.isOpen() || m_store.open(m_path, &why);
    if (ok)
        ok = m_store.recordTestFile(testFile, c2, origin, &why);
    if (ok)
        return QString();
    m_store.close(); // opened afresh next time
    const QString done = origin == EntryOrigin::Save ? QStringLiteral("试验已保存到文件，但没有记入试验记录。")
                                                     : QStringLiteral("试验文件已打开，但没有记入试验记录。");
    return done + QLatin1Char('\n') + why;
}
