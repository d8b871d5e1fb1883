// The archive: what goes in comes back, one entry per file content, on a file and on a server alike; the
// first schema upgrades, and a file that is locked, read-only, broken, foreign or newer gives a message
// instead of a crash or a change.
#include "archive/archive_recorder.h"
#include "archive/archive_store.h"
#include "labui/archive_model.h"
#include "archive_files.h"
#include "archive_guards.h"
#include "lab/evaluation.h"
#include "pg_server.h"
#ifdef Q_OS_UNIX
#include "support/pipe_watchdog.h"
#endif

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <map>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

class TestArchiveStore : public QObject {
    Q_OBJECT
private slots:
    void locationFromEnvironmentSettingOrDataFolder();
    void roundTrip_data() { pg_server::addEngines(); }
    void roundTrip();
    void sameContentIsOneEntry_data() { pg_server::addEngines(); }
    void sameContentIsOneEntry();
    void validityIsJudgedWhenRecorded_data() { pg_server::addEngines(); }
    void validityIsJudgedWhenRecorded();
    void validityLimitsAreTheArchives_data() { pg_server::addEngines(); }
    void validityLimitsAreTheArchives();
    void versionsNeverDeleteAnEntry_data() { pg_server::addEngines(); }
    void versionsNeverDeleteAnEntry();
    void knownFileKeepsItsC2AndCorrectionsAreKept_data() { pg_server::addEngines(); }
    void knownFileKeepsItsC2AndCorrectionsAreKept();
    void queueIsKeyedByTheServersIdentity_data();
    void queueIsKeyedByTheServersIdentity();
    void datesOfAnOlderArchiveBecomeIso_data() { pg_server::addEngines(); }
    void datesOfAnOlderArchiveBecomeIso();
    void datesFilterAndSortAsDates();
    void tableKeepsEveryValue();
    void notATestFileIsRefused_data() { pg_server::addEngines(); }
    void notATestFileIsRefused();
    void quotesCannotChangeAQuery_data() { pg_server::addEngines(); }
    void quotesCannotChangeAQuery();
    void removeLeavesFilesAlone_data() { pg_server::addEngines(); }
    void removeLeavesFilesAlone();
    void changeLogKeepsEveryChange_data() { pg_server::addEngines(); }
    void changeLogKeepsEveryChange();
    void upgradeCopiesCorrectionsIntoTheLog_data() { pg_server::addEngines(); }
    void upgradeCopiesCorrectionsIntoTheLog();
    void evaluationsAreKeptAsSaved_data() { pg_server::addEngines(); }
    void evaluationsAreKeptAsSaved();
    void evaluationsRefuseWhatTheArchiveNoLongerHolds_data() { pg_server::addEngines(); }
    void evaluationsRefuseWhatTheArchiveNoLongerHolds();
    void upgradeAddsEvaluationsAndKeepsEverything_data() { pg_server::addEngines(); }
    void upgradeAddsEvaluationsAndKeepsEverything();
    void upgradesFirstVersion();
    void specimenDataAndCurvesAreKept_data() { pg_server::addEngines(); }
    void specimenDataAndCurvesAreKept();
    void storedCurvesAreCompact();
    void upgradeCompactsEveryCurve_data() { pg_server::addEngines(); }
    void upgradeCompactsEveryCurve();
    void upgradeToSpecimenDataLosesNothing_data() { pg_server::addEngines(); }
    void upgradeToSpecimenDataLosesNothing();
    void changesOnlyTheProgramsWay_data();
    void changesOnlyTheProgramsWay();
    void reviewAndApprovalByOthers_data() { pg_server::addEngines(); }
    void reviewAndApprovalByOthers();
    void upgradeAddsTheGuards_data() { pg_server::addEngines(); }
    void upgradeAddsTheGuards();
    void unusableFiles_data();
    void unusableFiles();
    void lockedByAnotherWriter();
    void readOnlyFileStillReads();
    void truncatedArchiveFailsCleanly();
    void calibrationRegisterIsAppendOnly_data() { pg_server::addEngines(); }
    void calibrationRegisterIsAppendOnly();
    void entriesKeepTheCalibrationAtTheirTest_data() { pg_server::addEngines(); }
    void entriesKeepTheCalibrationAtTheirTest();
    void upgradeAddsTheCalibrationRegister_data() { pg_server::addEngines(); }
    void upgradeAddsTheCalibrationRegister();
    void recorderSaysOnceAndRecovers_data();
    void recorderSaysOnceAndRecovers();

private:
    QTemporaryDir m_dir;
    QHash<QString, std::pair<QString, guards::Archive>> m_guarded; // per engine: the location and its ids
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // An empty archive for the case's engine: a file in the temporary folder, or a new database on the server.
    QString archive(const QString &name) const
    {
        QFETCH(QString, engine);
        return engine == QLatin1String("postgresql") ? pg_server::freshDatabase(name.toLower())
                                                      : path(name + QStringLiteral(".sqlite"));
    }
};

namespace {

using pg_server::RawConnection;

// The statements that take an archive back from version 6 to 5: no specimen data, no stored curves.
QStringList undoSpecimenData()
{
    QStringList undo = {QStringLiteral("DROP TABLE specimen_curves"), QStringLiteral("DROP INDEX tests_mixture_type")};
    for (SpecimenField f : kSpecimenFields)
        undo << QStringLiteral("ALTER TABLE tests DROP COLUMN %1").arg(specimenFieldName(f));
    return undo;
}

std::vector<SpecimenRow> allRows(ArchiveStore &store)
{
    QString error;
    auto rows = store.specimens(&error);
    if (!rows)
        qFatal("specimens: %s", qPrintable(error));
    return *rows;
}

// Three parallel specimens of one test (1000, 1100, 1200 次/mm), recorded with C2 = 1.0; their rows.
std::vector<SpecimenRow> threeSpecimens(ArchiveStore &store, const QString &folder)
{
    QString error;
    for (int i = 0; i < 3; ++i) {
        fixture::Specimen s;
        s.specimenNumber = QStringLiteral("A-0%1").arg(i + 1);
        s.ds = float(1000 + 100 * i);
        if (!store.recordTestFile(fixture::write(folder, QStringLiteral("%1.txt").arg(i), fixture::consistent(s)), 1.0f,
                                  EntryOrigin::Save, &error))
            qFatal("record: %s", qPrintable(error));
    }
    return allRows(store);
}

// A calibration record as the register window or the command line would add it.
calibration::Record calibrationRecord(calibration::Sensor sensor, const QString &certificate, const QString &from,
                                      const QString &until, const QByteArray &table = QByteArray(64, 'a'))
{
    calibration::Record r;
    r.sensor = sensor;
    r.certificate = certificate;
    r.calibratedOn = calibration::dateNamed(from);
    r.validUntil = calibration::dateNamed(until);
    r.by = QStringLiteral("省计量院");
    r.tableSha256 = calibration::isDisplacement(sensor) ? table : QByteArray();
    r.reason = QStringLiteral("年度标定");
    return r;
}

} // namespace

void TestArchiveStore::locationFromEnvironmentSettingOrDataFolder()
{
    qunsetenv("RUTLAB_ARCHIVE");
    QCOMPARE(archiveLocation(QStringLiteral("/data/lab.sqlite")), QStringLiteral("/data/lab.sqlite"));
    QVERIFY(archiveLocation().endsWith(QStringLiteral("/archive.sqlite")));
    QVERIFY(archiveLocation(QStringLiteral("  ")).endsWith(QStringLiteral("/archive.sqlite")));
    qputenv("RUTLAB_ARCHIVE", "/elsewhere/a.sqlite");
    QCOMPARE(archiveLocation(QStringLiteral("/data/lab.sqlite")), QStringLiteral("/elsewhere/a.sqlite"));
    qunsetenv("RUTLAB_ARCHIVE");
}

void TestArchiveStore::roundTrip()
{
    fixture::Specimen two;
    two.testNumber = QStringLiteral("T-02");
    two.d1 = 1.234f;
    two.d2 = 3.134f;
    two.ds = 331.579f;
    two.ds2 = 525;
    fixture::Specimen flat;
    flat.testNumber = QStringLiteral("T-03");
    flat.d2 = flat.d1;
    flat.ds = 0;
    const QString fileTwo = fixture::write(path("rt"), QStringLiteral("two.txt"), two);
    const QString fileFlat = fixture::write(path("rt"), QStringLiteral("flat.txt"), flat);
    const QString db = archive(QStringLiteral("roundtrip"));
    {
        ArchiveStore store;
        QString error;
        QVERIFY2(store.open(db, &error), qPrintable(error));
        QCOMPARE(store.schemaVersion(), ArchiveStore::kSchemaVersion);
        bool added = false;
        QVERIFY2(store.recordTestFile(fileTwo, 0.8f, EntryOrigin::Save, &error, &added), qPrintable(error));
        QVERIFY(added);
        QVERIFY2(store.recordTestFile(fileFlat, 1.0f, EntryOrigin::Open, &error, &added), qPrintable(error));
    }
    ArchiveStore store; // a new connection: everything came from the file
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    const std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.size(), size_t(3));

    const SpecimenRow &c1 = rows[0];
    QCOMPARE(c1.path, QFileInfo(fileTwo).absoluteFilePath());
    QCOMPARE(c1.project, two.project);
    QCOMPARE(c1.testNumber, QStringLiteral("T-02"));
    QCOMPARE(c1.specimenNumber, two.specimenNumber);
    QCOMPARE(c1.testDate, two.date);
    QCOMPARE(c1.specimenSize, two.size);
    QCOMPARE(c1.temperature, 60.0);
    QCOMPARE(c1.workingMinutes, 60.0);
    QCOMPARE(c1.c2, double(0.8f));
    QCOMPARE(c1.channel, 1);
    QCOMPARE(float(c1.d1), 1.234f);
    QCOMPARE(float(c1.d2), 3.134f);
    QCOMPARE(float(c1.storedDs), 331.579f);
    // As the report prints it: 331.579 x 1.0 x 0.8, three decimals.
    QVERIFY(c1.reportedDs.has_value());
    QCOMPARE(float(*c1.reportedDs), 265.263f);
    QCOMPARE(float(c1.finalDepth), 3.134f + 0.25f);

    const SpecimenRow &c2 = rows[1];
    QCOMPARE(c2.testId, c1.testId);
    QCOMPARE(c2.channel, 2);
    QCOMPARE(float(c2.storedDs), 525.0f);
    QCOMPARE(float(*c2.reportedDs), 420.0f);
    QCOMPARE(float(c2.finalDepth), 3.134f + 0.35f);

    // One channel in the file: one specimen; a flat curve: no dynamic stability to report.
    const SpecimenRow &f = rows[2];
    QCOMPARE(f.testNumber, QStringLiteral("T-03"));
    QCOMPARE(f.channel, 1);
    QCOMPARE(f.storedDs, 0.0);
    QVERIFY(!f.reportedDs.has_value());

    RawConnection raw(db);
    QCOMPARE(raw.value(QStringLiteral("SELECT sha256 FROM tests WHERE test_number = 'T-02'")).toString(),
             QString::fromLatin1(QCryptographicHash::hash(fixture::readAll(fileTwo), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(raw.value(QStringLiteral("SELECT origin FROM tests WHERE test_number = 'T-03'")).toString(), QStringLiteral("open"));
}

// Each test is judged from its own samples when it is recorded, kept with the entry and shown as kept:
// a whole test is 有效, one stopped at 50 of its 60 minutes 无效 with the reason, and an evaluation refuses it.
void TestArchiveStore::validityIsJudgedWhenRecorded()
{
    fixture::Specimen whole;
    whole.specimenNumber = QStringLiteral("V-1");
    const QString wholeFile = fixture::write(path("validity"), QStringLiteral("whole.txt"), whole);
    fixture::Specimen stopped = whole;
    stopped.specimenNumber = QStringLiteral("V-2");
    RutRecord cut = fixture::record(stopped);
    for (int i = 0; i < stopped.rows; ++i)
        cut.samples[size_t(i)][5] *= 50.0f / 60.0f; // the same rows, the last at 50 minutes
    QString error;
    const QString stoppedFile = path("validity/stopped.txt");
    QVERIFY2(saveDataFile(stoppedFile, cut, false, &error), qPrintable(error));
    const QString db = archive(QStringLiteral("validity"));
    ArchiveStore store;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QVERIFY2(store.recordTestFile(wholeFile, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    QVERIFY2(store.recordTestFile(stoppedFile, 1.0f, EntryOrigin::Import, &error), qPrintable(error));
    const std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.size(), size_t(2));
    const SpecimenRow &v1 = rows[0].specimenNumber == QLatin1String("V-1") ? rows[0] : rows[1];
    const SpecimenRow &v2 = rows[0].specimenNumber == QLatin1String("V-1") ? rows[1] : rows[0];
    QCOMPARE(validityText(v1.validity), QStringLiteral("有效"));
    QCOMPARE(validityText(v2.validity), QStringLiteral("无效"));
    QVERIFY2(v2.validityReasons.startsWith(QStringLiteral("未达到工作时间（最后样本在 50.0 min，工作时间 60 min）")),
             qPrintable(v2.validityReasons));
    // The window's compact rows carry it as the rows do.
    const std::optional<SpecimenTable> table = store.specimenTable(&error);
    QVERIFY(table);
    QStringList kept;
    for (size_t i = 0; i < table->size(); ++i)
        kept << validityText(table->row(i).validity);
    kept.sort();
    QCOMPARE(kept, (QStringList{QStringLiteral("无效"), QStringLiteral("有效")}));
    // As judged it stays: no statement changes it afterwards (a lab PC's login has no right to either column).
    {
        RawConnection raw(db, QStringLiteral("validity-edit"));
        QVERIFY(!raw.exec(QStringLiteral("UPDATE tests SET validity = 'valid', validity_reasons = '' WHERE validity = 'invalid'")));
    }
    QCOMPARE(validityText(allRows(store)[rows[0].specimenNumber == QLatin1String("V-2") ? 0 : 1].validity), QStringLiteral("无效"));
    // An entry recorded before tests were judged says so.
    QCOMPARE(validityText(QString()), QStringLiteral("未核对"));
    // The evaluation refuses the invalid test, naming it.
    const std::vector<SpecimenRow> three = {v1, v2, v1};
    const evaluation::Check check = evaluation::check(evaluation::specimensOf(three));
    QVERIFY(check.refused());
    QVERIFY2(check.refusalText([](int i) { return QStringLiteral("第%1行").arg(i + 1); })
                 .contains(QStringLiteral("以下试件的试验无效（未在规定条件下完成），不能评定：\n第2行")),
             qPrintable(check.refusalText([](int i) { return QStringLiteral("第%1行").arg(i + 1); })));
}

// The limits a test is judged under are the archive's: the method's until the lab sets its own, each change
// logged first with its reason; a test judged before keeps its verdict; limits the program cannot read
// leave a new test unjudged rather than judged under limits nobody set.
void TestArchiveStore::validityLimitsAreTheArchives()
{
    // The chamber 0.7 °C off for one sample period: questionable under the method's 0.5 °C, valid under 0.8.
    auto warmFile = [this](const QString &number) {
        fixture::Specimen s;
        s.specimenNumber = number;
        RutRecord r = fixture::record(s);
        r.samples[5][2] = 60.7f;
        QString error;
        const QString file = path("limits/") + number + QStringLiteral(".txt");
        QDir().mkpath(path("limits"));
        if (!saveDataFile(file, r, false, &error))
            qFatal("%s", qPrintable(error));
        return file;
    };
    const QString db = archive(QStringLiteral("limits"));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QCOMPARE(store.validityThresholds(&error), std::optional<validity::Thresholds>(validity::Thresholds{}));
    auto judgedOf = [&](const QString &number) {
        for (const SpecimenRow &r : allRows(store))
            if (r.specimenNumber == number)
                return validityText(r.validity) + QStringLiteral("：") + r.validityReasons;
        return QString();
    };
    QVERIFY(store.recordTestFile(warmFile(QStringLiteral("L-1")), 1.0f, EntryOrigin::Save, &error));
    QVERIFY2(judgedOf(QStringLiteral("L-1")).startsWith(QStringLiteral("有疑问：试验温度超出 ±0.5 ℃")), qPrintable(judgedOf(QStringLiteral("L-1"))));

    validity::Thresholds lab;
    lab.narrowTolerance = 0.8;
    QVERIFY(!store.setValidityThresholds(lab, QStringLiteral(" "), &error));
    QCOMPARE(error, QStringLiteral("修改有效性限值需要填写原因。"));
    validity::Thresholds crossed = lab;
    crossed.narrowTolerance = 1.5;
    QVERIFY(!store.setValidityThresholds(crossed, QStringLiteral("试试"), &error));
    QVERIFY2(store.setValidityThresholds(lab, QStringLiteral("本室温控精度 ±0.8 ℃"), &error), qPrintable(error));
    QCOMPARE(store.validityThresholds(&error), std::optional<validity::Thresholds>(lab));
    const std::optional<std::vector<ChangeLogLine>> logged = store.settingsHistory(&error);
    QVERIFY(logged);
    QCOMPARE(logged->size(), size_t(1));
    QCOMPARE((QStringList{logged->at(0).action, logged->at(0).field, logged->at(0).oldValue, logged->at(0).newValue, logged->at(0).reason}),
             (QStringList{"setting", "narrow_tolerance", "0.5", "0.8", QStringLiteral("本室温控精度 ±0.8 ℃")}));

    QVERIFY(store.recordTestFile(warmFile(QStringLiteral("L-2")), 1.0f, EntryOrigin::Save, &error));
    QVERIFY2(judgedOf(QStringLiteral("L-2")).startsWith(QStringLiteral("有效")), qPrintable(judgedOf(QStringLiteral("L-2"))));
    QVERIFY(judgedOf(QStringLiteral("L-1")).startsWith(QStringLiteral("有疑问"))); // as judged when recorded

    // Only the program's way: a setting without its log line is refused; one logged by hand with a value the
    // program cannot read is taken by the archive, and the next test goes in unjudged.
    {
        RawConnection raw(db, QStringLiteral("limits-edit"));
        QVERIFY(!raw.exec(QStringLiteral("UPDATE archive_settings SET value = '2' WHERE name = 'narrow_tolerance'")));
        QVERIFY(!raw.exec(QStringLiteral("INSERT INTO archive_settings (name, value) VALUES ('jump_mm', '5')")));
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO change_log (test_id, changed_at, host, os_user, action, field, old_value, "
                                        "new_value, reason) VALUES (0, '2026-12-18T10:00:00Z', 'pc', 'x', 'setting', "
                                        "'jump_mm', '1', 'abc', 'by hand')")));
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO archive_settings (name, value) VALUES ('jump_mm', 'abc')")));
    }
    QVERIFY(!store.validityThresholds(&error));
    QVERIFY2(error.contains(QStringLiteral("jump_mm")), qPrintable(error));
    QVERIFY(store.recordTestFile(warmFile(QStringLiteral("L-3")), 1.0f, EntryOrigin::Save, &error));
    QCOMPARE(judgedOf(QStringLiteral("L-3")), QStringLiteral("未核对：试验记录库的有效性限值无法读取，未判定"));
    // Set again the program's way, the value that cannot be used is replaced and the others stay as set.
    QVERIFY(!store.setValidityLimits({{QStringLiteral("gap_periods"), QStringLiteral("4")}}, QStringLiteral("修正"), &error));
    QVERIFY2(error.contains(QStringLiteral("jump_mm")), qPrintable(error));
    QVERIFY2(store.setValidityLimits({{QStringLiteral("jump_mm"), QStringLiteral("1.5")}}, QStringLiteral("修正"), &error),
             qPrintable(error));
    validity::Thresholds repaired = lab;
    repaired.jumpMm = 1.5;
    QCOMPARE(store.validityThresholds(&error), std::optional<validity::Thresholds>(repaired));
    QCOMPARE(store.settingsHistory(&error)->back().oldValue, QStringLiteral("abc"));
}

void TestArchiveStore::sameContentIsOneEntry()
{
    const QString file = fixture::write(path("dup"), QStringLiteral("a.txt"), fixture::Specimen{});
    QFile::remove(path("dup/copy.txt")); // left by the other engine's row
    QVERIFY(QFile::copy(file, path("dup/copy.txt")));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(archive(QStringLiteral("dup")), &error), qPrintable(error));
    bool added = false;
    QVERIFY(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error, &added));
    QVERIFY(added);
    QVERIFY(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error, &added)); // saved again unchanged
    QVERIFY(!added);
    QVERIFY(store.recordTestFile(path("dup/copy.txt"), 1.0f, EntryOrigin::Open, &error, &added));
    QVERIFY(!added);
    QCOMPARE(store.entryCount(&error), 1);
    QCOMPARE(allRows(store).front().path, QFileInfo(file).absoluteFilePath());
}

