// Import of folder trees: test files become entries, other files are counted and left alone, a second
// import adds nothing, and a cancel leaves whole batches only.
#include "archive/archive_import.h"
#include "archive_files.h"
#include "core/gbk.h"
#include "core/numbers.h"
#include "support/permissions.h"
#include "support/pipe_watchdog.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestArchiveImport : public QObject {
    Q_OBJECT
private slots:
    void importsTreeAndSkipsOthers();
    void cancelHalfwayKeepsWholeBatches();
    void missingFolderAddsNothing();
    void specialFilesAndClosedFoldersAreNamed();
    void legacyNamesComeInWhole();
    void copiesAcrossBatchesAreOneEntry();
    void mixtureFromTheHeaderTexts();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

namespace {

void writeBytes(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file));
}

// n test files with distinct test numbers under folder, two levels deep.
void writeTests(const QString &folder, int n, int channel2Every = 0)
{
    for (int i = 0; i < n; ++i) {
        fixture::Specimen s;
        s.testNumber = QStringLiteral("T-%1").arg(i, 3, 10, QLatin1Char('0'));
        s.ds = 600.0f + float(i);
        if (channel2Every > 0 && i % channel2Every == 0)
            s.ds2 = 700.0f + float(i);
        fixture::write(QStringLiteral("%1/%2").arg(folder).arg(i % 3 == 0 ? QStringLiteral("a/b") : QStringLiteral("c")),
                       QStringLiteral("test%1.txt").arg(i), s);
    }
}

} // namespace

void TestArchiveImport::importsTreeAndSkipsOthers()
{
    const QString tree = path("tree");
    writeTests(tree, 10, 4); // channel 2 in tests 0, 4, 8
    const QString notes = tree + QStringLiteral("/a/notes.txt");
    const QString image = tree + QStringLiteral("/c/photo.jpg");
    const QString empty = tree + QStringLiteral("/empty.txt");
    QByteArray truncated = fixture::bytes(fixture::Specimen{});
    truncated.chop(40); // the strings at the end are missing
    const QString cut = tree + QStringLiteral("/a/b/cut.txt");
    writeBytes(notes, "1\r\nnot a test\r\n");
    writeBytes(image, QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(5000, '\0'));
    writeBytes(empty, {});
    writeBytes(cut, truncated);
    const QDateTime notesTime = QFileInfo(notes).lastModified();

    ArchiveStore store;
    QString error;
    QVERIFY(store.open(path("tree.sqlite"), &error));
    ImportOptions options;
    options.c2 = 0.8f;
    options.batchSize = 3;
    QList<int> doneSeen;
    const ImportResult first = importFolders(store, {tree}, options, [&](const ImportProgress &p) { doneSeen << p.done; });
    QVERIFY2(first.ok(), qPrintable(first.error));
    QCOMPARE(first.total, 14);
    QCOMPARE(first.added, 10);
    // The picture is counted; the three test files that do not read are each named with the reason.
    QCOMPARE(first.skipped, 1);
    QCOMPARE(first.rejected, 3);
    QCOMPARE(first.rejectedFiles.size(), size_t(3));
    QMap<QString, QString> reasons;
    for (const RejectedFile &f : first.rejectedFiles)
        reasons[f.path] = f.reason;
    QCOMPARE(reasons.keys(), (QStringList{cut, notes, empty}));
    for (const QString &why : reasons)
        QVERIFY2(!why.isEmpty(), qPrintable(reasons.key(why)));
    QVERIFY2(reasons[cut].contains(QStringLiteral("文件不完整")), qPrintable(reasons[cut]));
    const QStringList listed = importRejectList(first).split(QLatin1Char('\n'));
    QCOMPARE(listed.size(), 3);
    QCOMPARE(listed[0], QDir::toNativeSeparators(cut) + QStringLiteral("：") + reasons[cut]);
    QCOMPARE(first.known, 0);
    QVERIFY(!first.cancelled);
    QCOMPARE(doneSeen, (QList<int>{3, 6, 9, 12, 14}));

    const std::vector<SpecimenRow> rows = *store.specimens(&error);
    QCOMPARE(rows.size(), size_t(13));
    for (const SpecimenRow &r : rows) {
        QCOMPARE(r.c2, double(0.8f));
        QCOMPARE(float(*r.reportedDs), num::roundTo(float(r.storedDs * double(0.8f)), 3));
        QVERIFY(QFileInfo(r.path).isAbsolute());
    }
    // Other files are looked at, never changed.
    QCOMPARE(fixture::readAll(notes), QByteArray("1\r\nnot a test\r\n"));
    QCOMPARE(QFileInfo(notes).lastModified(), notesTime);
    QCOMPARE(fixture::readAll(cut), truncated);

    const ImportResult second = importFolders(store, {tree}, options);
    QCOMPARE(second.added, 0);
    QCOMPARE(second.known, 10);
    QCOMPARE(second.skipped, 1);
    QCOMPARE(second.rejected, 3);
    QCOMPARE(store.entryCount(&error), 10);
    QCOMPARE(importSummary(second),
             QStringLiteral("共找到 14 个文件：新增 0 个试验记录，10 个已在试验记录中，1 个不是试验文件，3 个试验文件无法导入。"));
}

