#pragma once
// Repaints the running read-outs and the chart at a steady display rate instead of once per frame, as
// instrument programs do: a frame comes every 9.4 ms, an eye needs no more than about 25 pictures a
// second, and repainting was nearly all of a frame's cost. What the program holds is never delayed: a
// read-out's text() and the chart's image are current the moment a frame is applied; only the painting
// of the screen waits for the next tick (at most one interval).
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <vector>

class LiveChart;
class QLineEdit;

class DisplayPacer : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 40; // 25 pictures a second

    DisplayPacer(LiveChart *chart, int intervalMs = kIntervalMs, QObject *parent = nullptr);

    // The read-out holds the text at once; the screen shows it from the next tick on.
    void setText(QLineEdit *edit, const QString &text);
    // Paints everything held back now (also what the tick does).
    void paintNow();

private:
    void schedule();

    QPointer<LiveChart> m_chart;
    std::vector<QPointer<QLineEdit>> m_held; // read-outs whose painting waits for the tick
    QTimer m_tick;
};
