#include "app/display_pacer.h"

#include "run/live_chart.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>

DisplayPacer::DisplayPacer(LiveChart *chart, int intervalMs, QObject *parent) : QObject(parent), m_chart(chart)
{
    m_tick.setSingleShot(true);
    m_tick.setInterval(intervalMs); // a display rate, never scaled with the test's timers
    connect(&m_tick, &QTimer::timeout, this, &DisplayPacer::paintNow);
    if (m_chart) {
        m_chart->deferRepaints();
        connect(m_chart, &LiveChart::repaintDeferred, this, &DisplayPacer::schedule);
    }
}

void DisplayPacer::setText(QLineEdit *edit, const QString &text)
{
    if (edit->text() == text)
        return; // a line edit repaints on every setText, even of the same text
    // With updates off the line edit takes its text without asking for a paint; turning them on again at
    // the tick repaints the whole box once, whatever else changed in it meanwhile.
    if (edit->updatesEnabled()) {
        edit->setUpdatesEnabled(false);
        m_held.emplace_back(edit);
    }
    edit->setText(text);
    schedule();
}

void DisplayPacer::schedule()
{
    if (!m_tick.isActive())
        m_tick.start();
}

void DisplayPacer::paintNow()
{
    m_tick.stop();
    QWidget *window = nullptr; // the read-outs and the chart share one
    if (m_chart) {
        m_chart->flushDeferredRepaint();
        window = m_chart->window();
    }
    for (const QPointer<QLineEdit> &edit : m_held)
        if (edit) {
            edit->setUpdatesEnabled(true);
            window = edit->window();
        }
    m_held.clear();
    // One paint of everything marked, now: nothing is left pending that a later setText could cancel.
    if (window)
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}
