/*
 * Checks that runClockText turns a float count of seconds into hours:minutes:seconds text, one
 * data row at a time.
 */
#include "run/run_clock.h"

#include <QtTest>

class RunClockTest : public QObject {
    Q_OBJECT
private slots:
    void text_data()
    {
        QTest::addColumn<float>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0f << "0:0:0";
        // Fields are not zero-padded: 307 = 5 * 60 + 7 gives "5:7", not "05:07".
        QTest::newRow("307 s") << 307.0f << "0:5:7";
        QTest::newRow("one second short of an hour") << 3599.0f << "0:59:59";
        QTest::newRow("an hour") << 3600.0f << "1:0:0";
        // 2 * 3600 + 3 * 60 + 4: three different values, so swapped fields would fail.
        QTest::newRow("long test") << 7384.0f << "2:3:4";
    }
    void text()
    {
        QFETCH(float, seconds);
        QFETCH(QString, text);
        QCOMPARE(runClockText(seconds), text);
    }
};

QTEST_APPLESS_MAIN(RunClockTest)
#include "tst_run_clock.moc"