namespace {

// Records the file as the PC named host would (the host name comes from the environment, as on a test bench).
bool recordOn(ArchiveStore &store, const QString &host, const QString &file, float c2, QString *error,
              const QString &recordedAt = QString())
{
    qputenv("RUTLAB_HOST_NAME", host.toUtf8());
    qputenv("RUTLAB_OS_USER", QByteArray("operator-") + host.toUtf8());
    const QByteArray bytes = fixture::readAll(file);
    TestEntry e = testEntryFromFile(file, bytes, *parseDataFile(bytes, nullptr), c2, EntryOrigin::Save, true);
    if (!recordedAt.isEmpty())
        e.recordedAt = recordedAt;
    qunsetenv("RUTLAB_HOST_NAME");
    qunsetenv("RUTLAB_OS_USER");
    int added = 0;
    return store.addEntries({e}, &added, error);
}

const SpecimenRow *rowOf(const std::vector<SpecimenRow> &rows, const QString &specimen)
{
    for (const SpecimenRow &r : rows)
        if (r.specimenNumber == specimen)
            return &r;
    return nullptr;
}

} // namespace

// Two PCs save 试验数据/1.txt with different tests: both stay. One PC overwrites its file: the old entry stays,
// marked as superseded; an entry that reaches the archive late (from a queue) lands in its place by time.
void TestArchiveStore::versionsNeverDeleteAnEntry()
{
    const QString db = archive(QStringLiteral("versions"));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    auto save = [&](const QString &specimen) {
        fixture::Specimen s;
        s.specimenNumber = specimen;
        return fixture::write(path("versions/试验数据"), QStringLiteral("1.txt"), s);
    };
    QVERIFY2(recordOn(store, QStringLiteral("pc-a"), save(QStringLiteral("A-1")), 1.0f, &error), qPrintable(error));
    QVERIFY2(recordOn(store, QStringLiteral("pc-b"), save(QStringLiteral("B-1")), 1.0f, &error), qPrintable(error));
    std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.size(), size_t(2));
    QVERIFY(!rowOf(rows, QStringLiteral("A-1"))->superseded && !rowOf(rows, QStringLiteral("B-1"))->superseded);
    QCOMPARE(rowOf(rows, QStringLiteral("A-1"))->host, QStringLiteral("pc-a"));
    QCOMPARE(rowOf(rows, QStringLiteral("A-1"))->osUser, QStringLiteral("operator-pc-a"));
    QCOMPARE(rowOf(rows, QStringLiteral("B-1"))->host, QStringLiteral("pc-b"));
    QCOMPARE(rowOf(rows, QStringLiteral("B-1"))->immersed, std::optional<bool>(true));

    // PC A overwrites its file: a new version; B's test is another PC's and stays current.
    QVERIFY(recordOn(store, QStringLiteral("pc-a"), save(QStringLiteral("A-2")), 1.0f, &error));
    // An older version from PC A's queue arrives after the newer one: kept, and superseded at once.
    QVERIFY(recordOn(store, QStringLiteral("pc-a"), save(QStringLiteral("A-0")), 1.0f, &error,
                     QStringLiteral("2000-01-01T00:00:00Z")));
    rows = allRows(store);
    QCOMPARE(rows.size(), size_t(4));
    QVERIFY(rowOf(rows, QStringLiteral("A-1"))->superseded);
    QVERIFY(rowOf(rows, QStringLiteral("A-0"))->superseded);
    QVERIFY(!rowOf(rows, QStringLiteral("A-2"))->superseded);
    QVERIFY(!rowOf(rows, QStringLiteral("B-1"))->superseded);
    // Saved again unchanged: still one entry, still current.
    QVERIFY(recordOn(store, QStringLiteral("pc-a"), save(QStringLiteral("A-2")), 1.0f, &error));
    QCOMPARE(store.entryCount(&error), 4);
    QVERIFY(!rowOf(allRows(store), QStringLiteral("A-2"))->superseded);
}

// A file already in the archive keeps the C2 it was recorded with, whatever an import says; a correction
// changes C2 and the reported DS and is kept with the value before, who and when.
void TestArchiveStore::knownFileKeepsItsC2AndCorrectionsAreKept()
{
    fixture::Specimen s;
    s.ds = 2350.746f;
    s.ds2 = 1000;
    const QString file = fixture::write(path("c2"), QStringLiteral("a.txt"), s);
    const QString db = archive(QStringLiteral("c2kept"));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QVERIFY(store.recordTestFile(file, 0.8f, EntryOrigin::Save, &error));
    bool added = true;
    QVERIFY(store.recordTestFile(file, 1.0f, EntryOrigin::Import, &error, &added));
    QVERIFY(!added);
    std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.front().c2, double(0.8f));
    QCOMPARE(float(*rows.front().reportedDs), 1880.597f);
    QVERIFY(rows.front().c2Correction.isEmpty());

    qputenv("RUTLAB_HOST_NAME", "lab-pc-3");
    qputenv("RUTLAB_OS_USER", "wang");
    const QString before = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    QVERIFY2(store.correctC2({rows.front().testId}, 1.0f, QStringLiteral("试件系数录错"), &error), qPrintable(error));
    QVERIFY(store.correctC2({rows.front().testId}, 1.0f, QStringLiteral("试件系数录错"), &error)); // already so: no second record
    qunsetenv("RUTLAB_HOST_NAME");
    qunsetenv("RUTLAB_OS_USER");
    rows = allRows(store);
    QCOMPARE(rows[0].c2, 1.0);
    QCOMPARE(float(*rows[0].reportedDs), 2350.746f);
    QCOMPARE(float(*rows[1].reportedDs), 1000.0f); // every channel of the entry
    QVERIFY2(rows[0].c2Correction.contains(QStringLiteral("wang@lab-pc-3")), qPrintable(rows[0].c2Correction));
    const auto history = store.c2History(rows.front().testId, &error);
    QVERIFY(history);
    QCOMPARE(history->size(), size_t(1));
    QCOMPARE(history->front().oldC2, double(0.8f));
    QCOMPARE(history->front().newC2, 1.0);
    QCOMPARE(history->front().by, QStringLiteral("wang@lab-pc-3"));
    QVERIFY(history->front().at >= before);
    QVERIFY(!store.correctC2({rows.front().testId + 100}, 0.8f, QStringLiteral("试件系数录错"), &error));
    QCOMPARE(store.c2History(rows.front().testId, &error)->size(), size_t(1)); // nothing of the refused one
}

void TestArchiveStore::queueIsKeyedByTheServersIdentity_data()
{
    QTest::addColumn<QString>("queuedFor");
    QTest::addColumn<QString>("askedBy");
    QTest::addColumn<bool>("same");
    QTest::newRow("options differ") << "postgresql://lab@db.example/rutlab?connect_timeout=3"
                                    << "postgresql://lab@db.example/rutlab" << true;
    QTest::newRow("default port written out, host in capitals")
        << "postgresql://lab@DB.example/rutlab?sslmode=require" << "postgres://lab@db.example:5432/rutlab" << true;
    QTest::newRow("another port") << "postgresql://lab@db.example:5433/rutlab" << "postgresql://lab@db.example/rutlab" << false;
    QTest::newRow("another database") << "postgresql://lab@db.example/other" << "postgresql://lab@db.example/rutlab" << false;
    QTest::newRow("another user") << "postgresql://qm@db.example/rutlab" << "postgresql://lab@db.example/rutlab" << false;
}

// Entries kept for a server are found, and marked sent, by whichever spelling of the same server asks.
void TestArchiveStore::queueIsKeyedByTheServersIdentity()
{
    QFETCH(QString, queuedFor);
    QFETCH(QString, askedBy);
    QFETCH(bool, same);
    QCOMPARE(archive_sql::archiveIdentity(queuedFor) == archive_sql::archiveIdentity(askedBy), same);
    const QString local = path(QStringLiteral("queue-%1.sqlite").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QFile::remove(local);
    const QString file = fixture::write(path("queue"), QStringLiteral("a.txt"), fixture::Specimen{});
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(local, &error), qPrintable(error));
    const QByteArray bytes = fixture::readAll(file);
    const TestEntry entry = testEntryFromFile(file, bytes, *parseDataFile(bytes, nullptr), 1.0f, EntryOrigin::Save);
    int added = 0;
    QVERIFY(store.addEntries({entry}, &added, &error, queuedFor));
    const auto waiting = store.unsentEntries(askedBy, &error);
    QVERIFY2(waiting, qPrintable(error));
    QCOMPARE(waiting->size(), size_t(same ? 1 : 0));
    // Marked sent by that server only: another server's mark (one that comes late, from a connection given
    // up on) leaves the entry waiting for the server it was kept for.
    QVERIFY2(store.markSent({entry}, askedBy, &error), qPrintable(error));
    QCOMPARE(store.unsentEntries(queuedFor, &error)->size(), size_t(same ? 0 : 1));
}

