/*
 * Runs SettingsStore against real files in a temporary folder and compares both the values it
 * hands out and the exact bytes it leaves behind. The cases share one path, which init() clears
 * before a test function or data row begins. A case therefore writes the bytes it needs first and
 * builds its store afterwards, because a store keeps the content it first read. Separate cases
 * cover files that cannot be read or written, where defaults, a state and a false return take the
 * place of content.
 */
#include "core/gbk.h"
#include "core/settings_store.h"
#include "support/permissions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Opened without the Text flag, so CR and LF arrive exactly as stored. A file that does not open
// yields an empty array.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
// WriteOnly empties an existing file, and the file is closed on return, so the bytes are written
// out before a store opens it. A failing QVERIFY here returns from this helper, not from the
// calling test.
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
    // Qt Test calls this before every test function and every data row. QFile::remove deletes
    // files only, so a test that puts a folder at this path has to remove it itself.
    void init() { QFile::remove(path()); }

    void missingFileAndKeyGiveDefault()
    {
        SettingsStore missing(path());
        QCOMPARE(missing.readSetting(QStringLiteral("value2"), 2), QStringLiteral("2"));
        QCOMPARE(missing.fileState(), SettingsStore::FileState::Missing);
        // The stored 1 differs from the default 2, so a second look at the file would show up in
        // the next comparison.
        writeBytes(path(), "[Record]\r\nvalue=1\r\n");
        // The file is read once: a store keeps what it read at its first key.
        QCOMPARE(missing.readSetting(QStringLiteral("value"), 2), QStringLiteral("2"));
        // A new store sees the file: value2 is still absent and gives the default, value gives the
        // stored 1.
        SettingsStore s(path());
        QCOMPARE(s.readSetting(QStringLiteral("value2"), 2), QStringLiteral("2"));
        QCOMPARE(s.readSetting(QStringLiteral("value"), 2), QStringLiteral("1"));
    }

    // The room is the number of characters kept from the start of a value. With room 2, 123
    // becomes 12; with room 3, -1.25 becomes "-1.", which still converts to -1. What does not
    // convert to a number gives the default 2.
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
        // The value2=5 in [Other] comes first, so a lookup that ignored sections would return 5
        // instead of 12 in the first row.
        writeBytes(path(), "[Other]\r\nvalue2=5\r\n[Record]\r\n" + stored + "\r\n");
        QCOMPARE(SettingsStore(path()).readNumber(key, room), number);
    }

    void writeThenReadBackThroughTheRoom()
    {
        SettingsStore s(path());
        // No file exists yet, so this write creates it together with its section. The whole value
        // goes to disk; the room cuts only on reading, which is why the file holds -1.25 while the
        // reads give -1.
        QVERIFY(s.writeSetting(QStringLiteral("value3"), QStringLiteral("-1.25")));
        QCOMPARE(s.readSetting(QStringLiteral("value3"), 3), QStringLiteral("-1."));
        QCOMPARE(s.readNumber(QStringLiteral("value3"), 3), -1.0);
        QCOMPARE(readBytes(path()), QByteArray("[Record]\r\nvalue3=-1.25\r\n"));
    }

    void writeKeepsForeignContent()
    {
        // value2 stands in two sections, value5 ends in a blank and extra is a key no test asks
        // for: only the value2 under [Record] may change.
        const QByteArray original = "; lab PC\r\n[Printer]\r\nvalue2=9\r\n\r\n[Record]\r\nvalue5=1 \r\nextra=keep\r\nvalue2=3\r\n\r\n[Tail]\r\nx=y\r\n";
        writeBytes(path(), original);
        SettingsStore s(path());
        QVERIFY(s.writeSetting(QStringLiteral("value2"), QStringLiteral("4")));
        QVERIFY(s.writeSetting(QStringLiteral("value"), QStringLiteral("1")));
        // The replaced key keeps its place. The added one follows the last key of [Record], before
        // the blank line that separates [Tail].
        QCOMPARE(readBytes(path()),
                 QByteArray("; lab PC\r\n[Printer]\r\nvalue2=9\r\n\r\n[Record]\r\nvalue5=1 \r\nextra=keep\r\nvalue2=4\r\nvalue=1\r\n\r\n[Tail]\r\nx=y\r\n"));
        QCOMPARE(s.readSetting(QStringLiteral("value2"), 2), QStringLiteral("4"));
        QCOMPARE(s.readSetting(QStringLiteral("value5"), 2), QStringLiteral("1"));
    }

    void writeAddsMissingSection()
    {
        // The file ends its lines with LF alone, and the added section and key must do the same.
        // The trailing blank of "2 " is stored as given and does not disturb the number read back.
        writeBytes(path(), "[Other]\nkey=v\n");
        SettingsStore s(path());
        QVERIFY(s.writeSetting(QStringLiteral("value5"), QStringLiteral("2 ")));
        QCOMPARE(readBytes(path()), QByteArray("[Other]\nkey=v\n[Record]\nvalue5=2 \n"));
        QCOMPARE(s.readNumber(QStringLiteral("value5"), 2), 2.0);
    }

    void keysAreFoundCaseInsensitively()
    {
        // Section and key differ from the request in case, and the blanks around the equals sign
        // belong to neither key nor value.
        writeBytes(path(), "[record]\r\nVALUE1 = 1\r\n");
        QCOMPARE(SettingsStore(path()).readSetting(QStringLiteral("value1"), 2), QStringLiteral("1"));
    }

    void writeKeepsForeignBytes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // Two-byte characters in a comment must come through a write byte for byte.
        const QByteArray gbkComment = gbk::encode(QStringLiteral("; 试验室电脑"));
        // 0xFF is no code page 936 byte: a decode and encode of the whole file would change it.
        QTest::newRow("0xFF in a comment of [Record]")
            << "[Record]\r\n; note \xFF\xFE end\r\nvalue2=3\r\n" + gbkComment + "\r\n"
            << "[Record]\r\n; note \xFF\xFE end\r\nvalue2=5\r\n" + gbkComment + "\r\n";
        QTest::newRow("0xFF and GBK in another section")
            << "[Other]\r\nname=\xFF\x80\x81" + gbkComment + "\r\n[Record]\r\nvalue2=3\r\n"
            << "[Other]\r\nname=\xFF\x80\x81" + gbkComment + "\r\n[Record]\r\nvalue2=5\r\n";
        // Found by the settings fuzzer: a key added inside the file gave its last line a line end.
        QTest::newRow("added inside, the last line keeps having no line end")
            << QByteArray("[Record]\nvalue=1\n[Tail]\nx=1") << QByteArray("[Record]\nvalue=1\nvalue2=5\n[Tail]\nx=1");
        // The lone CR at the end is completed to CR LF before the new line follows; otherwise
        // value2 would start behind a bare CR.
        QTest::newRow("last line ends in CR alone")
            << QByteArray("[Record]\r\nvalue5=1\r") << QByteArray("[Record]\r\nvalue5=1\r\nvalue2=5\r\n");
        // Editors that save UTF-8 put a byte-order mark first: [Record] is still the first line, and the
        // mark stays where it was.
        QTest::newRow("byte-order mark before [Record]")
            << QByteArray("\xEF\xBB\xBF[Record]\r\nvalue2=3\r\n") << QByteArray("\xEF\xBB\xBF[Record]\r\nvalue2=5\r\n");
        // If the mark hid the first line, the key would land in a second [Record] section at the
        // end.
        QTest::newRow("byte-order mark, key added")
            << QByteArray("\xEF\xBB\xBF[Record]\r\nvalue=1\r\n") << QByteArray("\xEF\xBB\xBF[Record]\r\nvalue=1\r\nvalue2=5\r\n");
        // With no line end to copy, the new section uses CR LF.
        QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << QByteArray("\xEF\xBB\xBF[Record]\r\nvalue2=5\r\n");
        // Files with CR alone (old Mac editors) keep it: a line added ends the same way.
        QTest::newRow("CR alone, key replaced")
            << QByteArray("[Record]\rvalue2=3\rvalue5=1\r") << QByteArray("[Record]\rvalue2=5\rvalue5=1\r");
        // The last line has no end, so it gets one before the key is added, here the CR used by
        // the rest of the file.
        QTest::newRow("CR alone, key added") << QByteArray("[Record]\rvalue=1") << QByteArray("[Record]\rvalue=1\rvalue2=5\r");
        // The added line takes the CR LF of its own section, not the LF that the file begins with.
        QTest::newRow("mixed line ends and a last line without one")
            << QByteArray("[A]\nx=\xFF\r\n[Record]\r\nvalue=1")
            << QByteArray("[A]\nx=\xFF\r\n[Record]\r\nvalue=1\r\nvalue2=5\r\n");
    }

    void writeKeepsForeignBytes()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        writeBytes(path(), before);
        QVERIFY(SettingsStore(path()).writeSetting(QStringLiteral("value2"), QStringLiteral("5")));
        QCOMPARE(readBytes(path()), after);
    }

    void byteOrderMarkIsReadPast()
    {
        // Neither 4 nor -1 is the default, so a section missed because of the mark would fail both
        // comparisons.
        writeBytes(path(), "\xEF\xBB\xBF[Record]\r\nvalue2=4\r\nvalue3=-1\r\n");
        SettingsStore s(path());
        QCOMPARE(s.readSetting(QStringLiteral("value2"), 2), QStringLiteral("4"));
        QCOMPARE(s.readNumber(QStringLiteral("value3"), 3), -1.0);
    }

    void crAloneIsRead()
    {
        writeBytes(path(), "[Other]\rvalue2=6\r[Record]\rvalue2=4\rvalue5=1 \r");
        SettingsStore s(path());
        // The state is asked for before any key, and must already say Read.
        QCOMPARE(s.fileState(), SettingsStore::FileState::Read);
        QCOMPARE(s.readSetting(QStringLiteral("value2"), 2), QStringLiteral("4"));
        QCOMPARE(s.readSetting(QStringLiteral("value5"), 2), QStringLiteral("1"));
    }

    void unreadableFilesGiveDefaults_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("asFolder");
        const QString ini = QStringLiteral("[Record]\r\nvalue2=5\r\n");
        QByteArray little("\xFF\xFE"), big;
        // Writes every character in both byte orders: '[' is 5B 00 in little and 00 5B in big.
        // Only little starts with a mark.
        for (const QChar c : ini) {
            little += char(c.unicode() & 0xFF);
            little += char(c.unicode() >> 8);
            big += char(c.unicode() >> 8);
            big += char(c.unicode() & 0xFF);
        }
        // Notepad's "Unicode": read as bytes, no key would be found and every setting silently defaulted.
        QTest::newRow("UTF-16 with its mark") << little << false;
        QTest::newRow("UTF-16 big-endian without a mark") << big << false;
        // The 20 bytes in front of the filler push the size past the limit, and they hold a valid
        // value2=5 that must not be returned.
        QTest::newRow("larger than the limit") << "[Record]\r\nvalue2=5\r\n" + QByteArray(SettingsStore::kMaxFileSize, ';') << false;
        QTest::newRow("a folder") << QByteArray() << true;
    }

    void unreadableFilesGiveDefaults()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, asFolder);
        if (asFolder)
            QVERIFY(QDir().mkpath(path()));
        else
            writeBytes(path(), bytes);
        SettingsStore s(path());
        QCOMPARE(s.readSetting(QStringLiteral("value2"), 2), QStringLiteral("2"));
        QCOMPARE(s.fileState(), SettingsStore::FileState::Unreadable);
        QVERIFY(!s.unreadableReason().isEmpty());
        // Nothing it holds could be kept, so it is not replaced either.
        QString why;
        QVERIFY(!s.writeSetting(QStringLiteral("value2"), QStringLiteral("3"), &why));
        QVERIFY(!why.isEmpty());
        // init() cannot remove a folder, so it would stay in the way of later cases.
        if (asFolder)
            QVERIFY(QDir(path()).rmdir(path()));
        else
            QCOMPARE(readBytes(path()), bytes);
    }

    // A program folder where the user may change system.ini but not add files: written in place.
    void readOnlyFolderWithWritableFile()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("system.ini"));
        const QString fresh = dir.filePath(QStringLiteral("other.ini"));
        writeBytes(ini, "[Record]\r\nvalue2=3\r\n");
        // Without write permission on the folder no entry can be created, renamed or removed in
        // it, while system.ini itself stays writable. Replacing the file through a temporary one
        // is therefore impossible.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        {
            ModeChecksApply modes;
            if (!ModeChecksApply::inForce(dir.path()))
                QSKIP("folder permissions do not bind here");
            QVERIFY(SettingsStore(ini).writeSetting(QStringLiteral("value2"), QStringLiteral("4")));
            // other.ini does not exist, so writing it would need a new folder entry.
            QVERIFY(!SettingsStore(fresh).writeSetting(QStringLiteral("value2"), QStringLiteral("4")));
        }
        // Write permission comes back so that QTemporaryDir can delete the content.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(readBytes(ini), QByteArray("[Record]\r\nvalue2=4\r\n"));
        QVERIFY(!QFile::exists(fresh));
    }

    void failedWriteReportsFalse()
    {
        // The parent folder does not exist and the store does not create it.
        SettingsStore s(m_dir.filePath(QStringLiteral("missing-folder/system.ini")));
        QVERIFY(!s.writeSetting(QStringLiteral("value2"), QStringLiteral("3")));
    }
};

// Runs without an application object, as no case needs an event loop.
QTEST_APPLESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
