// Which calibration was in force when a test ran: each row is a register as a lab keeps it (a renewal, a
// correction, a withdrawal, a table file edited since) and a test against it.
#include "lab/calibration.h"

#include <QtTest>

using namespace calibration;

// Builds small calibration registers and compares the state that atTest gives one sensor on a
// test's date with the text a user would read. The register, the date and the hash of the
// conversion table go in, and stateText or warnings turns the judged states into words.
// recordProblem is tested apart from that, on single records before they would be accepted, and
// the snapshot text is written from judged states and read back. QtTest calls a method ending in
// _data first, then runs its namesake once per row, so the columns of the two must agree in name
// and type.
Q_DECLARE_METATYPE(std::vector<calibration::Record>)

namespace {

// 64 hex digits, the length of a SHA-256 in hex: recordProblem accepts this value as a table hash
// and refuses "zhb.txt". The two differ only so that a changed table can be told from the
// calibrated one.
const QByteArray kTableA = QByteArray(64, 'a');
const QByteArray kTableB = QByteArray(64, 'b');

// Dates are ISO text, and text that does not parse leaves an invalid QDate in the record. Only
// displacement sensors get a table hash, because a temperature record that carries one is refused
// by recordProblem.
Record rec(qint64 id, Sensor sensor, const QString &certificate, const QString &from, const QString &until,
           bool withdrawn = false)
{
    Record r;
    r.id = id;
    r.sensor = sensor;
    r.certificate = certificate;
    r.calibratedOn = QDate::fromString(from, Qt::ISODate);
    r.validUntil = QDate::fromString(until, Qt::ISODate);
    r.by = QStringLiteral("省计量院");
    r.reason = QStringLiteral("年度标定");
    r.tableSha256 = isDisplacement(sensor) ? kTableA : QByteArray();
    r.withdrawn = withdrawn;
    return r;
}

// The state text of sensor among the states; "not judged" when it is not there.
QString textOf(const std::vector<AtTest> &states, Sensor sensor)
{
    for (const AtTest &at : states)
        if (at.sensor == sensor)
            return stateText(at);
    // A text of its own for a missing sensor lets a failed comparison show that atTest left the
    // sensor out, not that it judged it wrongly.
    return QStringLiteral("not judged");
}

} // namespace

class TestCalibration : public QObject {
    Q_OBJECT
private slots:
    void inForce_data();
    void inForce();
    void sensorsInUse();
    void recordProblems_data();
    void recordProblems();
    void snapshotRoundTrip();
};

