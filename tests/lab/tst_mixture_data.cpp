// Specimen data and stored curves as plain values: what a typed field becomes (or why it is refused), which
// header texts name a mixture, how a long curve is cut down without losing its shape, and the bytes a curve
// is stored as: exactly the values back, and damaged bytes refused.
#include "core/numbers.h"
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
    void storedCurveReadsBackExactly_data();
    void storedCurveReadsBackExactly();
    void damagedStoredCurveIsRefused_data();
    void damagedStoredCurveIsRefused();
    void curveOfAnEarlierArchive();
};

Q_DECLARE_METATYPE(RutCurve)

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

namespace {

// A test's curve as curveOfTest makes it: seconds read from the file, divided as a float; depths in
// thousandths of a millimetre as the program rounds them.
RutPoint sample(float seconds, float depth) { return {double(seconds / 60.0f), double(num::roundTo(depth, 3))}; }

bool sameBits(const RutCurve &a, const RutCurve &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(RutPoint)) == 0);
}

// The CRC-32 that closes stored curve bytes, bit by bit: to make damage a checksum alone does not catch.
QByteArray sealed(QByteArray body)
{
    uint32_t c = 0xffffffffu;
    for (char byte : body) {
        c ^= uchar(byte);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    c ^= 0xffffffffu;
    for (int i = 0; i < 4; ++i)
        body.append(char(c >> (8 * i)));
    return body;
}

} // namespace

void TestMixtureData::storedCurveReadsBackExactly_data()
{
    QTest::addColumn<RutCurve>("curve");
    QTest::addColumn<int>("form");         // the first byte: 1 on a grid, 2 single, 3 double precision
    QTest::addColumn<int>("bytesAPoint"); // at most, on average; 0 for no bound

    QTest::newRow("empty") << RutCurve{} << 1 << 0;
    QTest::newRow("one point") << RutCurve{sample(0, 0)} << 1 << 0;
    RutCurve test;
    for (int i = 0; i < 400; ++i) // two frames a second, thinned: a few seconds apart, rising by thousandths
        test.push_back(sample(float(i * 9), 3.0f * std::pow(float(i) / 400.0f, 0.4f)));
    QTest::newRow("a test's curve") << test << 1 << 3;
    QTest::newRow("negatives") << RutCurve{sample(-30, -1.25f), sample(0, 0), sample(30, -0.001f), sample(60, 2)} << 1 << 0;
    QTest::newRow("big jumps") << RutCurve{sample(0, 0), sample(36000, 29.999f), sample(36001, -29.999f), sample(2, 0.001f)} << 1 << 0;
    QTest::newRow("tenths of a second and of a mm")
        << RutCurve{{double(float(0.5f) / 60.0f), 0.5}, {double(float(12.3f) / 60.0f), double(1.7f)}} << 1 << 0;
    QTest::newRow("depth off the grid") << RutCurve{sample(0, 0), {0.5, double(1.0f / 3.0f)}} << 2 << 0;
    QTest::newRow("time off the grid") << RutCurve{{double(1.0f / 7.0f), 0}, sample(60, 1)} << 2 << 0;
    QTest::newRow("negative zero kept") << RutCurve{sample(0, 0), {0.5, -0.0}} << 2 << 0;
    QTest::newRow("not single precision") << RutCurve{sample(0, 0), {0.1, 2.2}} << 3 << 0;
    QTest::newRow("beyond any grid") << RutCurve{{double(1e20f), double(7e-39f)}, {double(3.4e38f), double(-1e-30f)}} << 2 << 0;
    // Floats of every size and sign, as a file written by hand may hold: each must read back as itself.
    RutCurve random;
    uint32_t state = 12345;
    for (int i = 0; i < 2000; ++i) {
        float v[2];
        for (float &f : v) {
            do {
                state = state * 1664525u + 1013904223u;
                std::memcpy(&f, &state, sizeof f);
            } while (!std::isfinite(f));
        }
        random.push_back({double(v[0]), double(v[1])});
    }
    QTest::newRow("random floats") << random << 2 << 0;
}

