// The running test's journal as a format: what is written reads back exactly, and whatever a power cut
// leaves of the file, no sample is read from a line that was not written whole.
#include "files/test_journal.h"

#include <QtTest>

namespace {
JournalConditions conditions()
{
    JournalConditions c;
    c.started = QDateTime(QDate(2026, 12, 18), QTime(9, 30, 5));
    c.minutes = 60;
    c.temperature = 60;
    c.disp2 = true;
    c.coefC2 = 0.8f;
    c.immersed = false;
    for (int k = 0; k < ReportHeader::kCount; ++k)
        c.header[size_t(k)] = QStringLiteral("表头 %1 \"引号\", 逗号").arg(k);
    c.testDate = QStringLiteral("2026-12-18");
    return c;
}

SampleRow row(int k) { return {1.25f + 0.001f * float(k), 0.875f, 60.125f, 59.875f, float(k), float(k * 2)}; }

QByteArray journalOf(int rows, bool ended, std::vector<qsizetype> *rowEnds = nullptr)
{
    QByteArray out = journalStart(conditions());
    for (int k = 0; k < rows; ++k) {
        out += journalRow(row(k));
        if (rowEnds)
            rowEnds->push_back(out.size());
    }
    if (ended)
        out += journalEnd();
    return out;
}
} // namespace

class TestJournalTest : public QObject {
    Q_OBJECT
private slots:
    void readsBackWhatWasWritten()
    {
        const auto j = readJournal(journalOf(5, true));
        QVERIFY(j);
        QVERIFY(j->conditions == conditions());
        QCOMPARE(j->rows.size(), size_t(5));
        for (int k = 0; k < 5; ++k)
            QCOMPARE(j->rows[size_t(k)], row(k));
        QVERIFY(j->ended);
        QCOMPARE(j->droppedLines, 0);
    }

    // A power cut may end the file at any byte: the rows read are exactly those whose line was whole.
    void cutAtEveryByte()
    {
        std::vector<qsizetype> rowEnds;
        const QByteArray whole = journalOf(4, true, &rowEnds);
        const qsizetype startSize = journalStart(conditions()).size();
        for (qsizetype cut = startSize; cut <= whole.size(); ++cut) {
            const auto j = readJournal(whole.left(cut));
            QVERIFY2(j, qPrintable(QString::number(cut)));
            const auto whole_rows = size_t(std::count_if(rowEnds.begin(), rowEnds.end(), [cut](qsizetype e) { return e <= cut; }));
            QCOMPARE(j->rows.size(), whole_rows);
            for (size_t k = 0; k < j->rows.size(); ++k)
                QCOMPARE(j->rows[k], row(int(k)));
            QCOMPARE(j->ended, cut == whole.size());
        }
        // Cut inside the conditions: nothing to recover.
        QVERIFY(!readJournal(whole.left(startSize - 3)));
    }

    void damagedLines_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<int>("rows"); // rows read; -1 for no journal at all
        QTest::newRow("a digit changed in row 2") << QByteArray("R 1.252 ") << QByteArray("R 1.259 ") << 2;
        QTest::newRow("row 3 out of order") << QByteArray(" 3 6 *") << QByteArray(" 7 6 *") << 3;
        QTest::newRow("another program's file") << QByteArray("rutlab-journal 1") << QByteArray("rutlab-journal 2") << -1;
        QTest::newRow("conditions damaged") << QByteArray("\"minutes\":\"60\"") << QByteArray("\"minutes\":\"90\"") << -1;
    }
    void damagedLines()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(int, rows);
        QByteArray bytes = journalOf(5, true);
        QVERIFY2(bytes.contains(from), bytes.constData());
        bytes.replace(bytes.indexOf(from), from.size(), to);
        const auto j = readJournal(bytes);
        if (rows < 0) {
            QVERIFY(!j);
            return;
        }
        QVERIFY(j);
        QCOMPARE(int(j->rows.size()), rows);
        QVERIFY(!j->ended); // nothing after a damaged line is believed, the end included
        QVERIFY(j->droppedLines > 0);
    }

    // A test that did not reach its working time is recovered with its rows and no result.
    void recoveredBeforeTheEnd()
    {
        const auto j = readJournal(journalOf(30, false));
        const auto test = recoveredTest(*j);
        QVERIFY(test);
        QCOMPARE(test->rows.size(), size_t(30));
        QCOMPARE(test->lastSampleIndex, 29.0f);
        QCOMPARE(test->dynStability1, 0.0f);
        QCOMPARE(test->fileTestMinutes, 60.0f);
        QCOMPARE(test->fileHasDisp2, uint8_t(1));
        QCOMPARE(test->strings[17], QStringLiteral("2026-12-18"));
        QVERIFY(!recoveredTest(*readJournal(journalOf(0, false))));
    }
};

QTEST_MAIN(TestJournalTest)
#include "tst_test_journal.moc"
