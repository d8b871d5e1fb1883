// The specimens' rut-depth curves: read from the files the archive recorded, a file gone or changed shown
// without its curve and saying so, thinned to a few hundred points without losing a step, t1 and t2 where
// the test takes them, and a chart whose every specimen has its colour and legend entry.
#include "archive/archive_store.h"
#include "lab/chart_drawing.h"
#include "lab/evaluation_curves.h"
#include "archive_files.h"

#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

class TestEvaluationCurves : public QObject {
    Q_OBJECT
private slots:
    void filesReadGoneAndChanged();
    void storedCurveStandsInForAMissingFile();
    void thinnedCurveKeepsEndsAndSteps_data();
    void thinnedCurveKeepsEndsAndSteps();
    void t1AndT2FromTheWorkingTime_data();
    void t1AndT2FromTheWorkingTime();
    void chartHasEveryCurveAndItsLegend_data();
    void chartHasEveryCurveAndItsLegend();
};

namespace {

// Specimens recorded in a fresh archive as a save records them; the rows as the archive window reads them.
std::vector<SpecimenRow> recorded(const QTemporaryDir &dir, const std::vector<fixture::Specimen> &specimens)
{
    ArchiveStore store;
    QString error;
    if (!store.open(dir.filePath(QStringLiteral("archive.sqlite")), &error))
        qFatal("%s", qPrintable(error));
    for (size_t i = 0; i < specimens.size(); ++i) {
        const QString file = fixture::write(dir.filePath(QStringLiteral("tests")), QStringLiteral("%1.txt").arg(i + 1), specimens[i]);
        if (!store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error))
            qFatal("%s", qPrintable(error));
    }
    auto rows = store.specimens(&error);
    if (!rows)
        qFatal("%s", qPrintable(error));
    return *rows;
}

fixture::Specimen numbered(const QString &specimen, int rows = 12)
{
    fixture::Specimen s;
    s.specimenNumber = specimen;
    s.rows = rows;
    return s;
}

} // namespace

void TestEvaluationCurves::filesReadGoneAndChanged()
{
    QTemporaryDir dir;
    fixture::Specimen two = numbered(QStringLiteral("A-02"));
    two.ds2 = 800;
    const std::vector<SpecimenRow> rows =
        recorded(dir, {numbered(QStringLiteral("A-01")), two, numbered(QStringLiteral("A-03")), numbered(QStringLiteral("A-04"))});
    QCOMPARE(rows.size(), size_t(5)); // A-02 has both channels
    QVERIFY(QFile::remove(rows[3].path)); // A-03 gone
    {
        QFile f(rows[4].path); // A-04 saved again with other values after it was recorded
        QVERIFY(f.open(QIODevice::WriteOnly));
        fixture::Specimen other = numbered(QStringLiteral("A-04"));
        other.d2 = 3.0f;
        f.write(fixture::bytes(other));
    }

    const curves::ChartData data = curves::loadCurves(rows);
    QCOMPARE(data.curves.size(), size_t(5));
    QCOMPARE(data.curves[0].label, QStringLiteral("某高速公路 T-01 A-01 通道1"));
    QCOMPARE(data.curves[2].label, QStringLiteral("某高速公路 T-01 A-02 通道2"));
    // The file's own rows: minutes over rut depth of the channel, as saved (spread over the 60 minutes).
    const RutRecord saved = fixture::record(two);
    for (int channel : {1, 2}) {
        const curves::Curve &c = data.curves[size_t(channel)];
        QVERIFY2(c.note.isEmpty(), qPrintable(c.note));
        QCOMPARE(c.points.size(), size_t(12));
        for (size_t i = 0; i < c.points.size(); ++i) {
            QVERIFY(std::abs(c.points[i].x() - double(saved.samples[i][5]) / 60.0) < 1e-5);
            QCOMPARE(float(c.points[i].y()), saved.samples[i][size_t(channel - 1)]);
        }
    }
    QVERIFY(data.curves[3].points.empty());
    QCOMPARE(data.curves[3].note, QStringLiteral("试验文件已不存在"));
    QVERIFY(data.curves[4].points.empty());
    QCOMPARE(data.curves[4].note, QStringLiteral("试验文件已改动"));

    // The legend says it; the chart draws no line in the colour of a specimen without a curve.
    const std::vector<ReportOp> ops = curves::layoutCurves(data, QRectF(0, 0, 9000, 6000));
    auto texts = [&ops](const QString &part) {
        return std::count_if(ops.begin(), ops.end(), [&part](const ReportOp &op) {
            return op.kind == ReportOp::Kind::Text && op.text.contains(part);
        });
    };
    QCOMPARE(texts(QStringLiteral("A-03 通道1（无曲线：试验文件已不存在）")), 1);
    QCOMPARE(texts(QStringLiteral("A-04 通道1（无曲线：试验文件已改动）")), 1);
    for (int i = 3; i < 5; ++i)
        QVERIFY(std::none_of(ops.begin(), ops.end(), [i](const ReportOp &op) {
            return op.kind == ReportOp::Kind::Line && op.colour == chart::curveColour(i);
        }));
}

