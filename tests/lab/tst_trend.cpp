// The trend of dynamic stability over test date: which rows become points and where, what is drawn at 6000
// or left out and said so, the requirement line and the evaluations' means.
#include "lab/chart_drawing.h"
#include "lab/trend.h"

#include <QtTest>

class TestTrend : public QObject {
    Q_OBJECT
private slots:
    void pointsOfTheRows_data();
    void pointsOfTheRows();
    void requirementAndMeansOnTheChart();
    void requirementOfTheRows();
};

namespace {

// A row of the archive: its date as stored, its reported DS (none: no rut growth), superseded or not.
SpecimenRow row(qint64 id, const QString &date, std::optional<double> ds, bool superseded = false)
{
    SpecimenRow r;
    r.id = id;
    r.testDate = date;
    r.reportedDs = ds;
    r.superseded = superseded;
    return r;
}

using Rows = std::vector<SpecimenRow>;

} // namespace

Q_DECLARE_METATYPE(Rows)

void TestTrend::pointsOfTheRows_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QList<qint64>>("order"); // the points' specimens in date order
    QTest::addColumn<QList<double>>("drawnAt");
    QTest::addColumn<QString>("summary");
    QTest::newRow("plain values, sorted by date")
        << Rows{row(1, "2025-03-01", 2900), row(2, "2024-11-15", 3100.5), row(3, "2025-01-20", 2500)}
        << QList<qint64>{2, 3, 1} << QList<double>{3100.5, 2500, 2900}
        << QStringLiteral("共 3 个试件结果（%1 至 %2）").arg(testDateText("2024-11-15"), testDateText("2025-03-01"));
    QTest::newRow("above 6000 and no rut growth at 6000")
        << Rows{row(1, "2025-03-01", 7200), row(2, "2025-03-02", std::nullopt), row(3, "2025-03-03", 5999)}
        << QList<qint64>{1, 2, 3} << QList<double>{6000, 6000, 5999}
        << QStringLiteral("共 3 个试件结果（%1 至 %2）；1 个大于6000次/mm、1 个无车辙增长的试件按6000绘出")
               .arg(testDateText("2025-03-01"), testDateText("2025-03-03"));
    QTest::newRow("no date and older versions left out, and said so")
        << Rows{row(1, "记录丢失", 3000), row(2, "2025-03-05", 3200, true), row(3, "2025-03-06", 3300), row(4, "", 100)}
        << QList<qint64>{3} << QList<double>{3300}
        << QStringLiteral("共 1 个试件结果（%1 至 %1）；2 个试验日期无法识别，未绘出；1 个旧版本的结果未绘出").arg(testDateText("2025-03-06"));
    Rows withShort{row(1, "2025-03-05", 3200), row(2, "2025-03-06", 9000)};
    withShort[1].workingMinutes = 5; // its DS divides five minutes of passes
    QTest::newRow("a test under 15 minutes left out, and said so")
        << withShort << QList<qint64>{1} << QList<double>{3200}
        << QStringLiteral("共 1 个试件结果（%1 至 %1）；1 个工作时间不足15分钟的试件（非标准动稳定度）未绘出").arg(testDateText("2025-03-05"));
    QTest::newRow("nothing to draw") << Rows{row(1, "unknown", 3000)} << QList<qint64>{} << QList<double>{}
                                     << QStringLiteral("没有可绘出的试件结果；1 个试验日期无法识别，未绘出");
}

void TestTrend::pointsOfTheRows()
{
    QFETCH(Rows, rows);
    QFETCH(QList<qint64>, order);
    QFETCH(QList<double>, drawnAt);
    QFETCH(QString, summary);
    const trend::TrendData data = trend::trendData(rows);
    QList<qint64> ids;
    QList<double> at;
    for (const trend::Point &p : data.points) {
        ids << p.specimenId;
        at << p.ds;
    }
    QCOMPARE(ids, order);
    QCOMPARE(at, drawnAt);
    QCOMPARE(trend::summaryText(data), summary);
    QCOMPARE(data.empty(), order.isEmpty());
}

