#pragma once
// Shows the running read-outs and the chart at a steady display rate instead of once per frame, as
// instrument programs do: a frame comes every 9.4 ms, an eye needs no more than about 25 pictures a
// second, and setting and repainting the read-outs was most of a frame's cost. The chart's image takes
// every frame's segments at once; the read-outs take the latest frame's texts at the tick, so the screen
// shows each frame's values from the next tick on and a read-out's text() lags by at most one interval.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <utility>
#include <vector>

class LiveChart;
class QLineEdit;

class DisplayPacer : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 40; // 25 pictures a second

    DisplayPacer(LiveChart *chart, int intervalMs = kIntervalMs, QObject *parent = nullptr);

    // The read-out takes the text at the next tick; a later text for it before then replaces this one.
    void setText(QLineEdit *edit, const QString &text);
    // Forgets a text still waiting for the read-out, for one cleared or hidden meanwhile.
    void discard(QLineEdit *edit);
    // Sets and paints everything held back now (also what the tick does).
    void paintNow();

private:
    void schedule();

    QPointer<LiveChart> m_chart;
    std::vector<std::pair<QPointer<QLineEdit>, QString>> m_held; // latest texts waiting for the tick
    QTimer m_tick;
};
