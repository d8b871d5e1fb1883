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
    for (auto &[held, heldText] : m_held)
        if (held == edit) {
            heldText = text;
            return; // the tick is already due
        }
    m_held.emplace_back(edit, text);
    schedule();
}

void DisplayPacer::discard(QLineEdit *edit)
{
    std::erase_if(m_held, [edit](const auto &held) { return held.first == edit; });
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
    for (const auto &[edit, text] : m_held)
        if (edit) {
            if (edit->text() != text) // a line edit lays out and repaints on every setText, even of the same text
                edit->setText(text);
            window = edit->window();
        }
    m_held.clear();
    // One paint of everything marked, now: nothing is left pending that a later setText could cancel.
    if (window)
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}
