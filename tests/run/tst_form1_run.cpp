#include "app/display_pacer.h"
#include "app/form1.h"
#include "core/instrument.h"
#include "core/numbers.h"
#include "run/live_chart.h"
#include "run/run_clock.h"
#include "run/run_control.h"
#include "support/form1_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <QTimer>

using namespace fixture;
using testui::clickOption;

namespace {
int16_t dispReading(double mm) { return int16_t(std::lround(mm / 30.0 * 16383.0)); }
int16_t tempReading(double celsius) { return int16_t(std::lround(celsius * 16.38 + 4472)); }

int redPixels(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == 0xFFFF0000u)
                ++n;
    return n;
}

// What the window's backing store holds for a widget: the pixels on screen, not a fresh rendering.
QImage onScreen(QWidget *widget)
{
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    QWindow *handle = widget->window()->windowHandle();
    return handle->screen()
        ->grabWindow(handle->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage freshlyRendered(QWidget *widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Counts the paint events of the widgets it watches.
struct PaintCounter : QObject {
    std::map<QObject *, int> paints;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints[o];
        return false;
    }
    void watch(QWidget *w)
    {
        paints[w] = 0;
        w->installEventFilter(this);
    }
};

// The private world, with both second channels switched on in its system.ini when asked.
struct ChannelWorld : World {
    explicit ChannelWorld(bool secondChannels)
    {
        if (secondChannels)
            writeFile(settingsFile(), "[Record]\r\nvalue=1\r\nvalue1=1\r\n");
    }
};

// A main window on a private world, its start-up set-point already read off the line.
struct Station {
    ChannelWorld world;
    Form1 w;
    int framesTaken = 0;
    explicit Station(bool secondChannels = false) : world(secondChannels)
    {
        QObject::connect(&w.link(), &SerialLink::blockReceived, &w, [this] { ++framesTaken; });
        w.show();
        world.peer.readAtLeast(5);
        w.record().tempZeroCorr = 0; // no system.ini: keep the set-point arithmetic plain
    }
    template <typename T> T *get(const char *name) { return w.findChild<T *>(QString::fromLatin1(name)); }
    QString text(const char *name) { return get<QLineEdit>(name)->text(); }
    // Lets the display tick come now: the read-outs take the latest frame's texts and the screen shows them.
    void tick() { w.findChild<DisplayPacer *>()->paintNow(); }
    // What a read-out shows once the tick after the last frame has come.
    QString shown(const char *name)
    {
        tick();
        return text(name);
    }
    bool menusEnabled()
    {
        return get<QMenu>("file")->menuAction()->isEnabled() && get<QMenu>("sysset")->menuAction()->isEnabled()
            && get<QMenu>("comset")->menuAction()->isEnabled() && get<QAction>("gzbz")->isEnabled()
            && get<QAction>("sltz")->isEnabled() && get<QAction>("sjxs")->isEnabled();
    }
    bool anyMenuEnabled()
    {
        return get<QMenu>("file")->menuAction()->isEnabled() || get<QMenu>("sysset")->menuAction()->isEnabled()
            || get<QMenu>("comset")->menuAction()->isEnabled() || get<QAction>("gzbz")->isEnabled()
            || get<QAction>("sltz")->isEnabled() || get<QAction>("sjxs")->isEnabled();
    }
    // Sends one frame and waits until the program has taken it.
    void frame(double depth1, double temp1 = 60.0, double depth2 = 0.0)
    {
        const int before = framesTaken;
        world.peer.write(encodeFrame({dispReading(depth1), dispReading(depth2), tempReading(temp1), tempReading(temp1)}));
        QTRY_VERIFY(framesTaken > before);
    }
    void startAndBeginSampling()
    {
        frame(3.0); // the zero of the coming test
        clickOption(get<QRadioButton>("Option7"));
        QTRY_VERIFY_WITH_TIMEOUT(w.record().testRunning, 5000);
        world.peer.readAll(0);
    }
};
} // namespace

class TestForm1Run : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("RUTLAB_TIME_SCALE", "25"); } // 10 s settling in 0.4 s, clock ticks every 40 ms

    void refusedStartBelowOneMinute()
    {
        Station s;
        s.w.record().testMinutes = 0.5f;
        clickOption(s.get<QRadioButton>("Option7"));
        QVERIFY(findMessage(QStringLiteral("未达到试验温度")));
        QVERIFY(s.get<QRadioButton>("Option8")->isChecked());
        QVERIFY(!s.get<QRadioButton>("Option7")->isChecked());
        QVERIFY(s.menusEnabled());
        QVERIFY(!s.get<QTimer>("Timer5")->isActive());
        QCOMPARE(s.w.chart()->label(QStringLiteral("Label18"))->text(), QStringLiteral("0")); // axis from 0 minutes
        QCOMPARE(s.world.peer.readAll(100), QByteArray());
    }

    void startSettlingAndSampling()
    {
        Station s;
        s.frame(3.0);
        clickOption(s.get<QRadioButton>("Option7"));
        QCOMPARE(s.world.peer.readAtLeast(10), bytes({30, 170, 0, 0, 0, 27, 170, 0, 0, 0}));
        // Settling: start selected, stop and pause unusable, temperature control locked on, menus off.
        QVERIFY(s.get<QRadioButton>("Option1")->isChecked());
        QVERIFY(!s.get<QRadioButton>("Option1")->isEnabled() && !s.get<QRadioButton>("Option2")->isEnabled());
        QVERIFY(!s.get<QRadioButton>("Option8")->isEnabled());
        QVERIFY(s.get<QRadioButton>("Option7")->isEnabled());
        QVERIFY(!s.get<QPushButton>("Check1")->isEnabled());
        QVERIFY(!s.anyMenuEnabled());
        QCOMPARE(int(s.w.record().testRunning), 0);
        // A frame while settling moves the zero and stores nothing.
        s.w.record().samples[0][0] = 42.0f;
        s.frame(3.6);
        QCOMPARE(s.w.record().dispZero1, *num::parseFloat(s.shown("Text3")));
        QCOMPARE(s.w.record().samples[0][0], 42.0f);

        QTRY_VERIFY_WITH_TIMEOUT(s.w.record().testRunning, 5000);
        QVERIFY(!s.get<QRadioButton>("Option7")->isEnabled());
        QVERIFY(s.get<QRadioButton>("Option8")->isEnabled());
        QVERIFY(s.get<QPushButton>("Check1")->isEnabled());
        QVERIFY(s.get<QTimer>("Timer2")->isActive());
        s.frame(4.1);
        QCOMPARE(s.w.record().sampleIndex, 1.0f);
        QCOMPARE(s.w.record().samples[0][0], num::roundTo(*num::parseFloat(s.shown("Text3")), 3));
        QVERIFY(s.w.record().samples[0][0] > 0.4f && s.w.record().samples[0][0] < 0.6f);
    }

    // The read-outs take the latest frame's texts at the display tick: once the tick after a frame has come,
    // the screen shows that frame's values, through repeats, returns to an earlier reading and one-channel
    // changes. The end of a test, natural or stopped, shows the last frame's values and the results at once,
    // without waiting for a tick.
    void readOutsShownAtTheTickAfterEveryFrame_data()
    {
        QTest::addColumn<bool>("secondChannels");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("channel 1 only, natural end") << false << false;
        QTest::newRow("both second channels, natural end") << true << false;
        QTest::newRow("both second channels, stopped") << true << true;
    }
    void readOutsShownAtTheTickAfterEveryFrame()
    {
        QFETCH(bool, secondChannels);
        QFETCH(bool, stopped);
        Station s(secondChannels);
        s.startAndBeginSampling();
        auto *run = s.w.findChild<RunControl *>();
        QVERIFY(run);
        int applied = 0, given2 = 0;
        std::map<QString, QString> given; // each read-out's text from the latest frame that set it
        connect(run, &RunControl::frameApplied, this, [&](const FrameOutcome &o) {
            ++applied;
            const std::pair<const char *, const std::optional<QString> *> readOuts[] = {
                {"Text1", &o.text1}, {"Text2", &o.text2}, {"Text3", &o.text3}, {"Text4", &o.text4}};
            for (const auto &[name, text] : readOuts)
                if (*text) {
                    given[QString::fromLatin1(name)] = **text;
                    given2 += name[4] == '2' || name[4] == '4';
                }
        });
        QStringList wrong;
        auto check = [&](const QString &when) {
            for (const auto &[name, text] : given) {
                auto *edit = s.w.findChild<QLineEdit *>(name);
                if (edit->text() != text)
                    wrong << QStringLiteral("%1 reads %2 %3, the frame gave %4").arg(name, edit->text(), when, text);
                else if (onScreen(edit) != freshlyRendered(edit))
                    wrong << QStringLiteral("%1 is not on screen %2").arg(name, when);
            }
        };
        const double frames[][3] = {{3.4, 60.0, 3.1}, {3.4, 60.0, 3.1}, {3.6, 60.0, 3.1}, {3.6, 60.3, 3.1},
                                    {3.6, 60.3, 3.5}, {3.4, 60.0, 3.5}, {3.4, 60.0, 3.5}, {3.9, 59.8, 3.2}};
        for (size_t i = 0; i < std::size(frames); ++i) {
            s.frame(frames[i][0], frames[i][1], frames[i][2]);
            s.tick();
            check(QStringLiteral("after the tick of frame %1").arg(i + 1));
        }
        QCOMPARE(applied, int(std::size(frames)));
        QCOMPARE(given2 > 0, secondChannels);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));

        // Checked the moment the window has handled the end, before any tick could come.
        bool ended = false;
        auto atTheEnd = [&] {
            ended = true;
            check(QStringLiteral("at the end"));
            auto *results = s.get<QLineEdit>("Text8");
            if (onScreen(results) != freshlyRendered(results))
                wrong << QStringLiteral("the result is not on screen at the end");
        };
        if (stopped) {
            connect(run, &RunControl::stateChanged, this, [&](RunControl::State state) {
                if (state == RunControl::State::Idle)
                    atTheEnd();
            });
            s.frame(4.2, 60.6, 3.8);
            clickOption(s.get<QRadioButton>("Option8"));
            QMessageBox *box = findMessage(QStringLiteral("确实要停止试验吗?"));
            QVERIFY(box);
            box->button(QMessageBox::Ok)->click();
        } else {
            connect(run, &RunControl::testEnded, this, atTheEnd);
            s.w.record().elapsedSeconds = 3600;
            s.frame(4.2, 60.6, 3.8);
        }
        QTRY_VERIFY(ended);
        QCOMPARE(given[QStringLiteral("Text3")].isEmpty(), false);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
    }

    // The read-outs' texts and all painting wait for the display tick (here one that never comes by itself),
    // while the chart's image changes at once; one tick sets the latest text and paints each changed
    // read-out and the chart once, and the screen then shows exactly what they hold.
    void displayPacerPaintsAtItsTick()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *changed = new QLineEdit(QStringLiteral("60.0"));
        auto *untouched = new QLineEdit(QStringLiteral("3.000"));
        auto *chart = new LiveChart;
        for (QWidget *w : {static_cast<QWidget *>(changed), static_cast<QWidget *>(untouched), static_cast<QWidget *>(chart)})
            layout->addWidget(w);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DisplayPacer pacer(chart, 3600 * 1000);
        PaintCounter counter;
        for (QWidget *w : {static_cast<QWidget *>(changed), static_cast<QWidget *>(untouched), static_cast<QWidget *>(chart)})
            counter.watch(w);

        const QImage before = chart->surface();
        const QImage shownBefore = onScreen(changed);
        for (const char *text : {"60.1", "60.2", "60.1", "59.9"}) {
            pacer.setText(changed, QString::fromLatin1(text));
            pacer.setText(untouched, QStringLiteral("3.000")); // the same text: nothing to paint
            chart->draw(ChartLine{1000.0f, 2000.0f, 1400.0f, 2100.0f, 0xFFFF0000u});
            QCoreApplication::processEvents();
            QCOMPARE(changed->text(), QStringLiteral("60.0"));
        }
        pacer.setText(untouched, QStringLiteral("9.999"));
        pacer.discard(untouched); // cleared by other means meanwhile: the held text must not come back
        QVERIFY(chart->surface() != before);
        QCOMPARE(counter.paints[changed], 0);
        QCOMPARE(counter.paints[chart], 0);
        QCOMPARE(onScreen(changed), shownBefore);

        counter.paints.clear(); // a fresh rendering is a paint event too
        pacer.paintNow();
        QCOMPARE(counter.paints[changed], 1);
        QCOMPARE(counter.paints[chart], 1);
        QCOMPARE(counter.paints[untouched], 0);
        QCOMPARE(changed->text(), QStringLiteral("59.9"));
        QCOMPARE(untouched->text(), QStringLiteral("3.000"));
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints[changed], 1); // nothing left over for the event loop
        QVERIFY(onScreen(changed) != shownBefore);
        QCOMPARE(onScreen(changed), freshlyRendered(changed));
        QCOMPARE(onScreen(chart), freshlyRendered(chart));
    }

    void startWithTemperatureControlAlreadyOn()
    {
        Station s;
        clickOption(s.get<QRadioButton>("Option1"));
        QCOMPARE(s.world.peer.readAtLeast(5), bytes({27, 170, 0, 0, 0}));
        clickOption(s.get<QRadioButton>("Option7"));
        QCOMPARE(s.world.peer.readAll(100), bytes({30, 170, 0, 0, 0}));
    }

    void naturalEndComputesFromTheStoredRows()
    {
        Station s;
        s.startAndBeginSampling();
        RutRecord &r = s.w.record();
        double depth = 3.0;
        for (int i = 0; i < 12; ++i)
            s.frame(depth += 0.1);
        r.elapsedSeconds = 2700;
        s.frame(depth += 0.1);
        for (int i = 0; i < 5; ++i)
            s.frame(depth += 0.2);
        r.elapsedSeconds = 3600;
        s.frame(depth += 0.2);
        QCOMPARE(int(r.testRunning), 0);
        QCOMPARE(s.world.peer.readAtLeast(10), bytes({30, 85, 0, 0, 0, 27, 85, 0, 0, 0}));

        // Recompute from the rows: first rows at or after 2700 s and 3600 s.
        const int last = rowIndex(r.sampleIndex);
        int k1 = -1;
        for (int k = 0; k <= last && k1 < 0; ++k)
            if (r.samples[size_t(k)][5] >= 2700.0f)
                k1 = k;
        QCOMPARE(r.samples[size_t(last)][5] >= 3600.0f, true);
        const float deform = num::roundTo(std::max(0.0f, r.samples[size_t(last)][0] - r.samples[size_t(k1)][0]), 3);
        QCOMPARE(s.text("Text8"), num::text(num::roundTo(630.0f / deform, 3)));
        QCOMPARE(r.lastSampleIndex, float(last));

        // Idle again with the finished test kept.
        QVERIFY(s.menusEnabled());
        QVERIFY(s.get<QRadioButton>("Option8")->isChecked());
        QVERIFY(s.get<QRadioButton>("Option2")->isChecked());
        QVERIFY(s.get<QRadioButton>("Option7")->isEnabled());
        QVERIFY(!s.get<QPushButton>("Check1")->isEnabled());
        QVERIFY(!s.get<QTimer>("Timer2")->isActive());
        QVERIFY(redPixels(s.w.chart()->surface()) > 0);
        s.frame(depth + 1);
        QCOMPARE(r.sampleIndex, float(last)); // a frame after the end is an idle frame
        QCOMPARE(s.world.peer.readAll(100), QByteArray());

        // The read-out works on the finished test.
        QWidget *chart = s.w.chart();
        QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(ui_px(760 + 11560) / 2, ui_px(5000)));
        QVERIFY(!s.w.chart()->label(QStringLiteral("Label28"))->text().isEmpty());
    }

    void flatCurveLeavesTheResultEmpty()
    {
        Station s;
        s.w.findChild<QLineEdit *>(QStringLiteral("Text8"))->setText(QStringLiteral("900"));
        s.w.record().dynStability1 = 900; // a previous test's result
        s.startAndBeginSampling();
        s.w.record().elapsedSeconds = 3600; // t1 and t2 on one sample
        s.frame(3.5);
        QCOMPARE(int(s.w.record().testRunning), 0);
        QCOMPARE(s.text("Text8"), QString());
        QCOMPARE(s.w.record().dynStability1, 0.0f);
        QCOMPARE(s.w.record().lastSampleIndex, 0.0f);
    }

    void pauseAndResumeKeepTheClock()
    {
        Station s;
        s.startAndBeginSampling();
        auto *pause = s.get<QPushButton>("Check1");
        QTest::mouseClick(pause, Qt::LeftButton);
        QTRY_COMPARE(pause->text(), QStringLiteral("重启"));
        QCOMPARE(s.world.peer.readAtLeast(5), bytes({29, 170, 0, 0, 0}));
        QVERIFY(!s.get<QTimer>("Timer2")->isActive());
        const float frozen = s.w.record().elapsedSeconds;
        s.frame(3.2);
        s.frame(3.3);
        pumpEvents(200);
        QCOMPARE(s.w.record().elapsedSeconds, frozen);
        // Frames while paused are stored at the frozen time.
        QCOMPARE(s.w.record().samples[1][5], frozen);
        QTest::mouseClick(pause, Qt::LeftButton);
        QTRY_COMPARE(pause->text(), QStringLiteral("暂停"));
        QCOMPARE(s.world.peer.readAtLeast(5), bytes({29, 85, 0, 0, 0}));
        QTRY_VERIFY(s.w.record().elapsedSeconds > frozen);
    }

    void clockShownWhileRunning()
    {
        Station s;
        s.startAndBeginSampling();
        QTRY_VERIFY(s.w.record().elapsedSeconds >= 3.0f);
        QTest::mouseClick(s.get<QPushButton>("Check1"), Qt::LeftButton); // freeze the clock to read it
        QTRY_VERIFY(!s.get<QTimer>("Timer2")->isActive());
        QCOMPARE(s.text("Text6"), runClockText(s.w.record().elapsedSeconds));
        QVERIFY(s.text("Text6").startsWith(QStringLiteral("0:0:")));
    }

    void stopAskedCancelledThenConfirmed()
    {
        Station s;
        s.startAndBeginSampling();
        s.frame(3.4);
        s.frame(3.5);
        clickOption(s.get<QRadioButton>("Option8"));
        QMessageBox *box = findMessage(QStringLiteral("确实要停止试验吗?"));
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Question);
        // Qt's own button texts in Chinese, whatever the system's language (the suite runs in C.UTF-8).
        QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box->button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
        box->button(QMessageBox::Cancel)->click();
        pumpEvents(20);
        QVERIFY(s.w.record().testRunning);
        QVERIFY(s.get<QRadioButton>("Option7")->isChecked());
        QCOMPARE(s.world.peer.readAll(50), QByteArray());
        QVERIFY(redPixels(s.w.chart()->surface()) > 0);

        clickOption(s.get<QRadioButton>("Option8"));
        box = findMessage(QStringLiteral("确实要停止试验吗?"));
        QVERIFY(box);
        box->button(QMessageBox::Ok)->click();
        pumpEvents(20);
        QCOMPARE(s.world.peer.readAtLeast(10), bytes({30, 85, 0, 0, 0, 27, 85, 0, 0, 0}));
        QCOMPARE(int(s.w.record().testRunning), 0);
        QCOMPARE(s.w.record().sampleIndex, 0.0f);
        QCOMPARE(s.w.record().elapsedSeconds, 0.0f);
        QCOMPARE(s.text("Text6"), QString());
        QVERIFY(s.menusEnabled());
        QCOMPARE(redPixels(s.w.chart()->surface()), 0);
        QVERIFY(s.get<QRadioButton>("Option8")->isChecked());
        // The rows of the stopped test are kept; the read-out stays silent.
        QVERIFY(s.w.record().samples[1][0] > 0.0f);
        QTest::mouseClick(s.w.chart(), Qt::LeftButton, {}, QPoint(100, ui_px(5000)));
        QCOMPARE(s.w.chart()->label(QStringLiteral("Label28"))->text(), QString());
    }

    void stopWhilePausedSendsNoResume()
    {
        Station s;
        s.startAndBeginSampling();
        QTest::mouseClick(s.get<QPushButton>("Check1"), Qt::LeftButton);
        QCOMPARE(s.world.peer.readAtLeast(5), bytes({29, 170, 0, 0, 0}));
        clickOption(s.get<QRadioButton>("Option8"));
        findMessage(QStringLiteral("确实要停止试验吗?"))->button(QMessageBox::Ok)->click();
        QCOMPARE(s.world.peer.readAll(200), bytes({30, 85, 0, 0, 0, 27, 85, 0, 0, 0}));
        auto *pause = s.get<QPushButton>("Check1");
        QVERIFY(!pause->isChecked() && !pause->isEnabled());
        QCOMPARE(pause->text(), QStringLiteral("暂停"));
        QVERIFY(!s.get<QTimer>("Timer2")->isActive());
        pumpEvents(100);
        QCOMPARE(s.text("Text6"), QString());
    }

    void unpluggedAdapterDuringATest()
    {
        Station s;
        s.startAndBeginSampling();
        s.frame(3.4);
        s.frame(3.6);
        const float kept = s.w.record().samples[1][0];
        s.world.peer.closeMaster();
        QTRY_VERIFY(findMessage());
        pumpEvents(200);
        int boxes = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            boxes += qobject_cast<QMessageBox *>(w) && w->isVisible();
        QCOMPARE(boxes, 1); // told once
        QVERIFY(!s.w.link().isOpen());
        QCOMPARE(s.w.record().samples[1][0], kept);
        closeMessages();
        clickOption(s.get<QRadioButton>("Option8"));
        findMessage(QStringLiteral("确实要停止试验吗?"))->button(QMessageBox::Ok)->click();
        pumpEvents(20);
        QCOMPARE(int(s.w.record().testRunning), 0);
        QVERIFY(s.menusEnabled());
    }

    void adapterPluggedBackIn()
    {
        World world;
        const QString link = world.driveC.filePath(QStringLiteral("ttyUSB0"));
        QVERIFY(QFile::link(world.peer.slavePath(), link));
        qputenv("RUTLAB_COM2", link.toLocal8Bit());
        Form1 w;
        w.show();
        QCOMPARE(world.peer.readAtLeast(5), bytes({24, 21, 79, 0, 0}));
        world.peer.closeMaster();
        QTRY_VERIFY(findMessage());
        QVERIFY(!w.link().isOpen());
        pumpEvents(150); // the dead device is not mistaken for a returning one
        QVERIFY(!w.link().isOpen());
        closeMessages();

        PtyPeer again; // the adapter comes back under the same name
        QFile::remove(link);
        QVERIFY(QFile::link(again.slavePath(), link));
        QTRY_VERIFY(w.link().isOpen());
        // The set-point now carries the stored zero correction (2, the default without system.ini).
        QCOMPARE(again.readAtLeast(5), bytes({24, 21, 46, 0, 0}));
        QVERIFY(findMessage(QStringLiteral("与试验机的串口连接已恢复。")));
        again.write(encodeFrame({16383, 0, 5455, 0}));
        QTRY_COMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text3"))->text(), QStringLiteral("30"));
    }

private:
    static int ui_px(int twips) { return twips / 15; }
};

QTEST_MAIN(TestForm1Run)
#include "tst_form1_run.moc"
