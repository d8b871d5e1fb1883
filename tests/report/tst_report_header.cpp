// The report header file: what the dialog writes reads back the same, hand-edited and short files read as
// far as they go, and a save that cannot complete never damages the file already there.
#include "core/gbk.h"
#include "report/report_header.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// A file that cannot be opened reads as empty bytes, so a before and after comparison proves
// something only when the file was there first. The tests that compare contents therefore save a
// good file and check that it worked before they call this.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives each text its own value, the prefix and its one-based number, so "old" gives "old1" to
// "old18". A text that a load leaves alone can then be told from one it writes, and from one
// written to the wrong place.
ReportHeader filled(const QString &prefix)
{
    ReportHeader h;
    for (int i = 0; i < ReportHeader::kCount; ++i)
        h.texts[size_t(i)] = prefix + QString::number(i + 1);
    return h;
}

// Eight captions, then eight entries, then specimen size and wheel pressure. Several are awkward
// for a file of comma-separated fields: an empty caption, blanks at both ends, a single blank, and
// texts with commas inside or nothing but commas.
ReportHeader sample()
{
    ReportHeader h;
    h.texts = {QStringLiteral("工程名称"), QStringLiteral("试验编号"), QStringLiteral("试件编号"),
               QStringLiteral("主管意见"), QStringLiteral("监理意见"), QStringLiteral("试验员"),
               QStringLiteral("复核"),     QString(),                  QStringLiteral("京沪高速, 第3标段"),
               QStringLiteral("  2024-117  "), QStringLiteral(" "),   QStringLiteral(",,"),
               QStringLiteral("同意。"),   QStringLiteral("张三"),     QStringLiteral(" 李四,王五"),
               QStringLiteral("a,b , c"), QStringLiteral("300*300*50"), QStringLiteral("0.7MPa")};
    return h;
}

} // namespace

// Qt Test calls the private slots in the order declared, and a slot ending in _data supplies the
// rows for the test of the same name. Tests that write make their own temporary folder, so none
// depends on what another left behind.
class TestReportHeader : public QObject {
    Q_OBJECT
private slots:
    void savedFileIsEighteenQuotedGbkLines();
    void roundTripsEveryText();
    void readsHandEditedFile();
    void parsesFields_data();
    void parsesFields();
    void shortFileFillsWhatItHas();
    void missingFileChangesNothing();
    void refusesTextsTheFormatCannotHold_data();
    void refusesTextsTheFormatCannotHold();
    void saveIntoMissingFolderFails();
    void failedWriteKeepsExistingFile();
    void readOnlyFolderKeepsExistingFile();
};

void TestReportHeader::savedFileIsEighteenQuotedGbkLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dysz.txt"));
    QString error;
    QVERIFY2(saveReportHeader(sample(), path, &error), qPrintable(error));
    const QByteArray bytes = readAll(path);
    // "工程名称" in code page 936, between quotes, CR LF.
    QVERIFY(bytes.startsWith(QByteArray::fromHex("22b9a4b3ccc3fbb3c6220d0a")));
    QVERIFY(bytes.endsWith("\"0.7MPa\"\r\n"));
    // Splitting at LF leaves the CR on each piece and one empty piece after the final line end,
    // hence one more than kCount.
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.size(), ReportHeader::kCount + 1);
    QVERIFY(lines.last().isEmpty());
    for (int i = 0; i < ReportHeader::kCount; ++i) {
        const QByteArray &line = lines[i];
        QVERIFY2(line.startsWith('"') && line.endsWith("\"\r"), line.constData());
        // Dropping three bytes removes the opening quote, the closing quote and the CR: the 11
        // bytes of a four-character GBK caption line leave 8 to decode.
        QCOMPARE(gbk::decode(line.mid(1, line.size() - 3)), sample().texts[size_t(i)]);
    }
    QCOMPARE(lines[7], QByteArray("\"\"\r")); // an empty text is two quotes
}

