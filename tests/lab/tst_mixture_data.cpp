// Specimen data and stored curves as plain values: what a typed field becomes (or why it is refused), which
// header texts name a mixture, and how a long curve is cut down without losing its shape.
#include "lab/archive_record.h"

#include <QtTest>

#include <cmath>
#include <cstring>

class TestMixtureData : public QObject {
    Q_OBJECT
private slots:
    void typedFields_data();
    void typedFields();
    void mixtureFromHeaderTexts_data();
    void mixtureFromHeaderTexts();
    void longCurveKeepsItsShape();
    void curveTextRoundTrip();
};

void TestMixtureData::typedFields_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("stored"); // the field's text afterwards, or a part of the message
    const int content = int(SpecimenField::AsphaltContent), voids = int(SpecimenField::AirVoids),
              density = int(SpecimenField::Density), required = int(SpecimenField::RequiredDs),
              source = int(SpecimenField::Source), mixture = int(SpecimenField::MixtureType);
    QTest::newRow("text trimmed") << mixture << " SMA-13 " << true << "SMA-13";
    QTest::newRow("empty is unknown") << content << "  " << true << "";
    QTest::newRow("content") << content << "4.8" << true << "4.8";
    QTest::newRow("content zero") << content << "0" << false << "沥青含量（%）应大于 0";
    QTest::newRow("content too high") << content << "48" << false << "不大于 20";
    QTest::newRow("not a number") << voids << "4,5" << false << "应为数字";
    QTest::newRow("voids zero") << voids << "0" << true << "0";
    QTest::newRow("voids negative") << voids << "-1" << false << "空隙率";
    QTest::newRow("density") << density << "2.412" << true << "2.412";
    QTest::newRow("density in kg/m3") << density << "2412" << false << "密度";
    QTest::newRow("requirement") << required << "2800" << true << "2800";
    QTest::newRow("requirement above 6000") << required << "8000" << false << "不大于 6000";
    QTest::newRow("infinite") << required << "inf" << false << "动稳定度要求";
    QTest::newRow("source in Chinese") << source << "现场芯样" << true << "现场芯样";
    QTest::newRow("source word") << source << "lab" << true << "室内成型";
    QTest::newRow("unknown source") << source << "工地" << false << "室内成型";
}

void TestMixtureData::typedFields()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(QString, stored);
    SpecimenData data;
    data.airVoids = 4; // a value a refused field leaves as it was
    data.asphaltContent = 5;
    data.density = 2.3;
    data.requiredDs = 1000;
    data.source = SpecimenSource::LabMoulded;
    const SpecimenData before = data;
    QString error;
    QCOMPARE(setSpecimenField(data, SpecimenField(field), typed, &error), ok);
    if (ok) {
        QCOMPARE(specimenFieldText(data, SpecimenField(field)), stored);
        QVERIFY(specimenDataProblem(data).isEmpty());
    } else {
        QVERIFY2(error.contains(stored), qPrintable(error));
        QCOMPARE(data, before);
    }
}

void TestMixtureData::mixtureFromHeaderTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mixture");
    QTest::newRow("plain") << "AC-13" << "AC-13";
    QTest::newRow("lower case") << "sma-13 车辙试验" << "SMA-13";
    QTest::newRow("beside Chinese") << "某高速OGFC-13上面层" << "OGFC-13";
    QTest::newRow("coarse type") << "AC-20C 中面层" << "AC-20C";
    QTest::newRow("base course") << "ATB-25" << "ATB-25";
    QTest::newRow("specimen number of it") << "AM-20-3" << "AM-20";
    QTest::newRow("same twice") << "AC-13\nAC-13-1" << "AC-13";
    QTest::newRow("two different") << "AC-13\nSMA-13" << "";
    QTest::newRow("inside a word") << "XAC-13" << "";
    QTest::newRow("longer number") << "AC-135" << "";
    QTest::newRow("no hyphen") << "AC13" << "";
    QTest::newRow("not a nominal size") << "AC-14" << "";
    QTest::newRow("unknown code") << "QW-13" << "";
    QTest::newRow("decimal") << "AC-13.5" << "";
    QTest::newRow("nothing") << "某高速公路" << "";
}

void TestMixtureData::mixtureFromHeaderTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, mixture);
    QCOMPARE(mixtureDesignation(text), mixture);
}

// 20001 samples (a long test): at most the points kept, first and last among them, in time order, and a
// one-sample spike and a one-sample dip still there.
void TestMixtureData::longCurveKeepsItsShape()
{
    RutCurve full;
    for (int i = 0; i <= 20000; ++i)
        full.push_back({i * 0.003, 0.1 + i * 0.0002});
    full[7001].depth = 9.5;  // a spike
    full[15003].depth = 0.0; // a dip
    const RutCurve kept = decimateCurve(full);
    QVERIFY(kept.size() <= size_t(kMaxCurvePoints));
    QVERIFY(kept.size() >= size_t(kMaxCurvePoints - 2));
    QCOMPARE(kept.front(), full.front());
    QCOMPARE(kept.back(), full.back());
    QVERIFY(std::is_sorted(kept.begin(), kept.end(), [](const RutPoint &a, const RutPoint &b) { return a.minutes < b.minutes; }));
    QVERIFY(std::find(kept.begin(), kept.end(), full[7001]) != kept.end());
    QVERIFY(std::find(kept.begin(), kept.end(), full[15003]) != kept.end());
    // The envelope: no kept point lies off the full curve's range.
    QCOMPARE(std::max_element(kept.begin(), kept.end(), [](auto &a, auto &b) { return a.depth < b.depth; })->depth, 9.5);
    // A short curve is kept whole.
    const RutCurve shortOne(full.begin(), full.begin() + kMaxCurvePoints);
    QCOMPARE(decimateCurve(shortOne), shortOne);
}

void TestMixtureData::curveTextRoundTrip()
{
    RutCurve curve = {{0, 0}, {0.05, 0.123}, {60, 3.456}, {1e-7, -0.5}, {333.35, -0.0}, {1e20, 7e-39}};
    // Floats of every size and sign: each must read back as the very float written.
    uint32_t state = 12345;
    for (int i = 0; i < 2000; ++i) {
        float v[2];
        for (float &f : v) {
            do {
                state = state * 1664525u + 1013904223u;
                std::memcpy(&f, &state, sizeof f);
            } while (!std::isfinite(f));
        }
        curve.push_back({double(v[0]), double(v[1])});
    }
    const std::optional<RutCurve> back = curveFromText(curveText(curve));
    QVERIFY(back);
    QCOMPARE(back->size(), curve.size());
    for (size_t i = 0; i < curve.size(); ++i) {
        QCOMPARE(float(back->at(i).minutes), float(curve[i].minutes));
        QCOMPARE(float(back->at(i).depth), float(curve[i].depth));
    }
    QVERIFY(curveFromText(QString())->empty());
    for (const char *damaged : {"1 2;3", "1 2;x 4", "1 nan", "1 2;"})
        QVERIFY2(!curveFromText(QString::fromLatin1(damaged)), damaged);
}

QTEST_MAIN(TestMixtureData)
#include "tst_mixture_data.moc"