void TestArchiveImport::cancelHalfwayKeepsWholeBatches()
{
    const QString tree = path("cancel");
    writeTests(tree, 20, 2);
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(path("cancel.sqlite"), &error));
    ImportOptions options;
    options.batchSize = 4;
    std::atomic_bool cancel = false;
    const ImportResult cut = importFolders(store, {tree}, options, [&](const ImportProgress &p) {
        if (p.done >= 8)
            cancel = true; // the operator presses Cancel while the second batch is written
    }, &cancel);
    QVERIFY(cut.cancelled);
    QVERIFY(cut.ok());
    QCOMPARE(cut.done, 8);
    QCOMPARE(cut.added, 8);
    QVERIFY(importSummary(cut).contains(QStringLiteral("导入已取消")));

    // Each entry is whole: a specimen for channel 1 and, where the file holds it, channel 2.
    ArchiveStore reader;
    QVERIFY(reader.open(path("cancel.sqlite"), &error));
    QCOMPARE(reader.entryCount(&error), 8);
    const std::vector<SpecimenRow> rows = *reader.specimens(&error);
    std::map<qint64, int> perTest;
    for (const SpecimenRow &r : rows)
        ++perTest[r.testId];
    QCOMPARE(perTest.size(), size_t(8));
    int withTwo = 0;
    for (const auto &[id, n] : perTest)
        withTwo += n == 2;
    QVERIFY(withTwo > 0);

    // Importing again takes up the rest.
    const ImportResult rest = importFolders(store, {tree}, options);
    QCOMPARE(rest.added, 12);
    QCOMPARE(rest.known, 8);
    QCOMPARE(store.entryCount(&error), 20);
}

// The next batch is read while one is written, against the hashes known when the import began: copies of
// one file in later batches must still end as one entry, the others counted as known.
void TestArchiveImport::copiesAcrossBatchesAreOneEntry()
{
    const QString tree = path("copies");
    fixture::Specimen s;
    s.testNumber = QStringLiteral("T-copy");
    const QByteArray bytes = fixture::bytes(s);
    for (int i = 0; i < 7; ++i)
        writeBytes(QStringLiteral("%1/%2/test.txt").arg(tree).arg(i), bytes);
    writeTests(tree + QStringLiteral("/others"), 3);
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(path("copies.sqlite"), &error));
    ImportOptions options;
    options.batchSize = 2;
    const ImportResult r = importFolders(store, {tree}, options);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.total, 10);
    QCOMPARE(r.added, 4);
    QCOMPARE(r.known, 6);
    QCOMPARE(store.entryCount(&error), 4);

    // Without a C2 the import stops at the first new file and writes nothing, the batch read ahead included.
    ArchiveStore other;
    QVERIFY(other.open(path("copies-no-c2.sqlite"), &error));
    options.c2.reset();
    const ImportResult stopped = importFolders(other, {tree}, options);
    QVERIFY(stopped.needsC2);
    QCOMPARE(stopped.added, 0);
    QCOMPARE(other.entryCount(&error), 0);
}

void TestArchiveImport::missingFolderAddsNothing()
{
    writeTests(path("present"), 2);
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(path("missing.sqlite"), &error));
    const ImportResult r = importFolders(store, {path("present"), path("absent")}, ImportOptions{});
    QVERIFY(!r.ok());
    QVERIFY2(r.error.contains(QStringLiteral("找不到文件夹")) && r.error.contains(QStringLiteral("absent")), qPrintable(r.error));
    QCOMPARE(store.entryCount(&error), 0);
}

