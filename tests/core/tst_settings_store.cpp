#include "core/settings_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("system.ini")); }

private slots:
    void init() { QFile::remove(path()); }

    void missingFileAndKeyGiveDefault()
    {
        SettingsStore s(path());
        QCOMPARE(s.readSetting(QStringLiteral("value2"), 2), QStringLiteral("2"));
        writeBytes(path(), "[Record]\r\nvalue=1\r\n");
        QCOMPARE(s.readSetting(QStringLiteral("value2"), 2), QStringLiteral("2"));
        QCOMPARE(s.readSetting(QStringLiteral("value"), 2), QStringLiteral("1"));
    }

    void roomCutsLongValues_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("room");
        QTest::addColumn<double>("number");
        QTest::newRow("port 123 reads 12") << QByteArray("value2=123") << "value2" << 2 << 12.0;
        QTest::newRow("zero correction -1.25 reads -1.") << QByteArray("value3=-1.25") << "value3" << 3 << -1.0;
        QTest::newRow("C2 digit and blank") << QByteArray("value5=1 ") << "value5" << 2 << 1.0;
        QTest::newRow("letter takes the default") << QByteArray("value3=a") << "value3" << 3 << 2.0;
        QTest::newRow("empty takes the default") << QByteArray("value4=") << "value4" << 3 << 2.0;
    }
    void roomCutsLongValues()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, key);
        QFETCH(int, room);
        QFETCH(double, number);
        writeBytes(path(), "[Other]\r\nvalue2=5\r\n[Record]\r\n" + stored + "\r\n");
        QCOMPARE(SettingsStore(path()).readNumber(key, room), number);
    }

    void writeThenReadBackThroughTheRoom()
    {
        SettingsStore s(path());
        QVERIFY(s.writeSetting(QStringLiteral("value3"), QStringLiteral("-1.25")));
        QCOMPARE(s.readSetting(QStringLiteral("value3"), 3), QStringLiteral("-1."));
        QCOMPARE(s.readNumber(QStringLiteral("value3"), 3), -1.0);
        QCOMPARE(readBytes(path()), QByteArray("[Record]\r\nvalue3=-1.25\r\n"));
    }

    void writeKeepsForeignContent()
    {
        const QByteArray original = "; lab PC\r\n[Printer]\r\nvalue2=9\r\n\r\n[Record]\r\nvalue5=1 \r\nextra=keep\r\nvalue2=3\r\n\r\n[Tail]\r\nx=y\r\n";
        writeBytes(path(), original);
        SettingsStore s(path());
        QVERIFY(s.writeSetting(QStringLiteral("value2"), QStringLiteral("4")));
        QVERIFY(s.writeSetting(QStringLiteral("value"), QStringLiteral("1")));
        QCOMPARE(readBytes(path()),
                 QByteArray("; lab PC\r\n[Printer]\r\nvalue2=9\r\n\r\n[Record]\r\nvalue5=1 \r\nextra=keep\r\nvalue2=4\r\nvalue=1\r\n\r\n[Tail]\r\nx=y\r\n"));
        QCOMPARE(s.readSetting(QStringLiteral("value2"), 2), QStringLiteral("4"));
        QCOMPARE(s.readSetting(QStringLiteral("value5"), 2), QStringLiteral("1"));
    }

    void writeAddsMissingSection()
    {
        writeBytes(path(), "[Other]\nkey=v\n");
        SettingsStore s(path());
        QVERIFY(s.writeSetting(QStringLiteral("value5"), QStringLiteral("2 ")));
        QCOMPARE(readBytes(path()), QByteArray("[Other]\nkey=v\n[Record]\nvalue5=2 \n"));
        QCOMPARE(s.readNumber(QStringLiteral("value5"), 2), 2.0);
    }

    void keysAreFoundCaseInsensitively()
    {
        writeBytes(path(), "[record]\r\nVALUE1 = 1\r\n");
        QCOMPARE(SettingsStore(path()).readSetting(QStringLiteral("value1"), 2), QStringLiteral("1"));
    }

    void failedWriteReportsFalse()
    {
        SettingsStore s(m_dir.filePath(QStringLiteral("missing-folder/system.ini")));
        QVERIFY(!s.writeSetting(QStringLiteral("value2"), QStringLiteral("3")));
    }
};

QTEST_APPLESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