// An archive written before dates were ISO: its dates become ISO dates in the upgrade, on a file and on a server.
void TestArchiveStore::datesOfAnOlderArchiveBecomeIso()
{
    const QString db = archive(QStringLiteral("olddates"));
    QFETCH(QString, engine);
    const bool server = engine == QLatin1String("postgresql");
    {
        ArchiveStore store;
        QString error;
        QVERIFY2(store.open(db, &error), qPrintable(error));
        const char *dates[] = {"2025/10/1", "2025/9/28", "2019/1/15", "记录丢失"};
        for (int i = 0; i < 4; ++i) {
            fixture::Specimen s;
            s.testNumber = QStringLiteral("D-%1").arg(i);
            s.date = QString::fromUtf8(dates[i]);
            QVERIFY(store.recordTestFile(fixture::write(path("olddates-") + engine, QStringLiteral("%1.txt").arg(i), s), 1.0f,
                                         EntryOrigin::Import, &error));
        }
    }
    {
        // Back to the schema before: no PC, version or C2 history, dates as the files hold them.
        RawConnection raw(db);
        QStringList undo = guards::undo(raw);
        undo << QStringLiteral("DROP TABLE evaluation_specimens") << QStringLiteral("DROP TABLE evaluations");
        undo << undoSpecimenData();
        undo << QStringLiteral("DROP TABLE change_log") << QStringLiteral("ALTER TABLE tests DROP COLUMN removed_at")
             << QStringLiteral("DROP TABLE c2_corrections");
        for (const char *column : {"host", "os_user", "superseded_by", "immersed"})
            undo << QStringLiteral("ALTER TABLE tests DROP COLUMN %1").arg(QLatin1String(column));
        undo << QStringLiteral("UPDATE tests SET test_date = '2025/10/1' WHERE test_number = 'D-0'")
             << QStringLiteral("UPDATE tests SET test_date = '2025/9/28' WHERE test_number = 'D-1'")
             << QStringLiteral("UPDATE tests SET test_date = '2019/1/15' WHERE test_number = 'D-2'")
             << QStringLiteral("UPDATE schema_version SET version = 3");
        for (const QString &sql : undo)
            QVERIFY2(raw.exec(sql), qPrintable(sql));
        QCOMPARE(raw.value(QStringLiteral("SELECT test_date FROM tests WHERE test_number = 'D-1'")).toString(), QStringLiteral("2025/9/28"));
    }
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QCOMPARE(store.schemaVersion(), ArchiveStore::kSchemaVersion);
    const std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.size(), size_t(4));
    QCOMPARE(rows[0].testDate, QStringLiteral("2025-10-01"));
    QCOMPARE(rows[1].testDate, QStringLiteral("2025-09-28"));
    QCOMPARE(rows[2].testDate, QStringLiteral("2019-01-15"));
    QCOMPARE(rows[3].testDate, QStringLiteral("记录丢失")); // no date: kept as written
    QVERIFY(rows[0].host.isEmpty() && !rows[0].immersed && !rows[0].superseded);
    RawConnection raw(db, QStringLiteral("after"));
    QCOMPARE(raw.value(QStringLiteral("SELECT test_number FROM tests ORDER BY test_date LIMIT 1")).toString(), QStringLiteral("D-2"));
    Q_UNUSED(server);
}

// The window's table sorts dates as dates and a typed month finds that month only.
void TestArchiveStore::datesFilterAndSortAsDates()
{
    QCOMPARE(isoTestDate(QStringLiteral("2025/10/1")), QStringLiteral("2025-10-01"));
    QCOMPARE(isoTestDate(QStringLiteral("2025年9月28日")), QStringLiteral("2025-09-28"));
    QCOMPARE(isoTestDate(QStringLiteral("2025/2/30")), QStringLiteral("2025/2/30")); // no such day
    // A PC set to English or no language wrote its own short date; read, since a month name cannot be misread.
    QCOMPARE(isoTestDate(QStringLiteral("17 Dec 2026")), QStringLiteral("2026-12-17"));
    QCOMPARE(testDateText(QStringLiteral("17 Dec 2026")), testDateText(QStringLiteral("2026-12-17")));
    QVERIFY(!testDateText(QStringLiteral("2026-12-17")).contains(QStringLiteral("Dec")));
    QCOMPARE(testDateText(QStringLiteral("2025-10-01")), dateText(QDate(2025, 10, 1)));
    std::vector<SpecimenRow> rows(3);
    rows[0].testDate = QStringLiteral("2019-10-02");
    rows[1].testDate = QStringLiteral("2019-01-15");
    rows[2].testDate = QStringLiteral("2019-11-30");
    for (int i = 0; i < 3; ++i)
        rows[size_t(i)].testId = i + 1;
    auto matching = [&rows](const QString &filter) {
        QStringList found;
        for (const SpecimenRow &r : rows)
            if (matchesFilter(filterHaystack(r), filterWords(filter)))
                found << r.testDate;
        return found;
    };
    QCOMPARE(matching(QStringLiteral("2019/1")), QStringList{QStringLiteral("2019-01-15")});
    QCOMPARE(matching(QStringLiteral("2019/1/15")), QStringList{QStringLiteral("2019-01-15")});
    QCOMPARE(matching(QStringLiteral("2019-10")), QStringList{QStringLiteral("2019-10-02")});
    QCOMPARE(matching(QStringLiteral("2019")).size(), 3);
    QCOMPARE(matching(QStringLiteral("2019/")).size(), 3);
    QCOMPARE(matching(QStringLiteral("2019年1月")), QStringList{QStringLiteral("2019-01-15")});
    QCOMPARE(matching(QStringLiteral("2019-1-")), QStringList{QStringLiteral("2019-01-15")});
    // Typing on narrows only when the old words lie within the new ones: "2019-1" (January) on to "2019-11".
    QVERIFY(filterNarrows(filterWords(QStringLiteral("2019-")), filterWords(QStringLiteral("2019-1"))));
    QVERIFY(!filterNarrows(filterWords(QStringLiteral("2019-1")), filterWords(QStringLiteral("2019-11"))));
    QVERIFY(filterNarrows(filterWords(QStringLiteral("ac")), filterWords(QStringLiteral("ac-13 2019"))));
    QVERIFY(!filterNarrows(filterWords(QStringLiteral("ac-13 2019")), filterWords(QStringLiteral("ac-13"))));
    ArchiveModel model;
    model.setRows(rows);
    model.sort(ArchiveModel::Date, Qt::AscendingOrder);
    QCOMPARE(model.rowAt(0).testDate, QStringLiteral("2019-01-15"));
    QCOMPARE(model.rowAt(2).testDate, QStringLiteral("2019-11-30"));
}

// The window holds its rows packed (an entry once, its specimen results apart): every value of every row
// must come back as it went in, whatever the texts hold and whichever channel was read first.
void TestArchiveStore::tableKeepsEveryValue()
{
    SpecimenRow a;
    a.id = 11;
    a.testId = 7;
    a.testDate = QStringLiteral("2024-05-06");
    a.project = QStringLiteral("京沪高速（改扩建）第三标段 ") + QString(300, QChar(0x8def)); // beyond one length byte
    a.testNumber = QStringLiteral("T-1");
    a.specimenNumber = QString(); // empty stays empty
    a.specimenSize = QStringLiteral("300×300×50");
    a.channel = 1;
    a.temperature = 60.5;
    a.workingMinutes = 45;
    a.c2 = double(0.8f);
    a.d1 = 1.234;
    a.d2 = 1.5;
    a.storedDs = 2423.077;
    a.reportedDs = 1938.462;
    a.finalDepth = 1.6;
    a.path = QStringLiteral("C:/试验数据/1.txt");
    a.recordedAt = QStringLiteral("2024-05-06T08:00:00Z");
    a.host = QStringLiteral("LAB-PC1");
    a.osUser = QStringLiteral("张三");
    a.immersed = true;
    a.superseded = true;
    a.c2Correction = QStringLiteral("C2 由 1 更正为 0.8");
    SpecimenRow a2 = a;
    a2.id = 12;
    a2.channel = 2;
    a2.d1 = 2;
    a2.d2 = 2.25;
    a2.storedDs = 840;
    a2.reportedDs.reset();
    a2.finalDepth = -0.0;
    SpecimenRow b;
    b.id = 13;
    b.testId = 9;
    b.testDate = QStringLiteral("2019/1/5"); // a text that is no ISO date, as an old archive may hold
    b.immersed = false;
    SpecimenRow c = b;
    c.id = 14;
    c.testId = 10;
    c.immersed.reset();
    c.project = QString(QChar(0xd83d)) + QChar(0xde00); // a character beyond the BMP
    const std::vector<SpecimenRow> rows = {a, a2, b, c};
    const SpecimenTable table = SpecimenTable::fromRows(rows);
    QCOMPARE(table.entryCount(), size_t(3));
    QVERIFY(table.rows() == rows);
    QCOMPARE(table.temperature(0), 60.5);
    QCOMPARE(table.c2(0), double(0.8f));

    // A reader that delivers channel 2 before channel 1 still gives the rows in entry order.
    SpecimenTable shuffled;
    for (const SpecimenRow &r : {a, b, c})
        shuffled.addEntry(r);
    std::vector<SpecimenValues> values;
    for (const auto &[r, entry] : {std::pair{c, 2}, std::pair{a2, 0}, std::pair{b, 1}, std::pair{a, 0}})
        values.push_back({r.id, r.testId, entry, r.channel, r.d1, r.d2, r.storedDs, r.reportedDs, r.finalDepth});
    shuffled.setSpecimens(values);
    QVERIFY(shuffled.rows() == rows);

    // The window's model over the table: sorted by a text and by an entry's number, rows whole.
    ArchiveModel model;
    model.setRows(table);
    model.sort(ArchiveModel::Temperature, Qt::DescendingOrder);
    QVERIFY(model.rowAt(0) == a || model.rowAt(0) == a2);
    model.sort(ArchiveModel::Project, Qt::AscendingOrder);
    QVERIFY(model.rowAt(0) == b);
    model.setFilterText(QStringLiteral("京沪"));
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(model.listedRows() == (std::vector<SpecimenRow>{a, a2}));
}

void TestArchiveStore::notATestFileIsRefused()
{
    QFile other(path("notes.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("shopping list\r\n");
    other.close();
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(archive(QStringLiteral("refuse")), &error), qPrintable(error));
    QVERIFY(!store.recordTestFile(other.fileName(), 1.0f, EntryOrigin::Open, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!store.recordTestFile(path("missing.txt"), 1.0f, EntryOrigin::Open, &error));
    QVERIFY2(error.contains(QStringLiteral("无法读取")), qPrintable(error));
    // A saved file replaced by a device or a pipe before it is recorded: refused, never read without end or
    // waited on.
#ifdef Q_OS_UNIX
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString zero = m_dir.filePath(QStringLiteral("zero-%1.txt").arg(tag));
    const QString pipe = m_dir.filePath(QStringLiteral("pipe-%1.txt").arg(tag));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero));
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    {
        PipeWatchdog watchdog({pipe});
        QVERIFY(!store.recordTestFile(zero, 1.0f, EntryOrigin::Save, &error));
        QVERIFY(!store.recordTestFile(pipe, 1.0f, EntryOrigin::Save, &error));
        QVERIFY2(!watchdog.released(), "recording waited on a pipe");
    }
#endif
    QCOMPARE(store.entryCount(&error), 0);
}

void TestArchiveStore::quotesCannotChangeAQuery()
{
    fixture::Specimen s;
    s.project = QStringLiteral("x'); DROP TABLE tests; --");
    s.testNumber = QStringLiteral("' OR '1'='1");
    s.specimenNumber = QStringLiteral("A\\'01");
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("it's `quoted`; DELETE.txt"); // Windows takes no " in a file name
#else
    const QString name = QStringLiteral("it's \"quoted\"; DELETE.txt");
#endif
    const QString file = fixture::write(path("quotes"), name, s);
    fixture::Specimen plain;
    plain.testNumber = QStringLiteral("T-99");
    const QString other = fixture::write(path("quotes"), QStringLiteral("plain.txt"), plain);
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(archive(QStringLiteral("quotes")), &error), qPrintable(error));
    QVERIFY2(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    QVERIFY2(store.recordTestFile(other, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    QCOMPARE(store.entryCount(&error), 2);
    const std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows[0].project, s.project);
    QCOMPARE(rows[0].testNumber, s.testNumber);
    QCOMPARE(rows[0].specimenNumber, s.specimenNumber);
    QCOMPARE(rows[0].path, QFileInfo(file).absoluteFilePath());
    // Removing the quoted entry removes that one only.
    QVERIFY(store.removeTests({rows[0].testId}, QStringLiteral("x'); DROP TABLE change_log; --"), &error));
    QCOMPARE(store.entryCount(&error), 1);
    QCOMPARE(store.history(rows[0].testId, &error)->back().reason, QStringLiteral("x'); DROP TABLE change_log; --"));
    QCOMPARE(allRows(store).front().testNumber, QStringLiteral("T-99"));
}

void TestArchiveStore::removeLeavesFilesAlone()
{
    fixture::Specimen s;
    s.ds2 = 800;
    const QString file = fixture::write(path("remove"), QStringLiteral("a.txt"), s);
    const QByteArray before = fixture::readAll(file);
    const QString db = archive(QStringLiteral("remove"));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QVERIFY(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error));
    QCOMPARE(allRows(store).size(), size_t(2));
    QVERIFY(store.removeTests({allRows(store).front().testId}, QStringLiteral("录入错误"), &error));
    QCOMPARE(allRows(store).size(), size_t(0));
    QCOMPARE(fixture::readAll(file), before);
    // Hidden, not deleted: the results stay in the archive for the record.
    RawConnection raw(db);
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM specimens")).toInt(), 2);
    QVERIFY(!raw.value(QStringLiteral("SELECT removed_at FROM tests")).isNull());
}