// An old folder tree may hold links to devices, pipes and folders the user may not read: the import reads
// none of them, waits on none, and names each among what it could not read.
void TestArchiveImport::specialFilesAndClosedFoldersAreNamed()
{
    const QString tree = path("special");
    writeTests(tree, 2);
    const QString zero = tree + QStringLiteral("/c/zero.txt");
    const QString pipe = tree + QStringLiteral("/pipe.txt");
    const QString pipeLink = tree + QStringLiteral("/a/pipelink.txt");
    const QString closed = tree + QStringLiteral("/closed");
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero));
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(QFile::link(pipe, pipeLink));
    fixture::write(closed, QStringLiteral("hidden.txt"), fixture::Specimen{});
    QVERIFY(QFile::setPermissions(closed, QFileDevice::Permissions{}));

    ArchiveStore store;
    QString error;
    QVERIFY(store.open(path("special.sqlite"), &error));
    ImportResult r;
    bool closedBinds = true;
    {
        PipeWatchdog watchdog({pipe});
        ModeChecksApply modes;
        closedBinds = ModeChecksApply::inForce(closed);
        r = importFolders(store, {tree}, ImportOptions{});
        QVERIFY2(!watchdog.released(), "the import waited on a pipe");
    }
    QVERIFY(QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.added, closedBinds ? 2 : 3);
    QStringList refused{zero, pipe, pipeLink};
    if (closedBinds)
        refused << closed;
    QCOMPARE(r.failed, int(refused.size()));
    QCOMPARE(r.rejectedFiles.size(), size_t(refused.size()));
    const QString list = importRejectList(r);
    for (const QString &name : refused)
        QVERIFY2(list.contains(QDir::toNativeSeparators(name) + QStringLiteral("：")), qPrintable(list));
    const QStringList lines = list.split(QLatin1Char('\n'));
    QCOMPARE(lines.filter(QStringLiteral("不是普通文件")).size(), 3);
    if (closedBinds)
        QVERIFY2(lines.filter(QStringLiteral("文件夹无法打开")).size() == 1, qPrintable(list));
}

void TestArchiveImport::legacyNamesComeInWhole()
{
    // An older writer kept a quote inside a name as it was; a damaged file has a NUL byte in one.
    fixture::Specimen s;
    s.project = QStringLiteral("PROJECT");
    s.specimenNumber = QStringLiteral("SPECIMEN");
    QByteArray bytes = fixture::bytes(s);
    bytes.replace("\"PROJECT\"", gbk::encode(QStringLiteral("\"某\"高速\"公路\"")));
    bytes.replace("\"SPECIMEN\"", QByteArray("\"A-\0" "01\"", 7));
    writeBytes(path("legacy/old.txt"), bytes);
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(path("legacy.sqlite"), &error));
    const ImportResult r = importFolders(store, {path("legacy")}, ImportOptions{});
    QVERIFY2(r.ok() && r.added == 1, qPrintable(importSummary(r) + importRejectList(r)));
    const std::vector<SpecimenRow> rows = *store.specimens(&error);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].project, QStringLiteral("某\"高速\"公路"));
    QCOMPARE(rows[0].specimenNumber, QStringLiteral("A-01"));
    QCOMPARE(rows[0].testNumber, QStringLiteral("T-01")); // the strings after it are in their places
}

// A mixture named in the project, test number or specimen number becomes the entry's mixture type; texts
// that name none, or two different ones, leave it unknown, and nothing else is taken from them.
void TestArchiveImport::mixtureFromTheHeaderTexts()
{
    const QString folder = path("mixtures");
    fixture::Specimen named, lower, twoNamed, none;
    named.project = QStringLiteral("某高速SMA-13上面层");
    named.testNumber = QStringLiteral("M-1");
    lower.specimenNumber = QStringLiteral("ac-20c-2");
    lower.testNumber = QStringLiteral("M-2");
    twoNamed.project = QStringLiteral("AC-13与SMA-13对比");
    twoNamed.testNumber = QStringLiteral("M-3");
    none.testNumber = QStringLiteral("M-4");
    fixture::write(folder, QStringLiteral("1.txt"), named);
    fixture::write(folder, QStringLiteral("2.txt"), lower);
    fixture::write(folder, QStringLiteral("3.txt"), twoNamed);
    fixture::write(folder, QStringLiteral("4.txt"), none);
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(path("mixtures.sqlite"), &error));
    const ImportResult result = importFolders(store, {folder}, ImportOptions{});
    QVERIFY2(result.ok(), qPrintable(result.error));
    QMap<QString, SpecimenData> byTest;
    const std::vector<SpecimenRow> rows = *store.specimens(&error);
    for (const SpecimenRow &r : rows)
        byTest[r.testNumber] = r.specimenData;
    QCOMPARE(byTest.size(), 4);
    QCOMPARE(byTest["M-1"].mixtureType, QStringLiteral("SMA-13"));
    QCOMPARE(byTest["M-2"].mixtureType, QStringLiteral("AC-20C"));
    QCOMPARE(byTest["M-3"], SpecimenData{});
    QCOMPARE(byTest["M-4"], SpecimenData{});
    SpecimenData onlyMixture;
    onlyMixture.mixtureType = QStringLiteral("SMA-13");
    QCOMPARE(byTest["M-1"], onlyMixture);
    // An import is not a change: the log holds the entry's recording alone, as an import.
    const auto log = store.history(rows.front().testId, &error);
    QCOMPARE(log->size(), size_t(1));
    QCOMPARE(log->front().action, QStringLiteral("record"));
    QCOMPARE(log->front().newValue, QStringLiteral("import"));
}

QTEST_GUILESS_MAIN(TestArchiveImport)
#include "tst_archive_import.moc"
