/*
 * Checks how a system error text is turned into the operator's Chinese reason, and how
 * files::readBounded treats ordinary, oversized, absent and special files. Each file case builds
 * its path in a fresh temporary folder, reads it with a byte limit, and compares the status and
 * the bytes. The special files are read on a second thread, so that a reader that blocks makes the
 * test fail instead of hanging it.
 */
#include "core/file_errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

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
        // The known phrase is searched for inside the text, so a prefix with a path does not turn
        // the reason into an unknown error.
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
        // The limit is inclusive: 4096 bytes are still read, 4097 are refused.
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
        // A file over the limit gives no bytes at all, not its first 4096, so a caller cannot take
        // a cut-off file for a whole one.
        QCOMPARE(r.bytes.size(), status == int(files::ReadStatus::Ok) ? size : 0);
        QCOMPARE(int(files::readBounded(dir.filePath(QStringLiteral("none")), 4096).status), int(files::ReadStatus::Missing));
        // A folder exists but cannot be read as a file, so it must be reported apart from a
        // missing path.
        QCOMPARE(int(files::readBounded(dir.path(), 4096).status), int(files::ReadStatus::Unreadable));
    }

    // Whatever stands in a file's place, the reader neither waits on it nor reads it without end: only a
    // regular file is read, and the operator is told what the path is instead.
    void specialFilesAreRefusedWithoutWaiting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe without a writer") << "fifo";
        QTest::newRow("link to a pipe") << "link to fifo";
        QTest::newRow("link to /dev/zero") << "link to /dev/zero";
        // Reading /dev/null ends at once with no bytes, so without a check of the file type it
        // would pass for an empty file.
        QTest::newRow("character device") << "/dev/null";
        QTest::newRow("link to a terminal") << "link to /dev/ptmx";
    }

    void specialFilesAreRefusedWithoutWaiting()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("pipe"));
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString path = dir.filePath(QStringLiteral("system.ini"));
        // The pipe's link has to be tested before the general prefix, which would otherwise link
        // to a relative path named "fifo". mid(8) cuts off the 8 characters of "link to ".
        if (kind == QLatin1String("fifo"))
            path = fifo;
        else if (kind == QLatin1String("link to fifo"))
            QVERIFY(QFile::link(fifo, path));
        else if (kind.startsWith(QLatin1String("link to ")))
            QVERIFY(QFile::link(kind.mid(8), path));
        else
            path = kind;

        // The path is captured by value because the lambda runs on another thread. The limit of 1
        // << 20 is 1048576 bytes.
        auto reading = std::async(std::launch::async, [path] { return files::readBounded(path, 1 << 20); });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // A writer lets a reader stuck in open() go, so the test ends and says what happened.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            // With O_NONBLOCK, opening for writing fails when no reader has the pipe open, so the
            // test itself cannot get stuck here and there may be no descriptor to close.
            if (fd >= 0)
                ::close(fd);
            // The future of std::async waits for its thread when destroyed, so the reader must
            // have come free before QFAIL leaves the function.
            reading.wait();
            QFAIL("the reader waited on a special file");
        }
        const files::BoundedRead r = reading.get();
        QCOMPARE(int(r.status), int(files::ReadStatus::Unreadable));
        QVERIFY(r.bytes.isEmpty());
        // The status alone would also fit a folder or a refused permission; the reason shows that
        // the file type was what stopped the read.
        QVERIFY2(r.reason.contains(QStringLiteral("不是普通文件")), qPrintable(r.reason));
    }

    // A link to a regular file is read as that file.
    void linkToARegularFileIsRead()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("real.ini"));
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Record]\r\n");
        f.close();
        const QString link = dir.filePath(QStringLiteral("system.ini"));
        QVERIFY(QFile::link(target, link));
        const files::BoundedRead r = files::readBounded(link, 4096);
        QCOMPARE(int(r.status), int(files::ReadStatus::Ok));
        QCOMPARE(r.bytes, QByteArray("[Record]\r\n"));
    }
};

QTEST_APPLESS_MAIN(TestFileErrors)
#include "tst_file_errors.moc"