// Every correction and removal is a line of the change log with who, where, when, the values and the
// reason; a removal hides the entry from every reader and needs a reason; the log takes no edits.
void TestArchiveStore::changeLogKeepsEveryChange()
{
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("changelog"));
    fixture::Specimen a, b;
    a.testNumber = QStringLiteral("T-1");
    b.testNumber = QStringLiteral("T-2");
    const QString fileA = fixture::write(path("changelog-") + engine, QStringLiteral("a.txt"), a);
    const QString fileB = fixture::write(path("changelog-") + engine, QStringLiteral("b.txt"), b);
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QVERIFY(store.recordTestFile(fileA, 0.8f, EntryOrigin::Save, &error));
    QVERIFY(store.recordTestFile(fileB, 1.0f, EntryOrigin::Save, &error));
    const std::vector<SpecimenRow> rows = allRows(store);
    const qint64 testA = rows.front().testId;
    // The entry's first line is its recording, with how it came, by whom and when.
    const auto recorded = store.history(testA, &error);
    QCOMPARE(recorded->size(), size_t(1));
    const ChangeLogLine &first = recorded->front();
    QCOMPARE(first.action, QStringLiteral("record"));
    QCOMPARE(first.field, QStringLiteral("origin"));
    QCOMPARE(first.newValue, QStringLiteral("save"));
    QCOMPARE(first.host, rows.front().host);
    QCOMPARE(first.user, rows.front().osUser);
    QCOMPARE(first.when, rows.front().recordedAt);
    QVERIFY2(changeLogText(first).endsWith(QStringLiteral("记入试验记录（保存）")), qPrintable(changeLogText(first)));

    qputenv("RUTLAB_HOST_NAME", "lab-pc-3");
    qputenv("RUTLAB_OS_USER", "wang");
    const QString before = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    for (const QString &empty : {QString(), QStringLiteral("  ")}) {
        QVERIFY(!store.correctC2({testA}, 1.0f, empty, &error));
        QCOMPARE(error, QStringLiteral("更正C2需要填写原因。"));
    }
    QCOMPARE(allRows(store).front().c2, double(0.8f)); // nothing changed by a refused correction
    QVERIFY2(store.correctC2({testA}, 1.0f, QStringLiteral("试件为室内成型"), &error), qPrintable(error));
    for (const QString &empty : {QString(), QStringLiteral("  ")}) {
        QVERIFY(!store.removeTests({testA}, empty, &error));
        QCOMPARE(error, QStringLiteral("删除试验记录需要填写原因。"));
    }
    QCOMPARE(store.entryCount(&error), 2); // nothing hidden by a refused removal
    QVERIFY2(store.removeTests({testA}, QStringLiteral("重复试验"), &error), qPrintable(error));
    QVERIFY(store.removeTests({testA}, QStringLiteral("again"), &error)); // hidden already: no second line
    qunsetenv("RUTLAB_HOST_NAME");
    qunsetenv("RUTLAB_OS_USER");

    const auto lines = store.history(testA, &error);
    QVERIFY2(lines, qPrintable(error));
    QCOMPARE(lines->size(), size_t(3));
    const ChangeLogLine &c2 = (*lines)[1], &removal = (*lines)[2];
    QCOMPARE(c2.action, QStringLiteral("correct"));
    QCOMPARE(c2.field, QStringLiteral("c2"));
    QCOMPARE(c2.oldValue, QStringLiteral("0.8"));
    QCOMPARE(c2.newValue, QStringLiteral("1"));
    QCOMPARE(c2.reason, QStringLiteral("试件为室内成型"));
    QCOMPARE(removal.action, QStringLiteral("remove"));
    QCOMPARE(removal.reason, QStringLiteral("重复试验"));
    for (const ChangeLogLine &line : {c2, removal}) {
        QCOMPARE(line.host, QStringLiteral("lab-pc-3"));
        QCOMPARE(line.user, QStringLiteral("wang"));
        QVERIFY(line.when >= before && line.when.endsWith(QLatin1Char('Z')));
    }
    QVERIFY(changeLogText(removal).contains(QStringLiteral("wang@lab-pc-3  删除（隐藏）  原因：重复试验")));

    // Hidden from every reader: the list, an evaluation by id, the count.
    QCOMPARE(allRows(store).size(), size_t(1));
    QCOMPARE(allRows(store).front().testNumber, QStringLiteral("T-2"));
    QCOMPARE(store.entryCount(&error), 1);
    QVERIFY(!store.specimensById({rows.front().id}, &error));
    QVERIFY2(error.contains(QStringLiteral("已删除")), qPrintable(error));
    // The same file recorded again is known and stays hidden; its log is untouched.
    bool added = true;
    QVERIFY(store.recordTestFile(fileA, 1.0f, EntryOrigin::Import, &error, &added));
    QVERIFY(!added);
    QVERIFY(store.knownHashes(&error)->size() == 2);
    QCOMPARE(allRows(store).size(), size_t(1));
    QCOMPARE(store.history(testA, &error)->size(), size_t(3));
    QCOMPARE(*store.testOfSpecimen(rows.front().id, &error), testA);
    // A new file imported: one line, its origin the import.
    fixture::Specimen c;
    c.testNumber = QStringLiteral("T-3");
    QVERIFY(store.recordTestFile(fixture::write(path("changelog-") + engine, QStringLiteral("c.txt"), c), 1.0f,
                                 EntryOrigin::Import, &error, &added));
    QVERIFY(added);
    const auto imported = store.history(allRows(store).back().testId, &error);
    QCOMPARE(imported->size(), size_t(1));
    QCOMPARE(imported->front().action, QStringLiteral("record"));
    QCOMPARE(imported->front().newValue, QStringLiteral("import"));
    QVERIFY(!store.testOfSpecimen(rows.back().id + 100, &error));

    if (engine == QLatin1String("sqlite")) { // a server guards the log by its grants (TestArchiveServer)
        RawConnection raw(db);
        QVERIFY(!raw.exec(QStringLiteral("UPDATE change_log SET reason = 'edited'")));
        QVERIFY(!raw.exec(QStringLiteral("DELETE FROM change_log")));
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM change_log")).toInt(), 5);
    }
}

// An archive of the schema before the change log: its corrections of C2 come into the log with their
// user, PC and time, and nothing else changes.
void TestArchiveStore::upgradeCopiesCorrectionsIntoTheLog()
{
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("upgradelog"));
    std::vector<SpecimenRow> before;
    qint64 corrected = 0;
    {
        ArchiveStore store;
        QString error;
        QVERIFY2(store.open(db, &error), qPrintable(error));
        for (int i = 0; i < 3; ++i) {
            fixture::Specimen s;
            s.testNumber = QStringLiteral("U-%1").arg(i);
            QVERIFY(store.recordTestFile(fixture::write(path("upgradelog-") + engine, QStringLiteral("%1.txt").arg(i), s),
                                         0.8f, EntryOrigin::Import, &error));
        }
        before = allRows(store);
        corrected = before[2].testId;
    }
    {
        // Back to version 4, with two corrections written as that version wrote them.
        RawConnection raw(db);
        QStringList undo = guards::undo(raw);
        undo << QStringLiteral("DROP TABLE evaluation_specimens") << QStringLiteral("DROP TABLE evaluations");
        undo << undoSpecimenData();
        undo << QStringList{
            QStringLiteral("DROP TABLE change_log"),
            QStringLiteral("ALTER TABLE tests DROP COLUMN removed_at"),
            QStringLiteral("UPDATE tests SET c2 = 1 WHERE id = %1").arg(corrected),
            QStringLiteral("INSERT INTO c2_corrections (test_id, old_c2, new_c2, corrected_by, corrected_at) "
                           "VALUES (%1, 0.8, 1, 'li@lab-pc-1', '2026-03-01T08:00:00Z')").arg(corrected),
            QStringLiteral("INSERT INTO c2_corrections (test_id, old_c2, new_c2, corrected_by, corrected_at) "
                           "VALUES (%1, 1, 0.8, 'zhang@qm@office', '2026-03-02T09:30:00Z')").arg(corrected),
            QStringLiteral("UPDATE schema_version SET version = 4"),
        };
        for (const QString &sql : undo)
            QVERIFY2(raw.exec(sql), qPrintable(sql));
    }
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QCOMPARE(store.schemaVersion(), ArchiveStore::kSchemaVersion);
    const std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.size(), before.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const SpecimenRow &r = rows[i], &b = before[i];
        QCOMPARE(r.id, b.id);
        QCOMPARE(r.testId, b.testId);
        QCOMPARE(r.testNumber, b.testNumber);
        QCOMPARE(r.path, b.path);
        QCOMPARE(r.recordedAt, b.recordedAt);
        QCOMPARE(r.host, b.host);
        QCOMPARE(r.storedDs, b.storedDs);
        QCOMPARE(r.c2, r.testId == corrected ? 1.0 : b.c2);
    }
    QCOMPARE(store.c2History(corrected, &error)->size(), size_t(2)); // the old table stays readable
    const auto lines = store.history(corrected, &error);
    QVERIFY2(lines, qPrintable(error));
    QCOMPARE(lines->size(), size_t(2));
    QCOMPARE((*lines)[0].user, QStringLiteral("li"));
    QCOMPARE((*lines)[0].host, QStringLiteral("lab-pc-1"));
    QCOMPARE((*lines)[0].when, QStringLiteral("2026-03-01T08:00:00Z"));
    QCOMPARE((*lines)[0].oldValue, QStringLiteral("0.8"));
    QCOMPARE((*lines)[0].newValue, QStringLiteral("1"));
    QCOMPARE((*lines)[1].user, QStringLiteral("zhang@qm")); // a user name with @: the PC follows the last one
    QCOMPARE((*lines)[1].host, QStringLiteral("office"));
    QCOMPARE((*lines)[1].action, QStringLiteral("correct"));
    QCOMPARE(store.history(rows.front().testId, &error)->size(), size_t(0));
    // The upgraded archive takes new lines after the copied ones.
    QVERIFY(store.removeTests({corrected}, QStringLiteral("复核"), &error));
    QCOMPARE(store.history(corrected, &error)->size(), size_t(3));
    QCOMPARE(allRows(store).size(), size_t(2));
}

// A saved evaluation comes back as it was saved, numbered by the database, whatever is corrected later; it
// is noted in its entries' change log; its specimens cannot be removed until it is removed, with a reason.
void TestArchiveStore::evaluationsAreKeptAsSaved()
{
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("evaluations"));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    const std::vector<SpecimenRow> rows = threeSpecimens(store, path("evaluations-") + engine);
    ReportHeader header;
    header.headerLabel(4) = QStringLiteral("试验人");
    header.headerValue(4) = QStringLiteral("张三");
    qputenv("RUTLAB_HOST_NAME", "lab-pc-3");
    qputenv("RUTLAB_OS_USER", "wang");
    const auto first = store.saveEvaluation(rows, header, QStringLiteral("2026/12/15"), 2800.0, &error);
    QVERIFY2(first, qPrintable(error));
    const auto second = store.saveEvaluation(rows, ReportHeader{}, QStringLiteral("2026/12/16"), std::nullopt, &error);
    QVERIFY2(second, qPrintable(error));
    const QString year = QString::number(QDate::currentDate().year());
    QVERIFY2(first->number.startsWith(QStringLiteral("PJ-%1-").arg(year)), qPrintable(first->number));
    QCOMPARE(first->number.size(), 12);
    QVERIFY(first->number != second->number);

    // A later correction changes the archive, not what was saved.
    QVERIFY(store.correctC2({rows[0].testId}, 0.8f, QStringLiteral("试件系数录错"), &error));
    const auto saved = store.evaluations(&error);
    QVERIFY2(saved, qPrintable(error));
    QCOMPARE(saved->size(), size_t(2));
    const SavedEvaluation &e = saved->front();
    QCOMPARE(e.number, first->number);
    QCOMPARE(e.host, QStringLiteral("lab-pc-3"));
    QCOMPARE(e.user, QStringLiteral("wang"));
    QCOMPARE(e.reportDate, QStringLiteral("2026/12/15"));
    QCOMPARE(e.requirement, std::optional<double>(2800));
    QCOMPARE(saved->back().requirement, std::optional<double>());
    // The requirement's line as the report printed it, kept for the reprint.
    QVERIFY2(e.requirementText.startsWith(QStringLiteral("不符合")), qPrintable(e.requirementText));
    QCOMPARE(e.requirementText, first->requirementText);
    QVERIFY(saved->back().requirementText.isEmpty());
    QCOMPARE(e.header, header);
    QCOMPARE(e.result.verdict, evaluation::Verdict::Result);
    QCOMPARE(evaluation::meanText(e.result), QStringLiteral("1100.0"));
    QCOMPARE(evaluation::cvText(e.result), QStringLiteral("9.1%"));
    QCOMPARE(evaluation::verdictText(e.result), evaluation::verdictText(first->result));
    QCOMPARE(e.specimens.size(), size_t(3));
    for (size_t i = 0; i < 3; ++i) {
        QCOMPARE(e.specimens[i].id, rows[i].id);
        QCOMPARE(e.specimens[i].specimenNumber, rows[i].specimenNumber);
        QCOMPARE(e.specimens[i].c2, 1.0);
        QCOMPARE(e.specimens[i].reportedDs, rows[i].reportedDs);
        QCOMPARE(e.specimens[i].d1, rows[i].d1);
        QCOMPARE(e.specimens[i].finalDepth, rows[i].finalDepth);
        QCOMPARE(e.specimens[i].specimenSize, rows[i].specimenSize);
    }
    QCOMPARE(*allRows(store)[0].reportedDs, 800.0);

    // In use: its entries cannot be removed, and the message names every evaluation in the way.
    QVERIFY(!store.removeTests({rows[2].testId, rows[1].testId}, QStringLiteral("重复"), &error));
    QVERIFY2(error.contains(first->number) && error.contains(second->number), qPrintable(error));
    QCOMPARE(store.entryCount(&error), 3);
    QVERIFY(!store.removeEvaluation(first->id, QStringLiteral(" "), &error));
    QCOMPARE(error, QStringLiteral("删除评定需要填写原因。"));
    QVERIFY2(store.removeEvaluation(first->id, QStringLiteral("录入错误"), &error), qPrintable(error));
    QVERIFY(store.removeEvaluation(first->id, QStringLiteral("again"), &error)); // one removal, one line
    QCOMPARE(store.evaluations(&error)->size(), size_t(1));
    QVERIFY(!store.removeTests({rows[1].testId}, QStringLiteral("重复"), &error));
    QVERIFY2(error.contains(second->number) && !error.contains(first->number), qPrintable(error));
    QVERIFY2(store.removeEvaluation(second->id, QStringLiteral("重新评定"), &error), qPrintable(error));
    QVERIFY2(store.removeTests({rows[1].testId}, QStringLiteral("重复"), &error), qPrintable(error));
    qunsetenv("RUTLAB_HOST_NAME");
    qunsetenv("RUTLAB_OS_USER");

    const auto lines = store.history(rows[1].testId, &error);
    QVERIFY2(lines, qPrintable(error));
    QStringList actions;
    for (const ChangeLogLine &l : *lines)
        actions << l.action + QLatin1Char(' ') + l.oldValue + QLatin1Char(' ') + l.newValue + QLatin1Char(' ') + l.reason;
    QCOMPARE(actions, (QStringList{QStringLiteral("record  save "), QStringLiteral("evaluate  %1 ").arg(first->number),
                                   QStringLiteral("evaluate  %1 ").arg(second->number),
                                   QStringLiteral("remove_evaluation %1  录入错误").arg(first->number),
                                   QStringLiteral("remove_evaluation %1  重新评定").arg(second->number),
                                   QStringLiteral("remove   重复")}));
    QVERIFY(changeLogText((*lines)[1]).contains(QStringLiteral("wang@lab-pc-3  保存评定：") + first->number));
    QVERIFY(changeLogText((*lines)[3]).contains(QStringLiteral("删除评定：%1  原因：录入错误").arg(first->number)));
    if (engine == QLatin1String("sqlite")) {
        RawConnection raw(db);
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM evaluation_specimens")).toInt(), 6);
        QCOMPARE(raw.value(QStringLiteral("SELECT removed_reason FROM evaluations WHERE id = %1").arg(first->id)).toString(),
                 QStringLiteral("录入错误"));
        // A file keeps what a saved evaluation printed as it was (a server by its grants, TestArchiveServer).
        for (const char *edit : {"UPDATE evaluations SET mean = 1", "UPDATE evaluations SET number = 'PJ-1'",
                                 "DELETE FROM evaluations", "UPDATE evaluation_specimens SET reported_ds = 1",
                                 "DELETE FROM evaluation_specimens"})
            QVERIFY2(!raw.exec(QLatin1String(edit)), edit);
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM evaluation_specimens WHERE reported_ds = 1")).toInt(), 0);
    }
}

