#pragma once
// The run of one test as a state machine without widgets: idle, settling (10 s after an accepted start),
// sampling, paused. It takes the operator's intents and the frames, sends the commands in their fixed
// order, applies the per-frame step and says what changed; the main window only binds its controls to it.
// Its timers keep the names the rest of the program and the tests know: Timer2 (the test clock), Timer4
// (the pause toggle's deferred command) and Timer5 (the end of settling).
// Test time is read from a monotonic clock, not counted in ticks: a window thread that stalls for seconds
// (a busy PC, a dialog's nested loop) loses ticks, and a counted clock would then run the test past its
// working time while the DS still takes t2 - t1 as 15 minutes. Timer2 only shows the time and moves it on;
// a frame arriving before the late tick is stamped with the whole seconds that have really passed.
#include "core/rut_record.h"
#include "core/results.h"
#include "run/acquisition.h"

#include <QElapsedTimer>
#include <QObject>
#include <functional>

class QTimer;

class RunControl : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Settling, Sampling, Paused };
    Q_ENUM(State)

    struct Hooks {
        std::function<bool(const QByteArray &)> send;    // one command to the controller
        std::function<ChannelSwitches()> switches;       // the second channels as configured now
        // A monotonic clock in milliseconds; empty for the program's own. A test plays time with it.
        std::function<qint64()> clockMs;
    };

    RunControl(RutRecord &record, Hooks hooks, QObject *parent = nullptr);

    State state() const { return m_state; }
    // From an accepted start through settling, sampling and pause until the test ends or is stopped.
    bool underWay() const { return m_state != State::Idle; }
    bool temperatureControlOn() const { return m_temperatureControl; }

    // The operator's intents.
    void setTemperatureControl(bool on); // the temperature control options; sends the command every time
    void start();                        // the start option
    void pressPause(bool pauseWanted);   // the pause toggle: the command follows on Timer4
    void requestStop();                  // the stop option: asks the question while a test samples
    void answerStop(bool confirmed);     // the operator's answer to that question
    // One frame from the controller: the acquisition step, and the natural end when it comes.
    void onFrame(const InstrumentFrame &frame);

    // What the timers do (public so that a sequence of events can be played without waiting).
    void beginSampling(); // Timer5
    void tickClock();     // Timer2
    void applyPause();    // Timer4

signals:
    void stateChanged(RunControl::State state);
    void temperatureControlChanged(bool on);
    void startRefused();                      // the working time is below one minute
    void chartCleared();                      // the chart is erased (start, manual stop)
    void axesRedrawn(bool relabelled);        // axes drawn again; relabelled: the time axis follows the record
    void resultsCleared();                    // the dynamic stability boxes are emptied at a start
    void clockChanged(const QString &text);   // the test clock's read-out ("" after a stop)
    void pauseCaptionChanged(const QString &caption); // "暂停" or "重启"
    void frameApplied(const FrameOutcome &outcome);
    void stopQuestionAsked();
    void stopQuestionWithdrawn();             // the test ended by itself while the question was open
    void stopDeclined();                      // the test goes on: the start option is selected again
    void testEnded(const ResultTexts &results, bool rowsExhausted);
    void message(const QString &text, bool warning);

private:
    void setState(State s);
    void finish(bool rowsExhausted);
    void stop();
    void endRun(); // what a manual stop and the natural end share
    void send(const QByteArray &bytes);
    qint64 nowMs() const;
    // Test time from the monotonic clock, pauses left out: rounded for a tick of the clock, whole seconds
    // passed for a frame. Test time only moves forward.
    double sampledTestSeconds() const;
    void catchUpClock(bool onTick);

    RutRecord &m_record;
    Hooks m_hooks;
    State m_state = State::Idle;
    bool m_temperatureControl = false;
    bool m_pauseWanted = false;
    bool m_questionOpen = false;
    QTimer *m_timer2 = nullptr, *m_timer4 = nullptr, *m_timer5 = nullptr;
    QElapsedTimer m_monotonic;
    qint64 m_activeMs = 0;     // sampling time before the last resume
    qint64 m_sinceMs = -1;     // when sampling last began or resumed; -1 while the clock stands
    double m_timeScale = 1.0;  // test seconds per real second (a demonstration runs faster)
};