void TestCalibration::inForce_data()
{
    // The vector can be a column because its metatype is declared above; QFETCH has to name this
    // same type.
    QTest::addColumn<std::vector<Record>>("records");
    QTest::addColumn<QString>("testDate");
    QTest::addColumn<QByteArray>("table"); // empty: the table at the test is not known
    QTest::addColumn<QString>("expected"); // displacement sensor 1

    // The two base records overlap on 8 and 9 January 2026: this one ends on the 9th and the next
    // begins on the 8th. The renewal rows depend on that overlap.
    const Record y2025 = rec(1, Sensor::Displacement1, QStringLiteral("JZ-2025-01"), QStringLiteral("2025-01-10"),
                             QStringLiteral("2026-01-09"));
    const Record y2026 = rec(2, Sensor::Displacement1, QStringLiteral("JZ-2026-01"), QStringLiteral("2026-01-08"),
                             QStringLiteral("2027-01-07"));
    QTest::newRow("empty register") << std::vector<Record>{} << "2026-03-01" << kTableA << "没有标定记录";
    QTest::newRow("in force") << std::vector<Record>{y2025} << "2025-06-01" << kTableA
                              << "在有效期内（证书 JZ-2025-01，有效期至 2026-01-09）";
    QTest::newRow("first day counts") << std::vector<Record>{y2025} << "2025-01-10" << kTableA
                                      << "在有效期内（证书 JZ-2025-01，有效期至 2026-01-09）";
    QTest::newRow("last day counts") << std::vector<Record>{y2025} << "2026-01-09" << kTableA
                                     << "在有效期内（证书 JZ-2025-01，有效期至 2026-01-09）";
    // One day past validUntil, where the row before, on the last day itself, still passes.
    QTest::newRow("day after expired") << std::vector<Record>{y2025} << "2026-01-10" << kTableA
                                       << "标定已过期（证书 JZ-2025-01，有效期至 2026-01-09）";
    QTest::newRow("calibrated after the test") << std::vector<Record>{y2026} << "2025-12-01" << kTableA << "没有标定记录";
    // Both records cover 8 January, so the dates alone allow either; the one that began later is
    // named.
    QTest::newRow("renewal takes over") << std::vector<Record>{y2025, y2026} << "2026-01-08" << kTableA
                                        << "在有效期内（证书 JZ-2026-01，有效期至 2027-01-07）";
    QTest::newRow("older still in force, newer not begun")
        << std::vector<Record>{y2025, y2026} << "2026-01-07" << kTableA << "在有效期内（证书 JZ-2025-01，有效期至 2026-01-09）";
    QTest::newRow("expired names the latest begun")
        << std::vector<Record>{y2025, y2026} << "2027-02-01" << kTableA << "标定已过期（证书 JZ-2026-01，有效期至 2027-01-07）";

    // Same sensor and same start date as y2025, with a higher id and a later place in the list.
    // Both cover 2025-06-01, so the start date cannot decide between them.
    Record corrected = y2025;
    corrected.id = 3;
    corrected.certificate = QStringLiteral("JZ-2025-01A");
    corrected.validUntil = QDate(2025, 12, 31);
    QTest::newRow("a correction takes the place of the record")
        << std::vector<Record>{y2025, corrected} << "2025-06-01" << kTableA
        << "在有效期内（证书 JZ-2025-01A，有效期至 2025-12-31）";
    // Were it counted, y2026 would cover 2026-03-01. Without it only y2025 is left, which ended on
    // 2026-01-09, so the state is expired and names the older certificate.
    Record withdrawn = y2026;
    withdrawn.withdrawn = true;
    QTest::newRow("withdrawn counts as never made")
        << std::vector<Record>{y2025, withdrawn} << "2026-03-01" << kTableA << "标定已过期（证书 JZ-2025-01，有效期至 2026-01-09）";
    QTest::newRow("only a withdrawn one") << std::vector<Record>{withdrawn} << "2026-03-01" << kTableA << "没有标定记录";
    QTest::newRow("other sensor's record") << std::vector<Record>{rec(4, Sensor::Displacement2, "W2", "2025-01-01", "2027-01-01")}
                                           << "2026-03-01" << kTableA << "没有标定记录";
    // The dates are in order here; only the hash differs from the one in the record, and that
    // alone changes the state.
    QTest::newRow("table edited since calibration") << std::vector<Record>{y2026} << "2026-03-01" << kTableB
                                                    << "换算表与标定不符（证书 JZ-2026-01）";
    QTest::newRow("table not known: dates only") << std::vector<Record>{y2026} << "2026-03-01" << QByteArray()
                                                 << "在有效期内（证书 JZ-2026-01，有效期至 2027-01-07）";
    // Both checks fail in this row, and the expiry is the one reported.
    QTest::newRow("expired with another table stays expired") << std::vector<Record>{y2025} << "2026-03-01" << kTableB
                                                              << "标定已过期（证书 JZ-2025-01，有效期至 2026-01-09）";
    QTest::newRow("test date unreadable") << std::vector<Record>{y2026} << "" << kTableA << "未核对（试验日期无法识别）";
}

void TestCalibration::inForce()
{
    QFETCH(std::vector<Record>, records);
    QFETCH(QString, testDate);
    QFETCH(QByteArray, table);
    QFETCH(QString, expected);
    Use use;
    // A date that does not parse is passed on as an invalid QDate, since atTest has a state for
    // that case.
    use.testDate = QDate::fromString(testDate, Qt::ISODate);
    use.tableSha256 = table;
    QCOMPARE(textOf(atTest(records, use), Sensor::Displacement1), expected);
}