// Nothing is saved that the archive no longer holds as shown: a specimen removed or corrected by another PC
// since the rows were read, an evaluation the rules refuse, or too few specimens.
void TestArchiveStore::evaluationsRefuseWhatTheArchiveNoLongerHolds()
{
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("evalrefused"));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    std::vector<SpecimenRow> rows = threeSpecimens(store, path("evalrefused-") + engine);

    QVERIFY(!store.saveEvaluation({rows[0], rows[1]}, {}, QStringLiteral("d"), std::nullopt, &error));
    QCOMPARE(error, evaluation::tooFewMessage());
    std::vector<SpecimenRow> hotter = rows;
    hotter[2].temperature = 70;
    QVERIFY(!store.saveEvaluation(hotter, {}, QStringLiteral("d"), std::nullopt, &error));
    QVERIFY2(error.contains(QStringLiteral("试验条件不同")), qPrintable(error));

    QVERIFY(store.correctC2({rows[1].testId}, 0.8f, QStringLiteral("试件系数录错"), &error));
    QVERIFY(!store.saveEvaluation(rows, {}, QStringLiteral("d"), std::nullopt, &error));
    QVERIFY2(error.contains(QStringLiteral("已更改")), qPrintable(error));
    QVERIFY(store.correctC2({rows[1].testId}, 1.0f, QStringLiteral("试件系数录错"), &error));
    QVERIFY(store.removeTests({rows[2].testId}, QStringLiteral("重复"), &error));
    QVERIFY(!store.saveEvaluation(rows, {}, QStringLiteral("d"), std::nullopt, &error));
    QVERIFY2(error.contains(QStringLiteral("已删除")), qPrintable(error));
    QCOMPARE(store.evaluations(&error)->size(), size_t(0));
    QCOMPARE(store.history(rows[0].testId, &error)->size(), size_t(1)); // its recording only
}

// An archive of the version before saved evaluations, with entries, corrections and a removal, comes up to
// date with nothing lost, and then takes evaluations.
void TestArchiveStore::upgradeAddsEvaluationsAndKeepsEverything()
{
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("upgradeevals"));
    std::vector<SpecimenRow> before;
    std::vector<ChangeLogLine> logBefore;
    qint64 removedTest = 0;
    {
        ArchiveStore store;
        QString error;
        QVERIFY2(store.open(db, &error), qPrintable(error));
        before = threeSpecimens(store, path("upgradeevals-") + engine);
        fixture::Specimen extra;
        extra.testNumber = QStringLiteral("T-9");
        QVERIFY(store.recordTestFile(fixture::write(path("upgradeevals-") + engine, QStringLiteral("x.txt"), extra), 1.0f,
                                     EntryOrigin::Import, &error));
        QVERIFY(store.correctC2({before[0].testId}, 0.8f, QStringLiteral("现场芯样"), &error));
        removedTest = allRows(store).back().testId;
        QVERIFY(store.removeTests({removedTest}, QStringLiteral("重复"), &error));
        before = allRows(store);
        logBefore = *store.history(before[0].testId, &error);
    }
    {
        // Back to version 5: the tables of the later versions were not there yet.
        RawConnection raw(db);
        QStringList undo = guards::undo(raw);
        undo << QStringLiteral("DROP TABLE evaluation_specimens") << QStringLiteral("DROP TABLE evaluations");
        undo << undoSpecimenData() << QStringLiteral("UPDATE schema_version SET version = 5");
        for (const QString &sql : undo)
            QVERIFY2(raw.exec(sql), qPrintable(sql));
        QCOMPARE(raw.value(QStringLiteral("SELECT version FROM schema_version")).toInt(), 5);
    }
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QCOMPARE(store.schemaVersion(), ArchiveStore::kSchemaVersion);
    const std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.size(), before.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].id, before[i].id);
        QCOMPARE(rows[i].testId, before[i].testId);
        QCOMPARE(rows[i].path, before[i].path);
        QCOMPARE(rows[i].c2, before[i].c2);
        QCOMPARE(rows[i].reportedDs, before[i].reportedDs);
        QCOMPARE(rows[i].recordedAt, before[i].recordedAt);
    }
    QCOMPARE(store.entryCount(&error), 3); // the removed entry stays hidden
    const auto log = store.history(before[0].testId, &error);
    QCOMPARE(log->size(), logBefore.size());
    QCOMPARE((*log)[1].reason, QStringLiteral("现场芯样")); // after its recording
    QCOMPARE(store.history(removedTest, &error)->size(), size_t(2)); // recorded, removed
    QCOMPARE(store.evaluations(&error)->size(), size_t(0));
    QVERIFY(store.correctC2({before[0].testId}, 1.0f, QStringLiteral("试件系数录错"), &error));
    std::vector<SpecimenRow> now = allRows(store);
    const auto saved = store.saveEvaluation(now, {}, QStringLiteral("d"), std::nullopt, &error);
    QVERIFY2(saved, qPrintable(error));
    QCOMPARE(store.evaluations(&error)->size(), size_t(1));
}

void TestArchiveStore::upgradesFirstVersion()
{
    const QString db = path("v1.sqlite");
    {
        // The archive as the first schema left it, with one entry.
        RawConnection raw(db);
        for (const char *sql : {
                 "CREATE TABLE schema_version (version INTEGER NOT NULL)",
                 "INSERT INTO schema_version (version) VALUES (1)",
                 "CREATE TABLE tests (id INTEGER PRIMARY KEY, path TEXT NOT NULL, sha256 TEXT NOT NULL UNIQUE, "
                 "recorded_at TEXT NOT NULL, test_date TEXT NOT NULL, project TEXT NOT NULL, test_number TEXT NOT NULL, "
                 "specimen_number TEXT NOT NULL, specimen_size TEXT NOT NULL, temperature REAL NOT NULL, "
                 "working_minutes REAL NOT NULL, c2 REAL NOT NULL)",
                 "CREATE TABLE specimens (id INTEGER PRIMARY KEY, test_id INTEGER NOT NULL REFERENCES tests (id) "
                 "ON DELETE CASCADE, channel INTEGER NOT NULL, d1 REAL NOT NULL, d2 REAL NOT NULL, stored_ds REAL NOT NULL, "
                 "reported_ds REAL, final_depth REAL NOT NULL, UNIQUE (test_id, channel))",
                 "INSERT INTO tests VALUES (1, '/old/a.txt', 'abc', '2023-01-01T00:00:00Z', '2023-01-01', '旧项目', "
                 "'T-1', 'S-1', '300×300×50mm', 60, 60, 1)",
                 "INSERT INTO specimens VALUES (1, 1, 1, 1.5, 2.2, 900, 900, 2.45)"})
            QVERIFY2(raw.exec(QString::fromUtf8(sql)), sql);
    }
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QCOMPARE(store.schemaVersion(), ArchiveStore::kSchemaVersion);
    const std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows.front().project, QStringLiteral("旧项目"));
    QCOMPARE(*rows.front().reportedDs, 900.0);
    QVERIFY(store.recordTestFile(fixture::write(path("v1"), QStringLiteral("new.txt"), fixture::Specimen{}), 1.0f,
                                 EntryOrigin::Save, &error));
    store.close();
    RawConnection raw(db);
    QCOMPARE(raw.value(QStringLiteral("SELECT version FROM schema_version")).toInt(), ArchiveStore::kSchemaVersion);
    QCOMPARE(raw.value(QStringLiteral("SELECT origin FROM tests WHERE id = 1")).toString(), QString());
    QCOMPARE(raw.value(QStringLiteral("SELECT origin FROM tests WHERE id = 2")).toString(), QStringLiteral("save"));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'tests_path'")).toInt(), 1);
}

