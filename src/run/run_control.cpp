#include "run/run_control.h"

#include "core/instrument.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "run/chart_geometry.h"
#include "run/run_clock.h"

#include <QTimer>
#include <cmath>

namespace {
QTimer *timer(QObject *parent, const char *name, int intervalMs, bool singleShot)
{
    auto *t = new QTimer(parent);
    t->setObjectName(QLatin1String(name));
    t->setInterval(paths::scaledInterval(intervalMs));
    t->setSingleShot(singleShot);
    return t;
}

const QString kPause = QStringLiteral("暂停");
const QString kResume = QStringLiteral("重启");
} // namespace

RunControl::RunControl(RutRecord &record, Hooks hooks, QObject *parent)
    : QObject(parent), m_record(record), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("testRun"));
    m_timer2 = timer(this, "Timer2", 1000, false);
    m_timer2->setTimerType(Qt::PreciseTimer); // never early: a tick must not find the next second unreached
    m_timer4 = timer(this, "Timer4", 1, true);
    m_timer5 = timer(this, "Timer5", 10000, true);
    m_timer5->setTimerType(Qt::PreciseTimer); // settling lasts 10 s, not anything from 9.5 to 10.5
    connect(m_timer2, &QTimer::timeout, this, &RunControl::tickClock);
    connect(m_timer4, &QTimer::timeout, this, &RunControl::applyPause);
    connect(m_timer5, &QTimer::timeout, this, &RunControl::beginSampling);
}

void RunControl::send(const QByteArray &bytes)
{
    // A closed link has already been reported (failed open or lost device); commands are dropped quietly.
    if (m_hooks.send)
        m_hooks.send(bytes);
}

qint64 RunControl::nowMs() const
{
    return m_hooks.clockMs ? m_hooks.clockMs() : m_monotonic.elapsed();
}

double RunControl::sampledTestSeconds() const
{
    const qint64 ms = m_activeMs + (m_sinceMs >= 0 ? nowMs() - m_sinceMs : 0);
    return double(ms) * m_timeScale / 1000.0;
}

void RunControl::catchUpClock(bool onTick)
{
    if (m_sinceMs < 0)
        return;
    // Only seconds that have passed count. A tick is never early (a precise timer started after the
    // clock), but may be a hair short of its second measured from here: 50 ms of grace keep it on it.
    const double t = sampledTestSeconds();
    const double due = std::floor(t + (onTick ? 0.05 : 1e-9));
    if (due > double(m_record.elapsedSeconds)) {
        m_record.elapsedSeconds = float(due);
        emit clockChanged(runClockText(m_record.elapsedSeconds));
    }
}

void RunControl::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged(s);
}

void RunControl::setTemperatureControl(bool on)
{
    send(cmd::temperatureControl(on));
    m_temperatureControl = on;
    emit temperatureControlChanged(on);
}

void RunControl::start()
{
    if (underWay())
        return;
    if (m_record.testMinutes < 1.0f) {
        emit message(QStringLiteral("未达到试验温度"), false);
        emit startRefused();
    } else {
        emit chartCleared();
        send(cmd::testRun(true));
        setState(State::Settling);
        if (!m_temperatureControl)
            setTemperatureControl(true);
        m_record.t1Taken = 0;
        emit resultsCleared();
        m_timer5->start();
        m_record.elapsedSeconds = 0;
        m_record.sampleIndex = 0;
    }
    // Also after a refused start: the record no longer shows an opened file, and the axes follow the
    // working time.
    m_record.fileLoaded = 0;
    m_record.testMinutesWhole = num::toInt16(m_record.testMinutes);
    emit axesRedrawn(true);
    m_record.fileHasDisp2 = 0;
    m_record.maxDisp1 = 0;
    m_record.maxDisp2 = 0;
}

void RunControl::beginSampling()
{
    if (!m_hooks.clockMs && !m_monotonic.isValid())
        m_monotonic.start();
    m_timeScale = paths::timeScale();
    m_activeMs = 0;
    m_sinceMs = nowMs();
    m_timer2->start();
    m_timer5->stop();
    resetCurvePens(m_record);
    m_record.testRunning = RutRecord::kYes;
    m_pauseWanted = false;
    setState(State::Sampling);
}

void RunControl::tickClock()
{
    catchUpClock(true);
}

void RunControl::pressPause(bool pauseWanted)
{
    m_pauseWanted = pauseWanted;
    m_timer4->start();
}

void RunControl::applyPause()
{
    m_timer4->stop();
    if (!m_record.testRunning)
        return; // the test ended between the press and this tick
    if (m_pauseWanted) {
        emit pauseCaptionChanged(kResume);
        send(cmd::pause(true));
        m_timer2->stop();
        if (m_sinceMs >= 0) {
            m_activeMs += nowMs() - m_sinceMs;
            m_sinceMs = -1;
        }
        setState(State::Paused);
    } else {
        emit pauseCaptionChanged(kPause);
        send(cmd::pause(false));
        if (m_sinceMs < 0)
            m_sinceMs = nowMs();
        m_timer2->start();
        setState(State::Sampling);
    }
}

void RunControl::requestStop()
{
    if (!m_record.testRunning || m_questionOpen)
        return;
    m_questionOpen = true;
    emit stopQuestionAsked();
}

void RunControl::answerStop(bool confirmed)
{
    m_questionOpen = false;
    if (!m_record.testRunning)
        return; // the test reached its end while the question was open
    if (confirmed)
        stop();
    else
        emit stopDeclined();
}

void RunControl::stop()
{
    emit chartCleared();
    m_record.testRunning = 0;
    m_record.sampleIndex = 0;
    m_record.elapsedSeconds = 0;
    endRun();
    emit clockChanged(QString());
    m_record.tempReached = 0;
    emit axesRedrawn(false);
}

void RunControl::endRun()
{
    // The controller's side first (stop, then temperature control off), then the clock and the toggle.
    send(cmd::testRun(false));
    setTemperatureControl(false);
    m_timer4->stop();
    m_timer2->stop();
    m_sinceMs = -1;
    m_activeMs = 0;
    m_pauseWanted = false;
    emit pauseCaptionChanged(kPause);
    setState(State::Idle);
}

void RunControl::onFrame(const InstrumentFrame &frame)
{
    if (m_state == State::Sampling)
        catchUpClock(false);
    const ChannelSwitches sw = m_hooks.switches ? m_hooks.switches() : ChannelSwitches{};
    const FrameOutcome outcome = ::onFrame(m_record, frame, sw);
    emit frameApplied(outcome);
    if (outcome.testEnded)
        finish(outcome.rowsExhausted);
}

void RunControl::finish(bool rowsExhausted)
{
    // testRunning is already 0: the acquisition step ended the test with this sample.
    endRun();
    if (m_questionOpen) {
        m_questionOpen = false;
        emit stopQuestionWithdrawn();
    }
    const ChannelSwitches sw = m_hooks.switches ? m_hooks.switches() : ChannelSwitches{};
    emit testEnded(computeResults(m_record, sw.disp2Enabled), rowsExhausted);
    if (rowsExhausted)
        emit message(QStringLiteral("已采集 20001 个样本，达到存储上限，试验已提前结束。"), true);
}
