// The run's state machine without a window: sequences of the operator's intents, timer ticks and frames,
// and the commands and states they give.
#include "core/instrument.h"
#include "core/numbers.h"
#include "run/run_control.h"

#include "support/byte_strings.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {
const QByteArray kStart = testui::bytes({30, 170, 0, 0, 0});
const QByteArray kStop = testui::bytes({30, 85, 0, 0, 0});
const QByteArray kTempOn = testui::bytes({27, 170, 0, 0, 0});
const QByteArray kTempOff = testui::bytes({27, 85, 0, 0, 0});
const QByteArray kPause = testui::bytes({29, 170, 0, 0, 0});
const QByteArray kResume = testui::bytes({29, 85, 0, 0, 0});

RutRecord freshRecord(float minutes)
{
    RutRecord r;
    r.testTemperature = 60;
    r.testMinutes = minutes;
    r.chartSpanMinutes = 60;
    for (size_t k = 0; k < 11; ++k)
        r.convTable1[k] = r.convTable2[k] = float(k);
    return r;
}

// A frame whose depth grows with the sample, so that the test has a dynamic stability.
InstrumentFrame frameFor(const RutRecord &r)
{
    const auto depth = int16_t(1000 + int(r.sampleIndex) % 10000);
    return {depth, depth, int16_t(4472 + 983), int16_t(4472 + 983)};
}
} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)
Q_DECLARE_METATYPE(ResultTexts)

class RunControlTest : public QObject {
    Q_OBJECT
private slots:
    void sequences_data()
    {
        QTest::addColumn<float>("minutes");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::addColumn<RunControl::State>("state");
        QTest::addColumn<QString>("signalsSeen"); // initials of the notable signals, in order

        using L = QList<QByteArray>;
        using S = RunControl::State;
        QTest::newRow("start refused below one minute") << 0.5f << "start" << L{} << S::Idle << "R";
        QTest::newRow("start") << 60.0f << "start" << L{kStart, kTempOn} << S::Settling << "";
        QTest::newRow("start with temperature control on") << 60.0f << "temp+ start" << L{kTempOn, kStart} << S::Settling << "";
        QTest::newRow("settling ends") << 60.0f << "start settled" << L{kStart, kTempOn} << S::Sampling << "";
        QTest::newRow("second start while settling") << 60.0f << "start start" << L{kStart, kTempOn} << S::Settling << "";
        QTest::newRow("stop during settling asks nothing") << 60.0f << "start stop?" << L{kStart, kTempOn} << S::Settling << "";
        QTest::newRow("stop declined") << 60.0f << "start settled stop? no" << L{kStart, kTempOn} << S::Sampling << "QD";
        QTest::newRow("stop confirmed") << 60.0f << "start settled tick stop? yes"
                                        << L{kStart, kTempOn, kStop, kTempOff} << S::Idle << "Q";
        QTest::newRow("stop while paused sends no resume") << 60.0f << "start settled pause stop? yes"
                                                           << L{kStart, kTempOn, kPause, kStop, kTempOff} << S::Idle << "Q";
        QTest::newRow("pause and resume") << 60.0f << "start settled pause resume" << L{kStart, kTempOn, kPause, kResume}
                                          << S::Sampling << "";
        QTest::newRow("natural end") << 16.0f << "start settled frames:3 clock:960 frames:1"
                                     << L{kStart, kTempOn, kStop, kTempOff} << S::Idle << "E";
        QTest::newRow("answer after the natural end") << 16.0f << "start settled stop? clock:960 frames:1 yes"
                                                      << L{kStart, kTempOn, kStop, kTempOff} << S::Idle << "QWE";
        QTest::newRow("pause toggle after the end does nothing") << 16.0f << "start settled clock:960 frames:1 pause"
                                                                 << L{kStart, kTempOn, kStop, kTempOff} << S::Idle << "E";
        QTest::newRow("end on row 20000") << 1000.0f << "start settled frames:20001"
                                          << L{kStart, kTempOn, kStop, kTempOff} << S::Idle << "EM";
        QTest::newRow("start again after a stop") << 60.0f << "start settled stop? yes start"
                                                  << L{kStart, kTempOn, kStop, kTempOff, kStart, kTempOn} << S::Settling << "Q";
    }