void TestTrend::requirementAndMeansOnTheChart()
{
    const Rows rows{row(1, "2025-01-10", 3200), row(2, "2025-01-10", 2600), row(3, "2025-02-14", 7000),
                    row(4, "2025-03-20", 2750)};
    // Each evaluation's mean at the latest test date of its specimens.
    const std::optional<trend::Mean> second = trend::meanOf({rows[3], rows[2]}, 2800.0, QStringLiteral("评定 2"));
    QVERIFY(second);
    QCOMPARE(second->date, QDate(2025, 3, 20));
    QVERIFY(!trend::meanOf({rows[0]}, std::nullopt, QStringLiteral("no mean")));
    QVERIFY(!trend::meanOf({row(9, "2025/1/1", 3000)}, 3000.0, QStringLiteral("no date")));
    const std::vector<trend::Mean> means{*second, *trend::meanOf({rows[0], rows[1]}, 2900.0, QStringLiteral("评定 1")),
                                         {QDate(), 1000, QStringLiteral("no date")}};
    const trend::TrendData data = trend::trendData(rows, 2800.0, means);
    QCOMPARE(data.belowRequirement, 2); // 2600 and 2750; 7000 drawn at 6000 meets it

    // The requirement the rows name: a row that names none fails none, and is said apart.
    Rows named = rows;
    for (size_t i : {0, 1})
        named[i].specimenData.requiredDs = 2800;
    const trend::TrendData own = trend::trendData(named);
    QCOMPARE(own.requirement, std::optional<double>(2800));
    QCOMPARE(own.belowRequirement, 1);   // 2600; 2750 names no requirement
    QCOMPARE(own.withoutRequirement, 2); // 7000 and 2750
    QVERIFY2(trend::summaryText(own).contains(QStringLiteral("1 个试件低于要求值（2 个试件未填写要求值，未计入）")),
             qPrintable(trend::summaryText(own)));
    QCOMPARE(data.means.size(), size_t(2));
    QCOMPARE(data.means.front().date, QDate(2025, 1, 10));
    QCOMPARE(data.to, QDate(2025, 3, 20));
    QVERIFY2(trend::summaryText(data).contains(QStringLiteral("要求值 ≥2800 次/mm，2 个试件低于要求值；2 次评定的平均值")),
             qPrintable(trend::summaryText(data)));

    const QRectF box(0, 0, 12000, 7000);
    const std::vector<ReportOp> ops = trend::layoutTrend(data, box);
    auto lines = [&ops](const QColor &c) {
        std::vector<ReportOp> out;
        std::copy_if(ops.begin(), ops.end(), std::back_inserter(out),
                     [&c](const ReportOp &op) { return op.kind == ReportOp::Kind::Line && op.colour == c; });
        return out;
    };
    auto texts = [&ops](const QString &t) {
        return std::count_if(ops.begin(), ops.end(), [&t](const ReportOp &op) { return op.kind == ReportOp::Kind::Text && op.text == t; });
    };
    // The requirement: horizontal dashes across the plot at one height, labelled, and a key in the legend.
    const std::vector<ReportOp> requirement = lines(QColor(220, 0, 0));
    QVERIFY(requirement.size() > 20);
    std::map<int, int> heights;
    for (const ReportOp &op : requirement)
        if (op.y == op.y2)
            ++heights[qRound(op.y)];
    QVERIFY(heights.size() == 2); // the line, and the legend's key below the plot
    QVERIFY(heights.begin()->second > 20);
    QCOMPARE(texts(QStringLiteral("要求值 ≥2800")), 1);
    // Three plain points (two lines each), one at 6000 (a triangle), two means, each legend key once.
    QCOMPARE(lines(QColor(0, 90, 220)).size(), size_t(2 * 3 + 2));
    QCOMPARE(lines(QColor(230, 130, 0)).size(), size_t(3 + 3));
    QCOMPARE(lines(QColor(0, 130, 0)).size(), size_t(2 + 1));
    for (const char *key : {"试件动稳定度", "大于6000或无车辙增长（按6000绘出）", "评定平均值", "要求值"})
        QCOMPARE(texts(QString::fromUtf8(key)), 1);
    for (const ReportOp &op : ops)
        QVERIFY2(box.contains(QPointF(op.x, op.y)), qPrintable(op.text));

    // A whole archive of the same values draws each place once.
    Rows many = rows;
    for (int i = 0; i < 5000; ++i)
        many.push_back(row(100 + i, "2025-01-10", 3200));
    const std::vector<ReportOp> manyOps = trend::layoutTrend(trend::trendData(many, 2800.0, means), box);
    QCOMPARE(std::count_if(manyOps.begin(), manyOps.end(), [](const ReportOp &op) { return op.colour == QColor(0, 90, 220); }),
             std::ptrdiff_t(2 * 3 + 2));

    // Without requirement, means or censored values their keys stay out of the legend.
    const std::vector<ReportOp> plain = trend::layoutTrend(trend::trendData({row(1, "2025-01-10", 3200)}), box);
    QVERIFY(std::none_of(plain.begin(), plain.end(), [](const ReportOp &op) {
        return op.text.startsWith(QStringLiteral("要求值")) || op.text == QStringLiteral("评定平均值");
    }));
}

void TestTrend::requirementOfTheRows()
{
    auto required = [](qint64 id, std::optional<double> ds) {
        SpecimenRow r = row(id, "2025-01-10", 3000);
        r.specimenData.requiredDs = ds;
        return r;
    };
    // Rows that name none do not count against those that do.
    trend::TrendData data = trend::trendData({required(1, 2800), required(2, std::nullopt), required(3, 2800)});
    QCOMPARE(data.requirement, std::optional<double>(2800));
    QVERIFY(data.differingRequirements.isEmpty());
    // Different requirements (the filter holds two mixtures): no line, and the line under the chart says why.
    data = trend::trendData({required(1, 3000), required(2, 2800), required(3, 2800)});
    QVERIFY(!data.requirement);
    QVERIFY2(trend::summaryText(data).endsWith(QStringLiteral("；所列试件的要求值不同（2800、3000 次/mm），未画要求值线；请按混合料类型筛选")),
             qPrintable(trend::summaryText(data)));
    // A requirement given by the caller wins.
    QCOMPARE(trend::trendData({required(1, 3000)}, 2500.0).requirement, std::optional<double>(2500));
    QVERIFY(!trend::trendData({required(1, std::nullopt)}).requirement);
}

QTEST_MAIN(TestTrend)
#include "tst_trend.moc"
