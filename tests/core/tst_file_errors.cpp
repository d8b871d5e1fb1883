#include "core/file_errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestFileErrors : public QObject {
    Q_OBJECT
private slots:
    // What the operating system says reaches the operator in Chinese; an unknown text stays, in brackets.
    void reasonsInChinese_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("shown");
        QTest::newRow("disk full") << "No space left on device" << QStringLiteral("磁盘已满");
        QTest::newRow("read-only") << "Read-only file system" << QStringLiteral("磁盘只读，不能写入");
        QTest::newRow("no permission") << "Permission denied" << QStringLiteral("没有权限");
        QTest::newRow("name too long") << "File name too long" << QStringLiteral("文件名太长");
        QTest::newRow("folder not found") << "No such file or directory" << QStringLiteral("找不到文件或文件夹");
        QTest::newRow("is a folder") << "Is a directory" << QStringLiteral("这是一个文件夹");
        QTest::newRow("inside a longer text") << "Could not open /x: Permission denied" << QStringLiteral("没有权限");
        QTest::newRow("unknown") << "Stale file handle" << QStringLiteral("系统错误（Stale file handle）");
        QTest::newRow("nothing said") << "" << QStringLiteral("原因不明");
    }

    void reasonsInChinese()
    {
        QFETCH(QString, system);
        QFETCH(QString, shown);
        QCOMPARE(files::chineseReason(system), shown);
    }

    void boundedRead_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("status");
        QTest::newRow("empty") << 0 << int(files::ReadStatus::Ok);
        QTest::newRow("at the limit") << 4096 << int(files::ReadStatus::Ok);
        QTest::newRow("one byte more") << 4097 << int(files::ReadStatus::TooLarge);
    }

    void boundedRead()
    {
        QFETCH(int, size);
        QFETCH(int, status);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        f.close();
        const files::BoundedRead r = files::readBounded(path, 4096);
        QCOMPARE(int(r.status), status);
        QCOMPARE(r.bytes.size(), status == int(files::ReadStatus::Ok) ? size : 0);
        QCOMPARE(int(files::readBounded(dir.filePath(QStringLiteral("none")), 4096).status), int(files::ReadStatus::Missing));
        QCOMPARE(int(files::readBounded(dir.path(), 4096).status), int(files::ReadStatus::Unreadable));
    }
};

QTEST_APPLESS_MAIN(TestFileErrors)
#include "tst_file_errors.moc"