void TestCalibration::sensorsInUse()
{
    // Only the sensors a test used are judged; a second channel switched off is not warned about.
    const std::vector<Record> reg = {rec(1, Sensor::Displacement1, "D1", "2026-01-01", "2027-01-01"),
                                     rec(2, Sensor::Temperature1, "T1", "2024-01-01", "2025-01-01")};
    Use use;
    use.testDate = QDate(2026, 6, 1);
    std::vector<AtTest> states = atTest(reg, use);
    // With both second channels off, one displacement and one temperature sensor are left to
    // judge. D1 covers 1 June 2026 and gives no warning; T1 ended in 2025 and gives the only one.
    QCOMPARE(int(states.size()), 2);
    QCOMPARE(warnings(states), QStringList{QStringLiteral("温度传感器1：标定已过期（证书 T1，有效期至 2025-01-01）")});
    use.disp2 = use.temp2 = true;
    states = atTest(reg, use);
    QCOMPARE(textOf(states, Sensor::Displacement2), QStringLiteral("没有标定记录"));
    QCOMPARE(textOf(states, Sensor::Temperature2), QStringLiteral("没有标定记录"));
    // The expired T1 and the two second channels that have no record.
    QCOMPARE(warnings(states).size(), 3);
}

void TestCalibration::recordProblems_data()
{
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("until");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("problem"); // a part of the message; empty: accepted

    QTest::newRow("displacement with its table") << "disp1" << "2026-01-01" << "2027-01-01" << kTableA << "";
    // Start and end on the same day are accepted: a validity of one day is the shortest allowed.
    QTest::newRow("temperature without a table") << "temp2" << "2026-01-01" << "2026-01-01" << QByteArray() << "";
    QTest::newRow("end before start") << "disp1" << "2026-01-02" << "2026-01-01" << kTableA << "早于标定日期";
    QTest::newRow("no such day") << "disp1" << "2026-02-30" << "2027-01-01" << kTableA << "标定日期无法识别";
    QTest::newRow("other date form") << "disp1" << "2026-01-01" << "2027/01/01" << kTableA << "有效期至的日期无法识别";
    QTest::newRow("displacement without a table") << "disp2" << "2026-01-01" << "2027-01-01" << QByteArray() << "换算表";
    QTest::newRow("table not a hash") << "disp2" << "2026-01-01" << "2027-01-01" << QByteArray("zhb.txt") << "换算表";
    QTest::newRow("temperature with a table") << "temp1" << "2026-01-01" << "2027-01-01" << kTableA << "不对应换算表";
}

void TestCalibration::recordProblems()
{
    QFETCH(QString, sensor);
    QFETCH(QString, from);
    QFETCH(QString, until);
    QFETCH(QByteArray, table);
    QFETCH(QString, problem);
    // The dates are left invalid here and set below through dateNamed, so its strictness about the
    // form is tested too. sensorNamed is dereferenced unchecked: each row must use a name it
    // knows.
    Record r = rec(0, *sensorNamed(sensor), QStringLiteral("C-1"), QString(), QString());
    r.calibratedOn = dateNamed(from);
    r.validUntil = dateNamed(until);
    // Replaces the hash that rec chose by sensor, otherwise the rows with a wrong or missing table
    // could not occur.
    r.tableSha256 = table;
    const QString got = recordProblem(r);
    if (problem.isEmpty())
        QCOMPARE(got, QString());
    else
        QVERIFY2(got.contains(problem), qPrintable(got));
}

void TestCalibration::snapshotRoundTrip()
{
    // What an entry keeps reads back as judged; a damaged or missing text reads as not recorded, never as a state.
    Use use;
    use.testDate = QDate(2026, 6, 1);
    use.disp2 = true;
    use.tableSha256 = kTableA;
    const std::vector<AtTest> states =
        atTest({rec(1, Sensor::Displacement2, "D2-证书", "2025-01-01", "2026-01-01")}, use);
    const QString text = snapshotText(states);
    // Comparing with an optional demands two things at once: the text was readable, and each state
    // in it equals the one judged.
    QCOMPARE(snapshotFrom(text), std::optional(states));
    QCOMPARE(displacementText(text, 2), QStringLiteral("标定已过期（证书 D2-证书，有效期至 2026-01-01）"));
    QCOMPARE(displacementText(text, 1), QStringLiteral("没有标定记录"));
    QCOMPARE(displacementText(QString(), 1), QStringLiteral("未记录"));
    QCOMPARE(displacementText(QStringLiteral("[{\"sensor\":\"disp1\",\"state\":\"valid?\"}]"), 1), QStringLiteral("未记录"));
}

QTEST_MAIN(TestCalibration)
#include "tst_calibration.moc"
