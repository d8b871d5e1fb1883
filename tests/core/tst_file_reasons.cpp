// The operator's reason for a failed save comes from the system's error code (errno on Linux, the Win32
// error on Windows), not from Qt's text, which is Chinese once the program has installed Qt's Chinese
// translations. The failures here can be made on both platforms; a full disk and a refused permission are
// made on Linux in tst_atomic_file.
#include "core/atomic_file.h"
#include "core/ui_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestFileReasons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(ui::installChineseTranslations());
        QCOMPARE_NE(QCoreApplication::translate("QIODevice", "No such file or directory"),
                    QStringLiteral("No such file or directory"));
    }

    void saveFailures_data()
    {
        QTest::addColumn<QString>("name"); // the saved path inside a fresh folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing") << "none/t.txt" << QStringLiteral("找不到文件或文件夹");
#ifndef Q_OS_WIN // Windows names the too-long name by the path's limit, which differs between its versions
        QTest::newRow("name too long") << QString(300, QLatin1Char('n')) << QStringLiteral("文件名太长");
#endif
        QTest::newRow("a folder in the file's place") << "folder" << QStringLiteral("这是一个文件夹");
    }

    void saveFailures()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QString why;
        QVERIFY(!writeFileAtomically(dir.filePath(name), "content\r\n", &why));
        QCOMPARE(why, reason);
        // Nothing left behind in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("folder")});
    }
};

QTEST_GUILESS_MAIN(TestFileReasons)
#include "tst_file_reasons.moc"