void TestEvaluationCurves::storedCurveStandsInForAMissingFile()
{
    QTemporaryDir dir;
    const std::vector<SpecimenRow> rows = recorded(dir, {numbered(QStringLiteral("A-01")), numbered(QStringLiteral("A-02"))});
    QVERIFY(QFile::remove(rows[1].path));
    QList<qint64> asked;
    const curves::ChartData data = curves::loadCurves(rows, [&asked](qint64 id, QString *) -> std::optional<RutCurve> {
        asked << id;
        return RutCurve{{0, 0}, {30, 1.5}, {60, 2.5}};
    });
    // Asked only for the specimen whose file is gone; the file's own curve wins where there is one.
    QCOMPARE(asked, QList<qint64>{rows[1].id});
    QCOMPARE(data.curves[0].points.size(), size_t(12));
    QVERIFY(data.curves[0].note.isEmpty());
    QCOMPARE(data.curves[1].points.size(), size_t(3));
    QCOMPARE(data.curves[1].note, QStringLiteral("试验文件已不存在，显示试验记录中保存的曲线"));

    // A reprint from the archive alone draws the same page: the file's curve is the one the archive keeps.
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(dir.filePath(QStringLiteral("archive.sqlite")), &error));
    auto kept = [&store](qint64 id, QString *why) { return store.curveOf(id, why); };
    const std::vector<SpecimenRow> present = {rows[0]};
    const curves::ChartData fromFile = curves::loadCurves(present);
    const curves::ChartData fromArchive = curves::storedCurves(present, kept);
    QCOMPARE(fromArchive.curves.front().points, fromFile.curves.front().points);
    const QRectF box(0, 0, 9000, 6000);
    const std::vector<ReportOp> a = curves::layoutCurves(fromFile, box), b = curves::layoutCurves(fromArchive, box);
    QVERIFY(a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const ReportOp &x, const ReportOp &y) {
                return x.kind == y.kind && x.x == y.x && x.y == y.y && x.x2 == y.x2 && x.y2 == y.y2 && x.text == y.text
                       && x.colour == y.colour;
            }));
    // Nothing kept: said in the legend.
    const curves::ChartData none = curves::storedCurves(present, {});
    QVERIFY(none.curves.front().points.empty());
    QCOMPARE(none.curves.front().note, QStringLiteral("试验记录中没有保存曲线"));

    // A kept curve damaged on disk (its guard taken away by hand, the bytes cut short): drawn neither from the
    // archive alone nor for the missing file, and the legend says why.
    store.close();
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("by-hand"));
        raw.setDatabaseName(dir.filePath(QStringLiteral("archive.sqlite")));
        QVERIFY(raw.open());
        QSqlQuery q(raw);
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER guard_specimen_curves_no_update")));
        QVERIFY(q.exec(QStringLiteral("UPDATE specimen_curves SET curve = substr(curve, 1, length(curve) - 1)")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("by-hand"));
    QVERIFY(store.open(dir.filePath(QStringLiteral("archive.sqlite")), &error));
    const QString damaged = QStringLiteral("保存的曲线数据不完整或已损坏");
    const curves::ChartData reprint = curves::storedCurves(present, kept);
    QVERIFY(reprint.curves.front().points.empty());
    QCOMPARE(reprint.curves.front().note, damaged);
    const curves::ChartData gone = curves::loadCurves(rows, kept);
    QCOMPARE(gone.curves[0].points, fromFile.curves.front().points); // the file's own curve needs none
    QVERIFY(gone.curves[1].points.empty());
    QCOMPARE(gone.curves[1].note, QStringLiteral("试验文件已不存在，") + damaged);
}

void TestEvaluationCurves::thinnedCurveKeepsEndsAndSteps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("spikeAt");
    QTest::newRow("a whole test of 20001 rows") << 20001 << 12345;
    QTest::newRow("spike next to the end") << 20001 << 19999;
    QTest::newRow("just above the limit") << kMaxCurvePoints + 1 << 200;
    QTest::newRow("within the limit: unchanged") << 120 << 60;
}

void TestEvaluationCurves::thinnedCurveKeepsEndsAndSteps()
{
    QFETCH(int, count);
    QFETCH(int, spikeAt);
    RutCurve points;
    for (int i = 0; i < count; ++i)
        points.push_back({i * 0.18 / 60.0, i == spikeAt ? 9.0 : 3.0 * std::pow(double(i) / count, 0.4)});
    const RutCurve thin = decimateCurve(points);
    QVERIFY(int(thin.size()) <= kMaxCurvePoints);
    if (count <= kMaxCurvePoints)
        QVERIFY(thin == points);
    QVERIFY(thin.front() == points.front());
    QVERIFY(thin.back() == points.back());
    QVERIFY(std::is_sorted(thin.begin(), thin.end(), [](const RutPoint &a, const RutPoint &b) { return a.minutes < b.minutes; }));
    QVERIFY(std::adjacent_find(thin.begin(), thin.end()) == thin.end());
    QVERIFY(std::find(thin.begin(), thin.end(), points[size_t(spikeAt)]) != thin.end());
}