// Specimen data set on several entries comes back with their rows, each changed field once in the log; a
// number out of range changes nothing; the curve recorded with the entry (decimated, its ends kept) stays
// when the file is gone and travels with an entry waiting for a server.
void TestArchiveStore::specimenDataAndCurvesAreKept()
{
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("specdata"));
    fixture::Specimen longRun;
    longRun.rows = 2001; // more samples than a stored curve keeps
    longRun.testNumber = QStringLiteral("L-1");
    fixture::Specimen shortRun;
    shortRun.testNumber = QStringLiteral("S-1");
    const QString longFile = fixture::write(path("specdata-") + engine, QStringLiteral("long.txt"), longRun);
    const QString shortFile = fixture::write(path("specdata-") + engine, QStringLiteral("short.txt"), shortRun);
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QVERIFY2(store.recordTestFile(longFile, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    QVERIFY2(store.recordTestFile(shortFile, 1.0f, EntryOrigin::Import, &error), qPrintable(error));
    std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].specimenData, SpecimenData{}); // nothing known yet

    // Both entries get a mixture and a requirement; the first also a source and a density.
    SpecimenData both;
    both.mixtureType = QStringLiteral("SMA-13");
    both.requiredDs = 3000;
    QVERIFY2(store.setSpecimenData({rows[0].testId, rows[1].testId}, both,
                                   {SpecimenField::MixtureType, SpecimenField::RequiredDs}, &error),
             qPrintable(error));
    SpecimenData first = both;
    first.source = SpecimenSource::FieldCore;
    first.density = 2.412;
    first.binder = QStringLiteral("SBS改性沥青");
    QVERIFY2(store.setSpecimenData(rows[0].testId, first, &error), qPrintable(error));
    // Out of range: refused with the field named, and nothing of the call is written.
    SpecimenData wrong = first;
    wrong.mixtureType = QStringLiteral("AC-20");
    wrong.airVoids = 55;
    QVERIFY(!store.setSpecimenData(rows[0].testId, wrong, &error));
    QVERIFY2(error.contains(QStringLiteral("空隙率")), qPrintable(error));

    rows = allRows(store);
    QCOMPARE(rows[0].specimenData.mixtureType, QStringLiteral("SMA-13"));
    QCOMPARE(rows[0].specimenData.source, std::optional<SpecimenSource>(SpecimenSource::FieldCore));
    QCOMPARE(float(*rows[0].specimenData.density), 2.412f);
    QCOMPARE(rows[0].specimenData.binder, QStringLiteral("SBS改性沥青"));
    QCOMPARE(*rows[1].specimenData.requiredDs, 3000.0);
    QVERIFY(!rows[1].specimenData.source);
    QCOMPARE(store.specimensById({rows[0].id}, &error)->front().specimenData, rows[0].specimenData);
    QCOMPARE(*store.specimenData(rows[1].testId, &error), rows[1].specimenData);

    // The log after each recording: two fields for the second entry; for the first, the two fields and then
    // the three set alone.
    const auto second = store.history(rows[1].testId, &error);
    QCOMPARE(second->size(), size_t(3));
    QCOMPARE((*second)[0].action, QStringLiteral("record"));
    QCOMPARE((*second)[1].action, QStringLiteral("correct"));
    QCOMPARE((*second)[1].field, QStringLiteral("mixture_type"));
    QCOMPARE((*second)[1].oldValue, QString());
    QCOMPARE((*second)[1].newValue, QStringLiteral("SMA-13"));
    QCOMPARE((*second)[2].field, QStringLiteral("required_ds"));
    QCOMPARE((*second)[2].newValue, QStringLiteral("3000"));
    const auto firstLog = store.history(rows[0].testId, &error);
    QCOMPARE(firstLog->size(), size_t(6));
    QCOMPARE((*firstLog)[4].field, QStringLiteral("density"));
    QCOMPARE((*firstLog)[5].field, QStringLiteral("specimen_source"));
    QVERIFY2(changeLogText((*firstLog)[5]).contains(QStringLiteral("更正试件来源：（空） → 现场芯样")),
             qPrintable(changeLogText((*firstLog)[5])));
    QVERIFY(changeLogText((*second)[1]).contains(QStringLiteral("更正混合料类型：（空） → SMA-13")));
    // Clearing a field is a change too.
    QVERIFY2(store.setSpecimenData({rows[1].testId}, SpecimenData{}, {SpecimenField::RequiredDs}, &error), qPrintable(error));
    QVERIFY(!store.specimenData(rows[1].testId, &error)->requiredDs);
    QCOMPARE(store.history(rows[1].testId, &error)->back().oldValue, QStringLiteral("3000"));

    // The curve: at most the points a stored curve keeps, the first and the last sample among them.
    const std::optional<RutCurve> curve = store.curveOf(rows[0].id, &error);
    QVERIFY2(curve, qPrintable(error));
    QVERIFY(curve->size() <= size_t(kMaxCurvePoints));
    QVERIFY(curve->size() > size_t(kMaxCurvePoints / 2));
    QCOMPARE(curve->front().minutes, 0.0);
    QCOMPARE(curve->back().minutes, double(longRun.minutes)); // the fixture's rows end at the working time
    QCOMPARE(float(curve->back().depth), longRun.d2 + 0.25f);
    QCOMPARE(store.curveOf(rows[1].id, &error)->size(), size_t(shortRun.rows)); // short: every sample
    // The file gone: the stored curve stays; the file's own curve is no longer there.
    QVERIFY(QFile::remove(longFile));
    QCOMPARE(*store.curveOf(rows[0].id, &error), *curve);
    QVERIFY(!store.curveFromFile(rows[0].id, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(*store.curveFromFile(rows[1].id, &error), *store.curveOf(rows[1].id, &error));

    // An entry waiting for a server carries its data and its curve.
    if (engine == QLatin1String("sqlite")) {
        const QString local = path("specdata-queue.sqlite");
        ArchiveStore queue;
        QVERIFY2(queue.open(local, &error), qPrintable(error));
        const QByteArray bytes = fixture::readAll(shortFile);
        TestEntry e = testEntryFromFile(shortFile, bytes, *parseDataFile(bytes, nullptr), 1.0f, EntryOrigin::Import);
        e.specimenData = first;
        int added = 0;
        QVERIFY2(queue.addEntries({e}, &added, &error, QStringLiteral("postgresql://lab@db.example/rutlab")), qPrintable(error));
        const auto waiting = queue.unsentEntries(QStringLiteral("postgresql://lab@db.example/rutlab"), &error);
        QCOMPARE(waiting->size(), size_t(1));
        QCOMPARE(waiting->front().specimenData, first);
        QCOMPARE(waiting->front().specimens.front().curve, e.specimens.front().curve);
    }
}

// A lab's archive of standard tests with realistic curves (two frames a second for an hour, thinned to what
// is kept): on a file it takes no more a specimen result than on a server, and a stored curve takes at most
// half of the 4.2 KB a curve as text took on a server. The figures (bytes a specimen result) are printed for
// docs/performance.md.
void TestArchiveStore::storedCurvesAreCompact()
{
    constexpr int kTests = 100;
    std::vector<TestEntry> entries, withoutCurves;
    size_t points = 0;
    for (unsigned i = 0; i < unsigned(kTests); ++i) {
        const QByteArray bytes = formatDataFile(fixture::measuredRecord(i), true);
        const std::optional<LoadedTest> test = parseDataFile(bytes, nullptr);
        QVERIFY(test);
        entries.push_back(testEntryFromFile(QStringLiteral("/lab/%1.txt").arg(i), bytes, *test, 1.0f, EntryOrigin::Import));
        for (const SpecimenResult &s : entries.back().specimens)
            points += s.curve.size();
        withoutCurves.push_back(entries.back());
        for (SpecimenResult &s : withoutCurves.back().specimens)
            s.curve.clear();
    }
    const double results = 2.0 * kTests;
    auto fill = [](const QString &db, const std::vector<TestEntry> &batch) {
        ArchiveStore store;
        QString error;
        int added = 0;
        QVERIFY2(store.open(db, &error) && store.addEntries(batch, &added, &error), qPrintable(error));
        QCOMPARE(added, int(batch.size()));
    };
    // A file: its whole size, and what the curves add to it.
    const QString file = path("compact.sqlite"), bare = path("compact-bare.sqlite");
    fill(file, entries);
    fill(bare, withoutCurves);
    const double filePerResult = double(QFileInfo(file).size()) / results;
    const double fileCurve = double(QFileInfo(file).size() - QFileInfo(bare).size()) / results;
    qInfo("curves of %.0f points on average", double(points) / results);
    qInfo("file: %.0f bytes a specimen result, %.0f of them its curve", filePerResult, fileCurve);
    if (!pg_server::wanted()) {
        QVERIFY2(fileCurve <= 2100, qPrintable(QString::number(fileCurve)));
        return;
    }
    // A server: every table of the archive with its indexes and TOAST, and the curves' table alone.
    const QString server = pg_server::freshDatabase(QStringLiteral("compact"));
    fill(server, entries);
    RawConnection raw(server);
    const double serverPerResult =
        raw.value(QStringLiteral("SELECT sum(pg_total_relation_size(quote_ident(tablename))) FROM pg_tables "
                                 "WHERE schemaname = current_schema()")).toDouble() / results;
    const double serverCurve = raw.value(QStringLiteral("SELECT pg_total_relation_size('specimen_curves')")).toDouble() / results;
    qInfo("server: %.0f bytes a specimen result, %.0f of them in specimen_curves", serverPerResult, serverCurve);
    QVERIFY2(fileCurve <= 2100, qPrintable(QString::number(fileCurve)));
    QVERIFY2(serverCurve <= 2100, qPrintable(QString::number(serverCurve)));
    QVERIFY2(filePerResult <= serverPerResult, qPrintable(QStringLiteral("%1 > %2").arg(filePerResult).arg(serverPerResult)));
}

// An archive whose curves are text, as versions before the compact form kept them: tests as the program
// records them, curves off the grid of a test's numbers, a short and a long one, a removed and a corrected
// entry. After the upgrade every stored curve reads back with the very values its text gave, the curves'
// guards stand again (a file refuses an edit, a lab PC's grants on the server cover the new column) and
// the archive takes new curves.
void TestArchiveStore::upgradeCompactsEveryCurve()
{
    QFETCH(QString, engine);
    const bool server = engine == QLatin1String("postgresql");
    const QString db = archive(QStringLiteral("upgradecurves"));
    const QString folder = path("upgradecurves-") + engine;
    std::map<qint64, RutCurve> before;
    {
        ArchiveStore store;
        QString error;
        QVERIFY2(store.open(db, &error), qPrintable(error));
        std::vector<TestEntry> measured;
        for (unsigned i = 0; i < 20; ++i) {
            const QByteArray bytes = formatDataFile(fixture::measuredRecord(100 + i), true);
            measured.push_back(testEntryFromFile(QStringLiteral("/lab/m%1.txt").arg(i), bytes, *parseDataFile(bytes, nullptr),
                                                 1.0f, EntryOrigin::Import));
        }
        int added = 0;
        QVERIFY2(store.addEntries(measured, &added, &error), qPrintable(error));
        fixture::Specimen offGrid, longRun;
        offGrid.testNumber = QStringLiteral("F-1");
        offGrid.ds2 = 700;
        longRun.testNumber = QStringLiteral("F-2");
        longRun.rows = 2001;
        for (const fixture::Specimen &s : {offGrid, longRun})
            QVERIFY2(store.recordTestFile(fixture::write(folder, s.testNumber + QStringLiteral(".txt"), s), 0.8f,
                                          EntryOrigin::Save, &error),
                     qPrintable(error));
        const std::vector<SpecimenRow> rows = allRows(store);
        QVERIFY(store.correctC2({rows.front().testId}, 1.0f, QStringLiteral("试件系数录错"), &error));
        QVERIFY(store.removeTests({rows.back().testId}, QStringLiteral("重复"), &error));
        for (qint64 id = 1; id <= rows.back().id; ++id) // the removed entry's curves too
            if (const std::optional<RutCurve> curve = store.curveOf(id, &error))
                before.emplace(id, *curve);
        QCOMPARE(before.size(), size_t(43)); // 20 tests of two channels, two of one and one of two
    }
    {
        RawConnection raw(db);
        QStringList undo = guards::undo(raw);
        undo << QStringLiteral("UPDATE schema_version SET version = 7");
        if (server) // a lab PC's login with the grants the README gives on the curves
            undo << QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'curves_pc') THEN "
                                   "CREATE ROLE curves_pc; END IF; END $$")
                 << QStringLiteral("GRANT SELECT, INSERT ON specimen_curves TO curves_pc");
        // One text damaged by hand: it stays what it was, and reads as a damaged curve, never as points.
        undo << QStringLiteral("UPDATE specimen_curves SET points = '0 0;x 1' WHERE specimen_id = %1").arg(before.rbegin()->first);
        for (const QString &sql : undo)
            QVERIFY2(raw.exec(sql), qPrintable(sql));
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM specimen_curves WHERE points LIKE '%;%'")).toInt(), 43);
    }
    const qint64 damaged = before.rbegin()->first;
    before.erase(damaged);
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QCOMPARE(store.schemaVersion(), ArchiveStore::kSchemaVersion);
    for (const auto &[id, curve] : before) {
        const std::optional<RutCurve> after = store.curveOf(id, &error);
        QVERIFY2(after, qPrintable(error));
        QVERIFY2(after->size() == curve.size()
                     && std::memcmp(after->data(), curve.data(), curve.size() * sizeof(RutPoint)) == 0,
                 qPrintable(QStringLiteral("specimen %1").arg(id)));
    }
    QVERIFY(!store.curveOf(damaged, &error));
    QCOMPARE(error, QStringLiteral("保存的曲线数据不完整或已损坏"));
    RawConnection raw(db, QStringLiteral("upgraded"));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM specimen_curves")).toInt(), 43);
    QVERIFY(!raw.exec(QStringLiteral("SELECT points FROM specimen_curves"))); // the text is gone
    if (server) {
        for (const char *grant : {"SELECT", "INSERT"})
            QVERIFY(raw.value(QStringLiteral("SELECT has_column_privilege('curves_pc', 'specimen_curves', 'curve', '%1')")
                                  .arg(QLatin1String(grant))).toBool());
        QVERIFY(!raw.value(QStringLiteral("SELECT has_column_privilege('curves_pc', 'specimen_curves', 'curve', 'UPDATE')")).toBool());
    } else {
        QVERIFY(!raw.exec(QStringLiteral("UPDATE specimen_curves SET curve = curve")));
    }
    fixture::Specimen next;
    next.testNumber = QStringLiteral("N-1");
    QVERIFY2(store.recordTestFile(fixture::write(folder, QStringLiteral("next.txt"), next), 1.0f, EntryOrigin::Save, &error),
             qPrintable(error));
    QCOMPARE(store.curveOf(allRows(store).back().id, &error)->size(), size_t(next.rows));
}

// An archive of the schema before specimen data, with entries, a correction, its log and a removed entry:
// brought up to date with nothing lost. Its entries have no stored curve; the file's own is read while the
// file is there with the bytes of the entry.
void TestArchiveStore::upgradeToSpecimenDataLosesNothing()
{
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("upgrademixture"));
    const QString folder = path("upgrademixture-") + engine;
    std::vector<SpecimenRow> before;
    std::vector<ChangeLogLine> logBefore;
    qint64 corrected = 0, removed = 0;
    {
        ArchiveStore store;
        QString error;
        QVERIFY2(store.open(db, &error), qPrintable(error));
        for (int i = 0; i < 3; ++i) {
            fixture::Specimen s;
            s.testNumber = QStringLiteral("V-%1").arg(i);
            s.ds2 = 700;
            QVERIFY(store.recordTestFile(fixture::write(folder, QStringLiteral("%1.txt").arg(i), s), 1.0f,
                                         EntryOrigin::Import, &error));
        }
        before = allRows(store);
        corrected = before[0].testId;
        removed = before[4].testId;
        QVERIFY(store.correctC2({corrected}, 0.8f, QStringLiteral("试件系数录错"), &error));
        QVERIFY(store.removeTests({removed}, QStringLiteral("重复"), &error));
        before = allRows(store);
        logBefore = *store.history(corrected, &error);
        const auto removal = store.history(removed, &error);
        logBefore.insert(logBefore.end(), removal->begin(), removal->end());
    }
    {
        // Back to version 5, as that version left it.
        RawConnection raw(db);
        QStringList undo = guards::undo(raw);
        undo << QStringLiteral("DROP TABLE evaluation_specimens") << QStringLiteral("DROP TABLE evaluations");
        undo << undoSpecimenData();
        undo << QStringLiteral("UPDATE schema_version SET version = 5");
        for (const QString &sql : undo)
            QVERIFY2(raw.exec(sql), qPrintable(sql));
    }
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QCOMPARE(store.schemaVersion(), ArchiveStore::kSchemaVersion);
    const std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.size(), before.size());
    QCOMPARE(rows.size(), size_t(4)); // the removed entry stays hidden
    for (size_t i = 0; i < rows.size(); ++i) {
        const SpecimenRow &r = rows[i], &b = before[i];
        QCOMPARE(r.id, b.id);
        QCOMPARE(r.testId, b.testId);
        QCOMPARE(r.channel, b.channel);
        QCOMPARE(r.testNumber, b.testNumber);
        QCOMPARE(r.path, b.path);
        QCOMPARE(r.recordedAt, b.recordedAt);
        QCOMPARE(r.host, b.host);
        QCOMPARE(r.c2, b.c2);
        QCOMPARE(r.reportedDs, b.reportedDs);
        QCOMPARE(r.c2Correction, b.c2Correction);
        QCOMPARE(r.specimenData, SpecimenData{});
    }
    QCOMPARE(rows[0].c2, double(0.8f));
    std::vector<ChangeLogLine> logAfter = *store.history(corrected, &error);
    const auto removal = store.history(removed, &error);
    logAfter.insert(logAfter.end(), removal->begin(), removal->end());
    QCOMPARE(logAfter.size(), logBefore.size());
    for (size_t i = 0; i < logAfter.size(); ++i)
        QCOMPARE(changeLogText(logAfter[i]), changeLogText(logBefore[i]));
    QCOMPARE(store.entryCount(&error), 2);
    QVERIFY(!store.specimensById({before.back().id + 1}, &error)); // the hidden entry's specimen
    QVERIFY(error.contains(QStringLiteral("已删除")));

    // No stored curve; the file's own while it holds the entry's bytes.
    QVERIFY(!store.curveOf(rows[0].id, &error));
    QVERIFY(error.isEmpty());
    const std::optional<RutCurve> fromFile = store.curveFromFile(rows[1].id, &error);
    QVERIFY(fromFile);
    QCOMPARE(fromFile->size(), size_t(12));
    fixture::Specimen other;
    other.testNumber = QStringLiteral("其他");
    fixture::write(folder, QStringLiteral("0.txt"), other); // overwritten: another test now
    QVERIFY(!store.curveFromFile(rows[0].id, &error));
    // The upgraded archive takes specimen data and curves.
    QVERIFY(store.setSpecimenData(rows[0].testId, SpecimenData{QStringLiteral("AC-13")}, &error));
    QVERIFY2(store.recordTestFile(path("upgrademixture-") + engine + QStringLiteral("/0.txt"), 1.0f, EntryOrigin::Open, &error),
             qPrintable(error));
    QVERIFY(store.curveOf(allRows(store).back().id, &error));
}

void TestArchiveStore::changesOnlyTheProgramsWay_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("review");
    QTest::addColumn<int>("index");
    for (const char *engine : {"sqlite", "postgresql"}) {
        if (QLatin1String(engine) == QLatin1String("postgresql") && !pg_server::wanted())
            continue;
        for (const bool review : {false, true}) {
            const std::vector<guards::Case> cases = review ? guards::reviewCases() : guards::cases();
            for (size_t i = 0; i < cases.size(); ++i)
                QTest::addRow("%s: %s", engine, cases[i].name) << QString::fromLatin1(engine) << review << int(i);
        }
    }
}