void TestReportHeader::roundTripsEveryText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dysz.txt"));
    QVERIFY(saveReportHeader(sample(), path));
    // The target starts with other texts because the sample holds an empty one. In a fresh header
    // a load that skipped field 8 would go unnoticed; here "old8" would remain.
    ReportHeader read = filled(QStringLiteral("old"));
    QVERIFY(loadReportHeader(read, path));
    QCOMPARE(read, sample());
}

void TestReportHeader::readsHandEditedFile()
{
    ReportHeader h = filled(QStringLiteral("old"));
    QVERIFY(loadReportHeader(h, QStringLiteral(RUTLAB_FIXTURES "/report/dysz_hand_edited.txt")));
    // Empty fields count as fields: 9, 11 and 12 must become empty and not keep "old9", "old11"
    // and "old12", while the single blanks of 13 to 16 stay blanks.
    const std::array<QString, 18> expected = {
        QStringLiteral("工程名称"), QStringLiteral("试验编号"), QStringLiteral("试件编号"), QStringLiteral("主管意见"),
        QStringLiteral("监理意见"), QStringLiteral("试验员"), QStringLiteral("复核"), QStringLiteral("审核"),
        QString(), QStringLiteral("K12+300, 左幅"), QString(), QString(),
        QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "),
        QStringLiteral("300*300*50"), QStringLiteral("0.7MPa")};
    for (int i = 0; i < ReportHeader::kCount; ++i)
        QVERIFY2(h.texts[size_t(i)] == expected[size_t(i)], qPrintable(QStringLiteral("field %1: [%2]").arg(i + 1).arg(h.texts[size_t(i)])));
}

void TestReportHeader::parsesFields_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("quoted keeps blanks and commas") << QByteArray("\" a, b \"\r\n") << QStringList{" a, b "};
    QTest::newRow("unquoted is trimmed") << QByteArray("   bare caption \r\n") << QStringList{"bare caption"};
    // The comma ends a field inside a line, so one line gives three. The blank before the first
    // comma is trimmed since that text has no quotes.
    QTest::newRow("comma separates") << QByteArray("a , \"b\",c\r\n") << QStringList{"a", "b", "c"};
    QTest::newRow("text after closing quote dropped") << QByteArray("\"a\"xyz,b\r\n") << QStringList{"a", "b"};
    // An unclosed quote ends at its line, so the following lines still give their own fields.
    QTest::newRow("unclosed quote ends at line end") << QByteArray("\"abc\r\n\"def\"\r\n") << QStringList{"abc", "def"};
    // LF or CR alone ends a line, but the pair CR LF must count as one end. Taken as two, it would
    // put an empty field between the "abc" and "def" of the row above.
    QTest::newRow("LF and lone CR line ends") << QByteArray("a\nb\rc") << QStringList{"a", "b", "c"};
    QTest::newRow("no final line end") << QByteArray("\"a\"\r\n\"b\"") << QStringList{"a", "b"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestReportHeader::parsesFields()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, fields);
    ReportHeader h = filled(QStringLiteral("old"));
    // The return value is the number of fields found, 0 for an empty file. Texts past that number
    // must keep what they held, which the loop checks up to the eighteenth.
    QCOMPARE(parseReportHeader(h, bytes), int(fields.size()));
    for (int i = 0; i < ReportHeader::kCount; ++i) {
        const QString expected = i < fields.size() ? fields[i] : QStringLiteral("old%1").arg(i + 1);
        QCOMPARE(h.texts[size_t(i)], expected);
    }
}

// A false return does not mean an untouched header. Ten lines fill the eight captions and the
// first two entries, the load reports failure because eight texts are lacking, and fields 11 to 18
// keep their old values.
void TestReportHeader::shortFileFillsWhatItHas()
{
    ReportHeader h = filled(QStringLiteral("old"));
    QVERIFY(!loadReportHeader(h, QStringLiteral(RUTLAB_FIXTURES "/report/dysz_10_lines.txt")));
    QCOMPARE(h.headerLabel(1), QStringLiteral("工程名称"));
    QCOMPARE(h.headerLabel(8), QStringLiteral("审核"));
    QCOMPARE(h.headerValue(1), QStringLiteral("京沪高速, 第3标段"));
    QCOMPARE(h.headerValue(2), QStringLiteral(" 2024-117 "));
    for (int i = 11; i <= 18; ++i)
        QCOMPARE(h.texts[size_t(i - 1)], QStringLiteral("old%1").arg(i));
}