    void sequences()
    {
        QFETCH(float, minutes);
        QFETCH(QString, events);
        QFETCH(QList<QByteArray>, commands);
        QFETCH(RunControl::State, state);
        QFETCH(QString, signalsSeen);

        RutRecord record = freshRecord(minutes);
        QList<QByteArray> sent;
        RunControl::Hooks hooks;
        hooks.send = [&sent](const QByteArray &b) {
            sent << b;
            return true;
        };
        hooks.switches = [] { return ChannelSwitches{true, true}; };
        qint64 nowMs = 0; // a tick is one second of a played clock
        hooks.clockMs = [&nowMs] { return nowMs; };
        RunControl run(record, hooks);
        QString seen;
        connect(&run, &RunControl::startRefused, this, [&seen] { seen += QLatin1Char('R'); });
        connect(&run, &RunControl::stopQuestionAsked, this, [&seen] { seen += QLatin1Char('Q'); });
        connect(&run, &RunControl::stopDeclined, this, [&seen] { seen += QLatin1Char('D'); });
        connect(&run, &RunControl::stopQuestionWithdrawn, this, [&seen] { seen += QLatin1Char('W'); });
        connect(&run, &RunControl::testEnded, this, [&seen](const ResultTexts &, bool) { seen += QLatin1Char('E'); });
        connect(&run, &RunControl::message, this, [&seen](const QString &, bool warning) {
            if (warning)
                seen += QLatin1Char('M');
        });

        for (const QString &e : events.split(QLatin1Char(' '))) {
            const QString name = e.section(QLatin1Char(':'), 0, 0);
            const int count = e.contains(QLatin1Char(':')) ? e.section(QLatin1Char(':'), 1).toInt() : 1;
            if (name == QLatin1String("start"))
                run.start();
            else if (name == QLatin1String("temp+"))
                run.setTemperatureControl(true);
            else if (name == QLatin1String("settled"))
                run.beginSampling();
            else if (name == QLatin1String("tick") || name == QLatin1String("clock"))
                for (int i = 0; i < count; ++i) {
                    nowMs += 1000;
                    run.tickClock();
                }
            else if (name == QLatin1String("frames"))
                for (int i = 0; i < count; ++i)
                    run.onFrame(frameFor(record));
            else if (name == QLatin1String("pause") || name == QLatin1String("resume")) {
                run.pressPause(name == QLatin1String("pause"));
                run.applyPause();
            } else if (name == QLatin1String("stop?"))
                run.requestStop();
            else if (name == QLatin1String("yes") || name == QLatin1String("no"))
                run.answerStop(name == QLatin1String("yes"));
            else
                QFAIL(qPrintable(QStringLiteral("unknown event ") + e));
        }
        QCOMPARE(sent, commands);
        QCOMPARE(run.state(), state);
        QCOMPARE(seen, signalsSeen);
        QCOMPARE(bool(record.testRunning), state == RunControl::State::Sampling || state == RunControl::State::Paused);
    }

    // The natural end stores its last row, computes the results from the stored rows and says so once.
    void naturalEndGivesResults()
    {
        RutRecord record = freshRecord(16);
        qint64 nowMs = 0;
        RunControl run(record, {[](const QByteArray &) { return true; }, [] { return ChannelSwitches{false, true}; },
                                [&nowMs] { return nowMs; }});
        QSignalSpy ended(&run, &RunControl::testEnded);
        run.start();
        run.beginSampling();
        for (int s = 0; s < 960; s += 10) {
            run.onFrame(frameFor(record));
            for (int i = 0; i < 10; ++i) {
                nowMs += 1000;
                run.tickClock();
            }
        }
        run.onFrame(frameFor(record));
        QCOMPARE(ended.size(), 1);
        const auto texts = ended.first().first().value<ResultTexts>();
        QCOMPARE(record.lastSampleIndex, 96.0f);
        QVERIFY(record.deform1 > 0);
        QCOMPARE(texts.text8, num::text(record.dynStability1));
        QCOMPARE(texts.text10, num::text(record.dynStability2));
    }

    // Test time is the time that passed while sampling, however the ticks came: lost ticks (a stalled
    // window thread) are caught up, a frame before the late tick takes the seconds already passed, a frame
    // never runs ahead of the second in progress, and a pause leaves its time out.
    void clockKeepsRealTime_data()
    {
        QTest::addColumn<QString>("events"); // tick@MS, frame@MS, pause@MS, resume@MS, in played milliseconds
        QTest::addColumn<float>("seconds");  // elapsedSeconds at the end
        QTest::addColumn<QString>("stamps"); // column 5 of the rows stored, in order

        QTest::newRow("ticks on time") << "tick@1000 tick@2000 frame@2400 tick@3000 frame@3999" << 3.0f << "2 3";
        QTest::newRow("a stall of 3.5 s loses ticks") << "tick@1000 tick@5500" << 5.0f << "";
        QTest::newRow("a frame before the late tick") << "tick@1000 frame@4300 tick@4310" << 4.0f << "4";
        QTest::newRow("frames never run ahead") << "tick@1000 frame@1999 frame@1999 tick@2000" << 2.0f << "1 1";
        QTest::newRow("a tick a hair short of its second") << "tick@999 tick@1990" << 2.0f << "";
        QTest::newRow("a pause leaves its time out")
            << "tick@1000 pause@1500 frame@30000 resume@60000 frame@60400 tick@60500" << 2.0f << "1 1";
    }
    void clockKeepsRealTime()
    {
        QFETCH(QString, events);
        QFETCH(float, seconds);
        QFETCH(QString, stamps);
        RutRecord record = freshRecord(60);
        qint64 nowMs = 0;
        RunControl run(record, {[](const QByteArray &) { return true; }, [] { return ChannelSwitches{true, true}; },
                                [&nowMs] { return nowMs; }});
        run.start();
        run.beginSampling();
        for (const QString &e : events.split(QLatin1Char(' '))) {
            nowMs = e.section(QLatin1Char('@'), 1).toLongLong();
            const QString name = e.section(QLatin1Char('@'), 0, 0);
            if (name == QLatin1String("tick"))
                run.tickClock();
            else if (name == QLatin1String("frame"))
                run.onFrame(frameFor(record));
            else {
                run.pressPause(name == QLatin1String("pause"));
                run.applyPause();
            }
        }
        QCOMPARE(record.elapsedSeconds, seconds);
        QStringList stored;
        for (int k = 0; k < int(record.sampleIndex); ++k)
            stored << QString::number(record.samples[size_t(k)][5]);
        QCOMPARE(stored.join(QLatin1Char(' ')), stamps);
    }