// What the program changes after recording, it changes with a line in the change log, and the archive
// itself refuses the same change made any other way: by hand in a file, or by any login on a server. So
// does a saved evaluation's review: only in order, by other people, logged first.
void TestArchiveStore::changesOnlyTheProgramsWay()
{
    QFETCH(QString, engine);
    QFETCH(bool, review);
    QFETCH(int, index);
    if (!m_guarded.contains(engine)) {
        const QString db = archive(QStringLiteral("guarded"));
        m_guarded.insert(engine, {db, guards::fill(db, path("guarded-") + engine)});
    }
    const auto &[db, ids] = m_guarded.value(engine);
    const guards::Case c = (review ? guards::reviewCases() : guards::cases())[size_t(index)];
    RawConnection raw(db);
    QString why;
    QVERIFY2(guards::taken(raw, c, ids, &why) != c.refused, qPrintable(why));
    if (c.refused)
        QVERIFY2(guards::refusedByAGuard(why), qPrintable(why));
}

// Saved by wang, reviewed by li, approved by zhao: nobody makes two of the steps, each step only from the
// state before it, each logged on the evaluation's entries; an approved evaluation is superseded by a new
// one that names it, never removed, and a returned one goes no further.
void TestArchiveStore::reviewAndApprovalByOthers()
{
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("review"));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    const std::vector<SpecimenRow> rows = threeSpecimens(store, path("review-") + engine);
    qputenv("RUTLAB_HOST_NAME", "lab-pc-3");
    auto as = [](const char *user) { qputenv("RUTLAB_OS_USER", user); };
    as("wang");
    const auto saved = store.saveEvaluation(rows, {}, QStringLiteral("2026/12/15"), std::nullopt, &error);
    QVERIFY2(saved, qPrintable(error));
    QCOMPARE(saved->state, ReviewState::Pending);
    const bool server = engine == QLatin1String("postgresql");
    QCOMPARE(saved->role.isEmpty(), !server); // the login, on a server
    auto now = [&](const QString &number) {
        const auto e = store.evaluationNumbered(number, &error);
        if (!e)
            qFatal("%s", qPrintable(error));
        return *e;
    };
    auto refused = [&](ReviewAction action, const QString &reason, const QString &why) {
        QString message;
        if (store.reviewEvaluation(saved->id, action, reason, &message))
            return QStringLiteral("taken");
        return message.contains(why) ? QString() : message;
    };

    QCOMPARE(refused(ReviewAction::Review, {}, QStringLiteral("复核人不能是保存评定的人")), QString());
    QCOMPARE(refused(ReviewAction::Return, {}, QStringLiteral("退回评定需要填写原因")), QString());
    as("li");
    QCOMPARE(refused(ReviewAction::Approve, {}, QStringLiteral("状态为待复核，只有已复核的评定可以批准")), QString());
    QVERIFY2(store.reviewEvaluation(saved->id, ReviewAction::Review, {}, &error), qPrintable(error));
    QCOMPARE(refused(ReviewAction::Review, {}, QStringLiteral("状态为已复核")), QString());
    QCOMPARE(refused(ReviewAction::Approve, {}, QStringLiteral("批准人不能是复核人")), QString());
    as("wang");
    QCOMPARE(refused(ReviewAction::Approve, {}, QStringLiteral("批准人不能是保存评定的人")), QString());
    as("zhao");
    QVERIFY2(store.reviewEvaluation(saved->id, ReviewAction::Approve, {}, &error), qPrintable(error));
    SavedEvaluation approved = now(saved->number);
    QCOMPARE(approved.state, ReviewState::Approved);
    QCOMPARE(approved.reviewed.user, QStringLiteral("li"));
    QCOMPARE(approved.approved.user, QStringLiteral("zhao"));
    QCOMPARE(approved.approved.host, QStringLiteral("lab-pc-3"));
    QVERIFY(QDateTime::fromString(approved.approved.at, Qt::ISODate) >= QDateTime::fromString(approved.reviewed.at, Qt::ISODate));
    QCOMPARE(approved.approved.role, approved.role); // one login here; a lab gives each person their own
    QCOMPARE(refused(ReviewAction::Return, QStringLiteral("晚了"), QStringLiteral("状态为已批准")), QString());
    QVERIFY(!store.removeEvaluation(saved->id, QStringLiteral("重新评定"), &error));
    QVERIFY2(error.contains(QStringLiteral("已批准，不能删除")), qPrintable(error));

    // Superseded by a new evaluation that names it with a reason: both stay listed.
    as("wang");
    QVERIFY(!store.saveEvaluation(rows, {}, QStringLiteral("2026/12/16"), std::nullopt, &error, saved->id, QStringLiteral(" ")));
    const auto newer = store.saveEvaluation(rows, {}, QStringLiteral("2026/12/16"), std::nullopt, &error, saved->id,
                                            QStringLiteral("报告日期有误"));
    QVERIFY2(newer, qPrintable(error));
    QVERIFY(!store.saveEvaluation(rows, {}, QStringLiteral("2026/12/16"), std::nullopt, &error, saved->id, QStringLiteral("再次")));
    QVERIFY2(error.contains(QStringLiteral("已有取代它的评定 %1 正在复核、批准中").arg(newer->number)), qPrintable(error));
    QVERIFY(!store.saveEvaluation(rows, {}, QStringLiteral("2026/12/16"), std::nullopt, &error, newer->id, QStringLiteral("未批准的")));
    QVERIFY2(error.contains(QStringLiteral("未批准")), qPrintable(error));
    // Until its replacement is approved, the approved one stays in force.
    approved = now(saved->number);
    QCOMPARE(approved.state, ReviewState::Approved);
    QCOMPARE(reviewStateCell(approved), QStringLiteral("已批准"));
    const SavedEvaluation replacing = now(newer->number);
    QCOMPARE(replacing.state, ReviewState::Pending);
    QCOMPARE(replacing.supersedesNumber, saved->number);
    QCOMPARE(replacing.supersedeReason, QStringLiteral("报告日期有误"));

    // Returned to its author: it goes no further.
    as("li");
    QVERIFY2(store.reviewEvaluation(newer->id, ReviewAction::Return, QStringLiteral("试件数据有误"), &error), qPrintable(error));
    QVERIFY(!store.reviewEvaluation(newer->id, ReviewAction::Review, {}, &error));
    QVERIFY2(error.contains(QStringLiteral("状态为已退回")), qPrintable(error));
    const SavedEvaluation returned = now(newer->number);
    QCOMPARE(returned.state, ReviewState::Returned);
    QCOMPARE(returned.returned.user, QStringLiteral("li"));
    QCOMPARE(returned.returnedReason, QStringLiteral("试件数据有误"));
    QCOMPARE(reviewStateCell(now(saved->number)), QStringLiteral("已批准")); // the returned one replaced nothing
    // Another replacement, reviewed and approved by others, takes its place once approved.
    as("wang");
    const auto latest = store.saveEvaluation(rows, {}, QStringLiteral("2026/12/17"), std::nullopt, &error, saved->id,
                                             QStringLiteral("报告日期有误"));
    QVERIFY2(latest, qPrintable(error));
    as("li");
    QVERIFY2(store.reviewEvaluation(latest->id, ReviewAction::Review, {}, &error), qPrintable(error));
    as("zhao");
    QVERIFY2(store.reviewEvaluation(latest->id, ReviewAction::Approve, {}, &error), qPrintable(error));
    QCOMPARE(reviewStateCell(now(saved->number)), QStringLiteral("已批准（已被 %1 取代）").arg(latest->number));
    QCOMPARE(store.evaluations(&error)->size(), size_t(3));
    QVERIFY(!store.evaluationNumbered(QStringLiteral("PJ-1999-0001"), &error));
    QVERIFY2(error.contains(QStringLiteral("没有编号为 PJ-1999-0001 的评定")), qPrintable(error));
    qunsetenv("RUTLAB_HOST_NAME");
    qunsetenv("RUTLAB_OS_USER");

    // Every step in the log of each entry, with who made it.
    const auto lines = store.history(rows[0].testId, &error);
    QVERIFY2(lines, qPrintable(error));
    QStringList steps;
    for (const ChangeLogLine &l : *lines)
        steps << QStringList{l.user, l.action, l.oldValue, l.newValue, l.reason}.join(QLatin1Char(' '));
    QCOMPARE(steps.mid(1), (QStringList{QStringLiteral("wang evaluate  %1 ").arg(saved->number),
                                        QStringLiteral("li review_evaluation %1 reviewed ").arg(saved->number),
                                        QStringLiteral("zhao approve_evaluation %1 approved ").arg(saved->number),
                                        QStringLiteral("wang evaluate  %1 ").arg(newer->number),
                                        QStringLiteral("wang supersede_evaluation %1 %2 报告日期有误").arg(saved->number, newer->number),
                                        QStringLiteral("li return_evaluation %1 returned 试件数据有误").arg(newer->number),
                                        QStringLiteral("wang evaluate  %1 ").arg(latest->number),
                                        QStringLiteral("wang supersede_evaluation %1 %2 报告日期有误").arg(saved->number, latest->number),
                                        QStringLiteral("li review_evaluation %1 reviewed ").arg(latest->number),
                                        QStringLiteral("zhao approve_evaluation %1 approved ").arg(latest->number)}));
}

// An archive of the version before the guards takes the edits; opened once, it refuses them.
void TestArchiveStore::upgradeAddsTheGuards()
{
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("upgradeguards"));
    const guards::Archive ids = guards::fill(db, path("upgradeguards-") + engine);
    const std::vector<guards::Case> cases = guards::cases();
    const guards::Case &edited = cases.front();
    QString why;
    {
        RawConnection raw(db);
        QStringList undo = guards::undo(raw);
        undo << QStringLiteral("UPDATE schema_version SET version = 7");
        for (const QString &sql : undo)
            QVERIFY2(raw.exec(sql), qPrintable(sql));
        QVERIFY(guards::taken(raw, edited, ids, &why)); // version 7 took an edit of a reported DS
    }
    {
        ArchiveStore store;
        QString error;
        QVERIFY2(store.open(db, &error), qPrintable(error));
        QCOMPARE(store.schemaVersion(), ArchiveStore::kSchemaVersion);
    }
    RawConnection raw(db, QStringLiteral("upgraded"));
    for (const guards::Case &c : cases)
        QVERIFY2(guards::taken(raw, c, ids, &why) != c.refused, c.name);
    // And the program still makes its changes; a saved evaluation of before waits for review.
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    const std::vector<SavedEvaluation> saved = *store.evaluations(&error);
    QCOMPARE(saved.size(), size_t(1));
    QCOMPARE(saved[0].id, ids.savedEvaluation);
    QCOMPARE(saved[0].state, ReviewState::Pending);
    QCOMPARE(saved[0].specimens.size(), size_t(3));
    QVERIFY(!saved[0].reviewed.made());
    qputenv("RUTLAB_OS_USER", saved[0].user == QLatin1String("li") ? "wu" : "li");
    QVERIFY2(store.reviewEvaluation(saved[0].id, ReviewAction::Review, {}, &error), qPrintable(error));
    qunsetenv("RUTLAB_OS_USER");
    QCOMPARE(store.evaluations(&error)->front().state, ReviewState::Reviewed);
    QVERIFY2(store.correctC2({ids.test}, 1.0f, QStringLiteral("室内成型"), &error), qPrintable(error));
    QVERIFY2(store.removeTests({ids.test}, QStringLiteral("重复"), &error), qPrintable(error));
    QVERIFY2(store.removeEvaluation(ids.savedEvaluation, QStringLiteral("重新评定"), &error), qPrintable(error));
}

void TestArchiveStore::unusableFiles_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a database") << QByteArray("garbage") << QStringLiteral("已损坏或不是试验记录库");
    QTest::newRow("another program's database") << QByteArray("foreign") << QStringLiteral("不是试验记录库");
    QTest::newRow("from a newer program") << QByteArray("newer") << QStringLiteral("较新版本的程序建立（版本 %1）").arg(ArchiveStore::kSchemaVersion + 1);
    QTest::newRow("a folder") << QByteArray("folder") << QStringLiteral("不是一个文件");
    QTest::newRow("in a missing folder") << QByteArray("missing") << QStringLiteral("找不到试验记录库所在的文件夹");
}

void TestArchiveStore::unusableFiles()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, message);
    QString db = path(QStringLiteral("unusable-%1.sqlite").arg(QString::fromLatin1(kind)));
    if (kind == "garbage") {
        QFile f(db);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x5a'));
    } else if (kind == "foreign") {
        RawConnection raw(db);
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE invoices (id INTEGER)")));
    } else if (kind == "newer") {
        {
            ArchiveStore store;
            QString error;
            QVERIFY(store.open(db, &error));
        }
        RawConnection raw(db);
        QVERIFY(raw.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(ArchiveStore::kSchemaVersion + 1)));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(db));
    } else {
        db = path(QStringLiteral("no-such-folder/a.sqlite"));
    }
    const QByteArray before = fixture::readAll(db);

    ArchiveStore store;
    QString error;
    QVERIFY(!store.open(db, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(!store.isOpen());
    // Nothing of it changed, and every call after the refusal is refused too.
    QCOMPARE(fixture::readAll(db), before);
    QVERIFY(!QFileInfo::exists(path("no-such-folder")));
    QVERIFY(!store.specimens(&error).has_value());
    QVERIFY(!store.recordTestFile(fixture::write(path("u"), QStringLiteral("a.txt"), fixture::Specimen{}), 1.0f,
                                  EntryOrigin::Save, &error));
}

void TestArchiveStore::lockedByAnotherWriter()
{
    const QString db = path("locked.sqlite");
    const QString file = fixture::write(path("locked"), QStringLiteral("a.txt"), fixture::Specimen{});
    {
        ArchiveStore create;
        QString error;
        QVERIFY(create.open(db, &error));
    }
    ArchiveStore store;
    store.setBusyTimeout(200);
    QString error;
    QVERIFY(store.open(db, &error));
    {
        RawConnection other(db, QStringLiteral("other"));
        QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(!store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error));
        QVERIFY2(error.contains(QStringLiteral("正被另一程序占用")), qPrintable(error));
        QVERIFY(!store.specimens(&error).has_value());
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    }
    // The same store goes on once the other program let go.
    QVERIFY2(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    QCOMPARE(store.entryCount(&error), 1);
}

void TestArchiveStore::readOnlyFileStillReads()
{
    const QString db = path("readonly.sqlite");
    {
        ArchiveStore store;
        QString error;
        QVERIFY(store.open(db, &error));
        QVERIFY(store.recordTestFile(fixture::write(path("ro"), QStringLiteral("a.txt"), fixture::Specimen{}), 1.0f,
                                     EntryOrigin::Save, &error));
    }
    QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    bool immutable = false;
    if (QFileInfo(db).isWritable()) // an administrator writes through permissions; an immutable file stops them too
        immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), db}) == 0;
    auto restore = qScopeGuard([&] {
        if (immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), db});
        QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
    if (QFileInfo(db).isWritable())
        QSKIP("cannot make a file read-only for this user");
    const QByteArray before = fixture::readAll(db);

    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QVERIFY(store.isReadOnly());
    QCOMPARE(allRows(store).size(), size_t(1));
    fixture::Specimen other;
    other.testNumber = QStringLiteral("T-2");
    QVERIFY(!store.recordTestFile(fixture::write(path("ro"), QStringLiteral("b.txt"), other), 1.0f, EntryOrigin::Save, &error));
    QVERIFY2(error.contains(QStringLiteral("只读")), qPrintable(error));
    QCOMPARE(fixture::readAll(db), before);
}