void TestReportHeader::missingFileChangesNothing()
{
    QTemporaryDir dir;
    ReportHeader h = filled(QStringLiteral("old"));
    QVERIFY(!loadReportHeader(h, dir.filePath(QStringLiteral("nowhere/dysz.txt"))));
    QCOMPARE(h, filled(QStringLiteral("old")));
}

// Field numbers are one-based. A quote inside a text would close it early, so A"B would read back
// as A, and a line end would split one text into two fields and shift those after it. The × does
// exist in code page 936, so the emoji alone spoils the last row.
void TestReportHeader::refusesTextsTheFormatCannotHold_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("double quote") << 3 << QStringLiteral("A\"B");
    QTest::newRow("line feed") << 9 << QStringLiteral("一\n二");
    QTest::newRow("carriage return") << 18 << QStringLiteral("0.7\rMPa");
    QTest::newRow("not in code page 936") << 17 << QStringLiteral("300×300 😀");
}

void TestReportHeader::refusesTextsTheFormatCannotHold()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dysz.txt"));
    // A good file has to be in place first, otherwise the final comparison would have nothing to
    // lose.
    QVERIFY(saveReportHeader(sample(), path));
    const QByteArray before = readAll(path);

    ReportHeader h = sample();
    h.texts[size_t(field - 1)] = text;
    QVERIFY(!headerTextFault(text).isEmpty());
    QString error;
    QVERIFY(!saveReportHeader(h, path, &error));
    // The message has to name the field by its one-based number, the same number the row gives.
    QVERIFY2(error.contains(QString::number(field)), qPrintable(error));
    QCOMPARE(readAll(path), before);
}

void TestReportHeader::saveIntoMissingFolderFails()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qumo/cz/dysz.txt"));
    QString error;
    QVERIFY(!saveReportHeader(sample(), path, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QDir(dir.filePath(QStringLiteral("qumo"))).exists()); // the folder is never created
}

void TestReportHeader::failedWriteKeepsExistingFile()
{
#ifdef Q_OS_UNIX
    // A full disk in the middle of the write, made with a file size limit (works as root, unlike read-only modes).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dysz.txt"));
    QVERIFY(saveReportHeader(sample(), path));
    const QByteArray before = readAll(path);

    ReportHeader h = sample();
    // These 200 characters alone exceed the 64 bytes allowed below, so the write must hit the
    // limit.
    h.headerValue(1) = QString(200, QLatin1Char('x'));
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write past the limit
    // returns an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    small.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool saved = saveReportHeader(h, path, &error);
    // Limit and handler go back before the first check, because a failing QVERIFY returns at once
    // and would leave both in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("dysz.txt")}); // no temporary left
#else
    QSKIP("needs a file size limit");
#endif
}

void TestReportHeader::readOnlyFolderKeepsExistingFile()
{
#ifdef Q_OS_UNIX
    if (geteuid() == 0)
        QSKIP("permissions do not bind root; failedWriteKeepsExistingFile covers the failed write");
#else
    QSKIP("a folder's permission bits do not keep new files out on Windows");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dysz.txt"));
    QVERIFY(saveReportHeader(sample(), path));
    const QByteArray before = readAll(path);
    // Only the folder loses its write bit; the file in it stays writable. The save must fail
    // because it needs to create a new file in the folder. One that overwrote the old file in
    // place would succeed here and fail the test.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    ReportHeader h = sample();
    h.headerLabel(1) = QStringLiteral("项目");
    QString error;
    const bool saved = saveReportHeader(h, path, &error);
    // Restored before the checks, since a failing one returns early and QTemporaryDir could not
    // delete the file from a folder without write permission.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), before);
}

QTEST_MAIN(TestReportHeader)
#include "tst_report_header.moc"
