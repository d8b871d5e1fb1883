// The main window's side of a test run: its controls bound to the run's state machine, the frames from the
// link handed to it, and what the run says shown in the read-outs, the chart and message boxes.
#include "app/form1.h"

#include "app/display_pacer.h"
#include "config/form2.h"
#include "config/form4.h"
#include "core/instrument.h"
#include "core/results.h"
#include "core/ui_helpers.h"
#include "run/chart_geometry.h"
#include "run/live_chart.h"
#include "run/run_control.h"

#include <QAction>
#include <QStatusBar>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <utility>

namespace {
const QString kStopQuestion = QStringLiteral("确实要停止试验吗?");
} // namespace

void Form1::bindRun()
{
    RunControl::Hooks hooks;
    hooks.send = [this](const QByteArray &b) { return sendCommand(b); };
    hooks.switches = [this] { return switches(); };
    m_run = new RunControl(m_record, hooks, this);

    // The operator's intents. Selecting an option from code runs its action as if the operator had.
    connect(m_option1, &QRadioButton::toggled, this, [this](bool on) { if (on) m_run->setTemperatureControl(true); });
    connect(m_option2, &QRadioButton::toggled, this, [this](bool on) { if (on) m_run->setTemperatureControl(false); });
    connect(m_option7, &QRadioButton::toggled, this, [this](bool on) { if (on) m_run->start(); });
    connect(m_option8, &QRadioButton::toggled, this, [this](bool on) { if (on) m_run->requestStop(); });
    connect(m_check1, &QPushButton::clicked, this, [this] { m_run->pressPause(m_check1->isChecked()); });

    // What the run says.
    connect(m_run, &RunControl::temperatureControlChanged, this, [this](bool on) {
        QRadioButton *option = on ? m_option1 : m_option2;
        if (!option->isChecked()) { // the run switched it itself: show it without sending it again
            const QSignalBlocker b1(m_option1), b2(m_option2);
            option->setChecked(true);
        }
        if (Form4 *f = workingStandard())
            f->setLocked(on);
    });
    connect(m_run, &RunControl::startRefused, this, [this] { m_option8->setChecked(true); }); // stops nothing
    connect(m_run, &RunControl::stopDeclined, this, [this] { m_option7->setChecked(true); }); // the test goes on
    connect(m_run, &RunControl::chartCleared, m_chart, &LiveChart::clearChart);
    connect(m_run, &RunControl::axesRedrawn, this, [this](bool relabelled) {
        m_chart->drawChartAxes();
        if (!relabelled)
            return;
        relabelTimeAxis();
        const bool disp2 = switches().disp2Enabled;
        m_chart->label(QStringLiteral("Label25"))->setVisible(disp2);
        // An opened one-channel file hid the value label too; a live test shows it with its caption.
        m_chart->label(QStringLiteral("Label29"))->setVisible(disp2);
    });
    connect(m_run, &RunControl::resultsCleared, this, [this] {
        m_text8->clear();
        m_text10->clear();
    });
    connect(m_run, &RunControl::clockChanged, m_text6, &QLineEdit::setText);
    connect(m_run, &RunControl::pauseCaptionChanged, m_check1, &QPushButton::setText);
    connect(m_run, &RunControl::stateChanged, this, &Form1::showRunState);
    connect(m_run, &RunControl::frameApplied, this, &Form1::applyOutcome);
    connect(m_run, &RunControl::stopQuestionAsked, this, &Form1::askStopQuestion);
    connect(m_run, &RunControl::stopQuestionWithdrawn, this, [this] {
        if (m_stopQuestion)
            m_stopQuestion->close();
    });
    connect(m_run, &RunControl::testEnded, this, [this](const ResultTexts &texts, bool) {
        m_text8->setText(texts.text8);
        m_text10->setText(texts.text10);
        if (isShortTest(m_record.runConditions.minutes))
            statusBar()->showMessage(shortTestNote());
        m_pacer->paintNow(); // the last frame's values and the results on screen with the end, not a tick later
    });
    connect(m_run, &RunControl::message, this, [this](const QString &text, bool warning) {
        ui::showMessage(this, text, QString(), warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    });
}

void Form1::showRunState(RunControl::State state)
{
    switch (state) {
    case RunControl::State::Settling:
        // What the test starts with is its own from now on: a working standard or channel switch changed
        // after it must not reach its file, its report or its archive entry.
        m_record.runConditions = TestConditions{m_record.testMinutes, m_record.testTemperature, switches().disp2Enabled};
        m_record.runConditionsTaken = true;
        m_dropsBeforeTest = -1; // counted from the first sample on
        m_runImmersed = workingStandard() ? std::optional<bool>(workingStandard()->isImmersed()) : std::nullopt;
        warnOfCalibration();
        setMenusEnabled(false);
        m_option1->setEnabled(false);
        m_option2->setEnabled(false);
        m_option8->setEnabled(false);
        break;
    case RunControl::State::Sampling:
        if (m_dropsBeforeTest < 0)
            m_dropsBeforeTest = m_link.droppedFrames();
        Q_FALLTHROUGH();
    case RunControl::State::Paused:
        m_option7->setEnabled(false);
        m_option8->setEnabled(true);
        m_check1->setEnabled(true);
        break;
    case RunControl::State::Idle:
        m_pacer->paintNow(); // a stopped test shows its last frame's values at once
        setMenusEnabled(true);
        for (QRadioButton *o : {m_option1, m_option2, m_option7, m_option8})
            o->setEnabled(true);
        m_option8->setChecked(true); // no test runs now, so this stops nothing
        m_check1->setEnabled(false);
        m_check1->setChecked(false);
        break;
    }
}

void Form1::askStopQuestion()
{
    m_stopQuestion = ui::showMessage(this, kStopQuestion, QString(), QMessageBox::Question,
                                     QMessageBox::Ok | QMessageBox::Cancel);
    connect(m_stopQuestion, &QMessageBox::finished, this, [this, box = m_stopQuestion.data()](int) {
        m_run->answerStop(box->clickedButton() == box->button(QMessageBox::Ok));
    });
}

void Form1::onBlock(const QByteArray &block)
{
    if (const auto frame = takeFrame(block))
        m_run->onFrame(*frame);
}

void Form1::applyOutcome(const FrameOutcome &o)
{
    // The chart's image takes every segment now; the read-outs take the latest texts at the display tick.
    for (const auto &[edit, text] : {std::pair{m_text1, &o.text1}, std::pair{m_text2, &o.text2},
                                     std::pair{m_text3, &o.text3}, std::pair{m_text4, &o.text4}})
        if (*text)
            m_pacer->setText(edit, **text);
    m_chart->draw(o.segments);
}

void Form1::relabelTimeAxis() { m_chart->setTimeCaptions(labelTimeAxis(m_record)); }

void Form1::setMenusEnabled(bool enabled)
{
    for (QMenu *m : {m_fileMenu, m_syssetMenu, m_comsetMenu})
        m->menuAction()->setEnabled(enabled);
    for (QAction *a : {m_gzbz, m_sltz, m_sjxs})
        a->setEnabled(enabled);
}

void Form1::onChartPressed(float x, float y)
{
    m_chart->applyReadout(showChartReadout(m_record, x, y, switches().disp2Enabled));
}

void Form1::applyChannelItems(bool temp2, bool disp2)
{
    m_label2->setVisible(temp2);
    if (!temp2) {
        m_pacer->discard(m_text2); // a text still waiting must not come back after the clear
        m_text2->clear();
    }
    m_label4->setVisible(disp2);
    m_chart->label(QStringLiteral("Label25"))->setVisible(disp2);
    m_label7->setVisible(disp2);
    if (!disp2) {
        m_pacer->discard(m_text4);
        m_text4->clear();
    }
}