void TestArchiveStore::truncatedArchiveFailsCleanly()
{
    const QString db = path("truncated.sqlite");
    {
        ArchiveStore store;
        QString error;
        QVERIFY(store.open(db, &error));
        std::vector<TestEntry> entries;
        for (int i = 0; i < 300; ++i) {
            fixture::Specimen s;
            s.testNumber = QStringLiteral("T-%1").arg(i);
            const QByteArray bytes = fixture::bytes(s);
            entries.push_back(testEntryFromFile(path("t%1.txt").arg(i), bytes, *parseDataFile(bytes, nullptr), 1.0f,
                                                EntryOrigin::Import));
        }
        int added = 0;
        QVERIFY(store.addEntries(entries, &added, &error));
        QCOMPARE(added, 300);
    }
    QFile f(db);
    QVERIFY(f.size() > 16384);
    QVERIFY(f.resize(f.size() / 2));

    ArchiveStore store;
    QString error;
    if (store.open(db, &error)) {
        QVERIFY(!store.specimens(&error).has_value());
    }
    QVERIFY2(error.contains(QStringLiteral("已损坏")), qPrintable(error));
}

void TestArchiveStore::recorderSaysOnceAndRecovers_data()
{
    QTest::addColumn<bool>("archiveIsLocal"); // the archive is the local file itself: nowhere else to keep it
    QTest::addColumn<QString>("kept");
    QTest::newRow("kept in the local archive") << false << QStringLiteral("试验已记入本机试验记录");
    QTest::newRow("the local archive itself") << true << QStringLiteral("试验记录留在内存中");
}

void TestArchiveStore::recorderSaysOnceAndRecovers()
{
    QFETCH(bool, archiveIsLocal);
    QFETCH(QString, kept);
    const QString tag = archiveIsLocal ? QStringLiteral("self") : QStringLiteral("apart");
    const QString db = path(QStringLiteral("recorder-%1.sqlite").arg(tag));
    const QString file = fixture::write(path("recorder"), QStringLiteral("a.txt"), fixture::Specimen{});
    {
        ArchiveStore create;
        QString error;
        QVERIFY(create.open(db, &error));
    }
    ArchiveRecorder recorder(db, 100, archiveIsLocal ? db : path(QStringLiteral("recorder-local-%1.sqlite").arg(tag)));
    {
        RawConnection other(db, QStringLiteral("holder"));
        QVERIFY(other.exec(QStringLiteral("PRAGMA busy_timeout = 0")));
        QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // Kept until the archive takes it, and the operator is told why.
        const QString message = recorder.record(file, 1.0f, EntryOrigin::Save);
        QVERIFY2(message.contains(kept) && message.contains(QStringLiteral("试验记录库正被另一程序占用")), qPrintable(message));
        QCOMPARE(recorder.unsentCount(), 1);
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    }
    // Once the other program let go, the next save is recorded without a restart, and what waited with it.
    fixture::Specimen next;
    next.testNumber = QStringLiteral("T-next");
    QCOMPARE(recorder.record(fixture::write(path("recorder"), QStringLiteral("b.txt"), next), 1.0f, EntryOrigin::Save), QString());
    QCOMPARE(recorder.unsentCount(), 0);
    ArchiveStore reader;
    QString error;
    QVERIFY(reader.open(db, &error));
    QCOMPARE(reader.entryCount(&error), 2);
    QVERIFY(recorder.record(path("missing.txt"), 1.0f, EntryOrigin::Open).startsWith(QStringLiteral("试验文件已打开，但没有记入试验记录。")));
}

void TestArchiveStore::calibrationRegisterIsAppendOnly()
{
    using calibration::Sensor;
    const QString db = archive(QStringLiteral("calibrations"));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    const std::optional<qint64> first =
        store.addCalibration(calibrationRecord(Sensor::Displacement1, QStringLiteral("JZ-01"), "2024-01-10", "2025-01-09"), &error);
    QVERIFY2(first, qPrintable(error));
    QVERIFY(store.addCalibration(calibrationRecord(Sensor::Temperature1, QStringLiteral("WD-01"), "2024-01-10", "2025-01-09"), &error));
    // What the register cannot keep is refused before anything is written.
    QVERIFY(!store.addCalibration(calibrationRecord(Sensor::Displacement2, QStringLiteral("JZ-02"), "2024-02-01", "2024-01-31"), &error));
    QVERIFY2(error.contains(QStringLiteral("早于标定日期")), qPrintable(error));
    calibration::Record unexplained = calibrationRecord(Sensor::Displacement2, QStringLiteral("JZ-02"), "2024-01-01", "2025-01-01");
    unexplained.reason = QStringLiteral("  ");
    QVERIFY(!store.addCalibration(unexplained, &error));
    QCOMPARE(error, QStringLiteral("添加标定记录需要填写原因。"));

    QVERIFY(!store.withdrawCalibration(*first, QStringLiteral(" "), &error));
    QCOMPARE(error, QStringLiteral("撤销标定记录需要填写原因。"));
    QVERIFY2(store.withdrawCalibration(*first, QStringLiteral("证书编号录错"), &error), qPrintable(error));
    QVERIFY(!store.withdrawCalibration(*first, QStringLiteral("再撤销一次"), &error));
    QVERIFY2(error.contains(QStringLiteral("已撤销")), qPrintable(error));
    QVERIFY(!store.withdrawCalibration(*first + 100, QStringLiteral("没有这条"), &error));

    const std::optional<std::vector<calibration::Record>> kept = store.calibrations(&error);
    QVERIFY2(kept, qPrintable(error));
    QCOMPARE(kept->size(), size_t(2));
    QCOMPARE(kept->at(0).certificate, QStringLiteral("JZ-01"));
    QCOMPARE(kept->at(0).tableSha256, QByteArray(64, 'a'));
    QVERIFY(kept->at(0).withdrawn);
    QCOMPARE(kept->at(0).withdrawnReason, QStringLiteral("证书编号录错"));
    QVERIFY(!kept->at(1).withdrawn);
    QCOMPARE(kept->at(1).calibratedOn, QDate(2024, 1, 10));
    // Each add and withdrawal is a line of the archive's own log, written first.
    const std::optional<std::vector<ChangeLogLine>> log = store.settingsHistory(&error);
    QVERIFY(log);
    QStringList actions;
    for (const ChangeLogLine &l : *log)
        actions << l.action + QLatin1Char(' ') + l.field + QLatin1Char(' ') + l.oldValue + QLatin1Char(' ') + l.newValue;
    QCOMPARE(actions, (QStringList{"add_calibration disp1  JZ-01", "add_calibration temp1  WD-01",
                                   QStringLiteral("withdraw_calibration calibration %1 JZ-01").arg(*first)}));

    // By hand, whoever writes: no record is changed, deleted or un-withdrawn, and none is added or withdrawn
    // without its line in the log first.
    RawConnection raw(db, QStringLiteral("calibrations-edit"));
    const QString logLine = QStringLiteral(
        "INSERT INTO change_log (test_id, changed_at, host, os_user, action, field, old_value, new_value, reason) "
        "VALUES (0, '2026-12-18T10:00:00Z', 'pc', 'x', %1, 'by hand')");
    const QString byHand = QStringLiteral(
        "INSERT INTO calibrations (sensor, certificate, calibrated_on, valid_until, calibrated_by, table_sha256, reason, "
        "recorded_at, host, os_user) VALUES ('disp2', 'H-1', '2024-01-01', '2025-01-01', 'x', NULL, 'by hand', "
        "'2026-12-18T10:00:00Z', 'pc', 'x')");
    for (const QString &refused : {QStringLiteral("UPDATE calibrations SET valid_until = '2030-01-01'"),
                                   QStringLiteral("DELETE FROM calibrations WHERE id = %1").arg(kept->at(1).id),
                                   QStringLiteral("DELETE FROM calibration_withdrawals"),
                                   QStringLiteral("UPDATE calibration_withdrawals SET reason = 'edited'"), byHand})
        QVERIFY2(!raw.exec(refused), qPrintable(refused));
    QVERIFY(raw.exec(logLine.arg(QStringLiteral("'add_calibration', 'disp2', NULL, 'H-1'"))));
    QVERIFY2(raw.exec(byHand), "the same record after its log line");
    QVERIFY(!raw.exec(QStringLiteral("INSERT INTO calibration_withdrawals (calibration_id, withdrawn_at, host, os_user, reason) "
                                     "VALUES (%1, '2026-12-18T10:00:00Z', 'pc', 'x', 'by hand')").arg(kept->at(1).id)));
    QCOMPARE(store.calibrations(&error)->size(), size_t(3));
}

void TestArchiveStore::entriesKeepTheCalibrationAtTheirTest()
{
    using calibration::Sensor;
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("calibrationatentry"));
    const QString folder = path("calibrationatentry-") + engine;
    QString error;
    {
        ArchiveStore store;
        QVERIFY2(store.open(db, &error), qPrintable(error));
        QVERIFY(store.addCalibration(calibrationRecord(Sensor::Displacement1, QStringLiteral("JZ-23"), "2023-01-01", "2023-12-31"), &error));
        QVERIFY(store.addCalibration(calibrationRecord(Sensor::Displacement2, QStringLiteral("JZ-24B"), "2024-01-01", "2024-12-31"), &error));
    }
    // A test this program ran on both channels with another table than the calibration's, and a file
    // imported (its table not known). The fixture's tests ran on 2024-05-06.
    fixture::Specimen both;
    both.ds2 = 800;
    ArchiveRecorder recorder(db, 2000, path("calibrationatentry-local-") + engine + QStringLiteral(".sqlite"));
    calibration::Use run;
    run.tableSha256 = QByteArray(64, 'b');
    const QString file = fixture::write(folder, QStringLiteral("run.txt"), fixture::consistent(both));
    QFile bytes(file);
    QVERIFY(bytes.open(QIODevice::ReadOnly));
    const RecordOutcome outcome = recorder.record(file, bytes.readAll(), 1.0f, EntryOrigin::Save, std::nullopt, run);
    QVERIFY2(outcome.message.isEmpty(), qPrintable(outcome.message));
    ArchiveStore store;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    fixture::Specimen imported;
    imported.testNumber = QStringLiteral("T-02");
    QVERIFY(store.recordTestFile(fixture::write(folder, QStringLiteral("import.txt"), imported), 1.0f, EntryOrigin::Import, &error));
    std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(calibration::displacementText(rows[0].calibration, 1), QStringLiteral("标定已过期（证书 JZ-23，有效期至 2023-12-31）"));
    QCOMPARE(calibration::displacementText(rows[1].calibration, 2), QStringLiteral("换算表与标定不符（证书 JZ-24B）"));
    QCOMPARE(calibration::displacementText(rows[2].calibration, 1), QStringLiteral("标定已过期（证书 JZ-23，有效期至 2023-12-31）"));

    // Kept as it was then: a renewal later does not change what the entries say, and nobody edits it.
    QVERIFY(store.addCalibration(calibrationRecord(Sensor::Displacement1, QStringLiteral("JZ-24"), "2024-01-01", "2024-12-31"), &error));
    QCOMPARE(allRows(store)[0].calibration, rows[0].calibration);
    RawConnection raw(db, QStringLiteral("calibrationatentry-edit"));
    QVERIFY(!raw.exec(QStringLiteral("UPDATE tests SET calibration = NULL")));
    fixture::Specimen later;
    later.testNumber = QStringLiteral("T-03");
    QVERIFY(store.recordTestFile(fixture::write(folder, QStringLiteral("later.txt"), later), 1.0f, EntryOrigin::Open, &error));
    QCOMPARE(calibration::displacementText(allRows(store).back().calibration, 1), QStringLiteral("在有效期内（证书 JZ-24，有效期至 2024-12-31）"));
}

void TestArchiveStore::upgradeAddsTheCalibrationRegister()
{
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("upgradecalibrations"));
    std::vector<SpecimenRow> before;
    QString error;
    {
        ArchiveStore store;
        QVERIFY2(store.open(db, &error), qPrintable(error));
        before = threeSpecimens(store, path("upgradecalibrations-") + engine);
        validity::Thresholds lab;
        lab.narrowTolerance = 0.8;
        QVERIFY(store.setValidityThresholds(lab, QStringLiteral("本室"), &error));
        QVERIFY(store.saveEvaluation(before, {}, QStringLiteral("2026-12-18"), std::nullopt, &error));
        before = allRows(store);
    }
    {
        // Back to the version before the register.
        RawConnection raw(db);
        QStringList undo = guards::undoCalibrations(engine == QLatin1String("postgresql"));
        undo << QStringLiteral("UPDATE schema_version SET version = %1").arg(ArchiveStore::kSchemaVersion - 1);
        for (const QString &sql : undo)
            QVERIFY2(raw.exec(sql), qPrintable(sql));
    }
    ArchiveStore store;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QCOMPARE(store.schemaVersion(), ArchiveStore::kSchemaVersion);
    const std::vector<SpecimenRow> rows = allRows(store);
    QCOMPARE(rows.size(), before.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SpecimenRow expected = before[i];
        expected.calibration.clear(); // recorded before the register: not known
        QCOMPARE(rows[i], expected);
        QCOMPARE(calibration::displacementText(rows[i].calibration, rows[i].channel), QStringLiteral("未记录"));
    }
    QCOMPARE(store.evaluations(&error)->size(), size_t(1));
    QCOMPARE(store.settingsHistory(&error)->size(), size_t(1));
    QCOMPARE(store.calibrations(&error)->size(), size_t(0));
    QVERIFY2(store.addCalibration(calibrationRecord(calibration::Sensor::Temperature1, QStringLiteral("WD-9"), "2024-01-01", "2024-12-31"),
                                  &error),
             qPrintable(error));
    // The guards came with the step.
    RawConnection raw(db, QStringLiteral("upgradecalibrations-edit"));
    QVERIFY(!raw.exec(QStringLiteral("DELETE FROM calibrations")));
    QVERIFY(!raw.exec(QStringLiteral("UPDATE tests SET calibration = '[]'")));
}

QTEST_GUILESS_MAIN(TestArchiveStore)
#include "tst_archive_store.moc"