    // A 60-minute test on a PC whose window thread stalls again and again (ticks lost for seconds at a
    // time, frames every second) still takes t1 and t2 at 45 and 60 minutes of sampling and ends on the
    // first frame at 60 minutes: the DS's 15 minutes are 15 minutes.
    void stallsDoNotStretchTheTest()
    {
        RutRecord record = freshRecord(60);
        qint64 nowMs = 0;
        RunControl run(record, {[](const QByteArray &) { return true; }, [] { return ChannelSwitches{true, true}; },
                                [&nowMs] { return nowMs; }});
        int endedAt = -1;
        connect(&run, &RunControl::testEnded, this, [&] { endedAt = int(nowMs / 1000); });
        run.start();
        run.beginSampling();
        for (int second = 0; second <= 3700 && endedAt < 0; ++second) {
            nowMs = qint64(second) * 1000 + 300; // a frame 0.3 s into each second
            run.onFrame(frameFor(record));
            nowMs = qint64(second + 1) * 1000;
            if (second % 7 >= 3) // ticks lost four seconds in seven
                continue;
            run.tickClock();
        }
        QCOMPARE(endedAt, 3600);
        QCOMPARE(record.samples[size_t(record.indexT1)][5], 2700.0f);
        QCOMPARE(record.samples[size_t(record.indexT2)][5], 3600.0f);
        QCOMPARE(record.indexT2 - record.indexT1, 900.0f);
    }

    // The same with the program's own clock and a window thread that really stalls: one tick after a stall
    // of 1.2 s at 60 test seconds a second brings the clock to where the stall left it, so a one-minute
    // test ends on the next frame (a counted clock would be at one second and run on for a minute).
    void realStallIsCaughtUp()
    {
        qputenv("RUTLAB_TIME_SCALE", "60");
        RutRecord record = freshRecord(1);
        RunControl run(record, {[](const QByteArray &) { return true; }, [] { return ChannelSwitches{true, true}; }});
        QSignalSpy ended(&run, &RunControl::testEnded);
        run.start();
        run.beginSampling();
        run.onFrame(frameFor(record));
        QThread::msleep(1200); // the window thread does something else for 72 test seconds
        QTest::qWait(40);      // the one late tick
        qunsetenv("RUTLAB_TIME_SCALE");
        QVERIFY2(record.elapsedSeconds >= 60.0f, qPrintable(QString::number(record.elapsedSeconds)));
        run.onFrame(frameFor(record));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(record.samples[size_t(record.lastSampleIndex)][5], record.elapsedSeconds);
    }

    // The timers keep their names, intervals and one-shot nature; the clock ticks only while sampling. The
    // 10 s of settling are timed precisely: a coarse timer may end them up to 5 % early or late.
    void timersKeepTheirNames()
    {
        RutRecord record = freshRecord(60);
        RunControl run(record, {});
        auto *t2 = run.findChild<QTimer *>(QStringLiteral("Timer2"));
        auto *t4 = run.findChild<QTimer *>(QStringLiteral("Timer4"));
        auto *t5 = run.findChild<QTimer *>(QStringLiteral("Timer5"));
        QVERIFY(t2 && t4 && t5);
        QVERIFY(!t2->isSingleShot() && t4->isSingleShot() && t5->isSingleShot());
        QCOMPARE(t5->timerType(), Qt::PreciseTimer);
        run.start();
        QVERIFY(t5->isActive() && !t2->isActive());
        run.beginSampling();
        QVERIFY(!t5->isActive() && t2->isActive());
        run.pressPause(true);
        QVERIFY(t4->isActive());
        run.applyPause();
        QVERIFY(!t2->isActive());
        QCOMPARE(run.state(), RunControl::State::Paused);
    }
};


QTEST_MAIN(RunControlTest)
#include "tst_run_control.moc"