void TestEvaluationCurves::t1AndT2FromTheWorkingTime_data()
{
    QTest::addColumn<float>("minutes");
    QTest::addColumn<float>("otherMinutes");
    QTest::addColumn<double>("t1");
    QTest::addColumn<double>("t2");
    QTest::newRow("standard 60 min") << 60.0f << 60.0f << 45.0 << 60.0;
    QTest::newRow("90 min") << 90.0f << 90.0f << 75.0 << 90.0;
    QTest::newRow("10 min: t1 at the start") << 10.0f << 10.0f << 0.0 << 10.0;
    QTest::newRow("working times differ: none") << 60.0f << 45.0f << -1.0 << -1.0;
}

void TestEvaluationCurves::t1AndT2FromTheWorkingTime()
{
    QFETCH(float, minutes);
    QFETCH(float, otherMinutes);
    QFETCH(double, t1);
    QFETCH(double, t2);
    SpecimenRow a, b;
    a.workingMinutes = minutes;
    b.workingMinutes = otherMinutes;
    a.path = b.path = QStringLiteral("/nonexistent/rutlab/curve.txt");
    const curves::ChartData data = curves::loadCurves({a, b});
    QCOMPARE(data.t1Minutes.value_or(-1), t1);
    QCOMPARE(data.t2Minutes.value_or(-1), t2);
    const std::vector<ReportOp> ops = curves::layoutCurves(data, QRectF(0, 0, 9000, 6000));
    const bool marked = std::any_of(ops.begin(), ops.end(), [](const ReportOp &op) { return op.text.startsWith(QStringLiteral("t2=")); });
    QCOMPARE(marked, t2 >= 0);
    if (t2 >= 0) {
        // The marks are vertical dashes in a colour of their own, one x for each.
        QSet<int> xs;
        for (const ReportOp &op : ops)
            if (op.kind == ReportOp::Kind::Line && op.colour == chart::kMarkColour) {
                QCOMPARE(op.x, op.x2);
                xs.insert(qRound(op.x));
            }
        QCOMPARE(xs.size(), t1 < t2 ? 2 : 1);
    }
}

void TestEvaluationCurves::chartHasEveryCurveAndItsLegend_data()
{
    QTest::addColumn<int>("specimens");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("inLegend");
    QTest::newRow("three") << 3 << 6000.0 << 3;
    QTest::newRow("twelve") << 12 << 8000.0 << 12;
    QTest::newRow("sixty in a small box: legend cut") << 60 << 6000.0 << -1;
}

void TestEvaluationCurves::chartHasEveryCurveAndItsLegend()
{
    QFETCH(int, specimens);
    QFETCH(double, height);
    QFETCH(int, inLegend);
    curves::ChartData data;
    for (int i = 0; i < specimens; ++i)
        data.curves.push_back({i + 1, QStringLiteral("第%1合同段 T-01 S-%2 通道1").arg(i % 3 + 1).arg(i + 1),
                               {{0, 0}, {30, 1.0 + i * 0.05}, {60, 2.0 + i * 0.1}}, {}});
    data.t1Minutes = 45;
    data.t2Minutes = 60;
    const QRectF box(500, 1000, 9500, height);
    const std::vector<ReportOp> ops = curves::layoutCurves(data, box);
    int legend = 0;
    bool cutSaid = false;
    for (const ReportOp &op : ops) {
        // Everything within the box: a text by its start and line height, a line by both ends.
        QVERIFY2(box.contains(QPointF(op.x, op.y)), qPrintable(op.text));
        if (op.kind == ReportOp::Kind::Text) {
            QVERIFY2(op.y + op.fontPt * 20 <= box.bottom() + 1, qPrintable(op.text));
            legend += op.text.contains(QStringLiteral(" 通道1")) ? 1 : 0;
            cutSaid = cutSaid || op.text.contains(QStringLiteral("图例从略"));
        } else {
            QVERIFY(box.contains(QPointF(op.x2, op.y2)));
        }
    }
    if (inLegend > 0) {
        QCOMPARE(legend, inLegend);
        QVERIFY(!cutSaid);
    } else {
        QVERIFY(legend > 0 && legend < specimens);
        QVERIFY(cutSaid);
    }
    // Every curve in its own colour, the legend's swatch included.
    for (int i = 0; i < std::min(specimens, 10); ++i)
        QVERIFY(std::count_if(ops.begin(), ops.end(), [i](const ReportOp &op) {
                    return op.kind == ReportOp::Kind::Line && op.colour == chart::curveColour(i);
                }) >= 2);
}

QTEST_MAIN(TestEvaluationCurves)
#include "tst_evaluation_curves.moc"