void TestMixtureData::storedCurveReadsBackExactly()
{
    QFETCH(RutCurve, curve);
    QFETCH(int, form);
    QFETCH(int, bytesAPoint);
    const QByteArray bytes = curveBytes(curve);
    QCOMPARE(int(uchar(bytes.at(0))), form);
    if (bytesAPoint > 0)
        QVERIFY2(bytes.size() <= qsizetype(curve.size()) * bytesAPoint, qPrintable(QString::number(bytes.size())));
    QString why;
    const std::optional<RutCurve> back = curveFromBytes(bytes, &why);
    QVERIFY2(back, qPrintable(why));
    QVERIFY(sameBits(*back, curve));
}

void TestMixtureData::damagedStoredCurveIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    const QByteArray good = curveBytes({sample(0, 0), sample(9, 0.123f), sample(18, 0.2f)});
    const QString damaged = QStringLiteral("保存的曲线数据不完整或已损坏");
    QTest::newRow("no bytes") << QByteArray() << damaged;
    for (qsizetype n = 1; n < good.size(); ++n)
        QTest::addRow("cut to %d bytes", int(n)) << good.left(n) << damaged;
    for (qsizetype bit = 0; bit < good.size() * 8; ++bit) {
        QByteArray flipped = good;
        flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
        QTest::addRow("bit %d flipped", int(bit)) << flipped << damaged;
    }
    QTest::newRow("a text of an earlier archive") << QByteArray("0 0;0.15 0.123") << damaged;
    // Sealed with a right checksum, as no writer of this program makes them.
    const QByteArray body = good.left(good.size() - 4);
    QTest::newRow("unknown form") << sealed(QByteArray(1, '\x07') + body.mid(1)) << QStringLiteral("保存的曲线数据格式未知（7）");
    QTest::newRow("more points than bytes") << sealed(QByteArray("\x01\x03\x7f", 3) + body.mid(3)) << QStringLiteral("保存的曲线数据已损坏");
    QTest::newRow("fewer points than bytes") << sealed(QByteArray("\x01\x03\x02", 3) + body.mid(3)) << QStringLiteral("保存的曲线数据已损坏");
    QTest::newRow("a byte left over") << sealed(body + '\0') << QStringLiteral("保存的曲线数据已损坏");
    QTest::newRow("depth decimals out of range") << sealed(QByteArray("\x01\x0f", 2) + body.mid(2)) << QStringLiteral("保存的曲线数据已损坏");
    QTest::newRow("a change beyond any grid")
        << sealed(QByteArray("\x01\x03\x01\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 14)) << QStringLiteral("保存的曲线数据已损坏");
    QTest::newRow("a varint without end") << sealed(QByteArray("\x01\x03\x01\x80\x80", 5)) << QStringLiteral("保存的曲线数据已损坏");
    QTest::newRow("single precision cut short") << sealed(QByteArray("\x02\x01\x00\x00\x80\x3f", 6)) << QStringLiteral("保存的曲线数据已损坏");
}

void TestMixtureData::damagedStoredCurveIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    QString reason;
    QVERIFY(!curveFromBytes(bytes, &reason));
    QCOMPARE(reason, why);
}

// The text an archive of an earlier version kept: read as the floats it was written from; anything else is no curve.
void TestMixtureData::curveOfAnEarlierArchive()
{
    const std::optional<RutCurve> curve = curveFromText(QStringLiteral("0 0;0.15 0.123;60 3.456;-0.5 -0"));
    QVERIFY(curve);
    QVERIFY(sameBits(*curve, {{0, 0}, {double(0.15f), double(0.123f)}, {60, double(3.456f)}, {-0.5, -0.0}}));
    QVERIFY(curveFromText(QString())->empty());
    for (const char *damaged : {"1 2;3", "1 2;x 4", "1 nan", "1 2;"})
        QVERIFY2(!curveFromText(QString::fromLatin1(damaged)), damaged);
}

QTEST_MAIN(TestMixtureData)
#include "tst_mixture_data.moc"
