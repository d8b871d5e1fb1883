#pragma once
// Picture1: the chart surface that keeps its own image, so curves drawn once stay until cleared; lines are
// given in twips. Its axis and read-out captions are child labels.
#include "run/chart_geometry.h"

#include <QImage>
#include <QLabel>
#include <QRegion>
#include <QWidget>
#include <map>

class LiveChart : public QWidget {
    Q_OBJECT
public:
    explicit LiveChart(QWidget *parent = nullptr);

    void clearChart();
    void drawChartAxes();
    void draw(const ChartLine &line);
    void draw(const std::vector<ChartLine> &lines);
    void setTimeCaptions(const std::array<QString, 6> &captions);
    void applyReadout(const ChartReadout &readout);
    void clearReadout();

    // Deferred: drawing marks the changed pixels and says so once (repaintDeferred); the screen is
    // repainted when flushDeferredRepaint() is called, at a display rate chosen by the window.
    void setDeferredRepaint(bool deferred);
    void flushDeferredRepaint();

    QLabel *label(const QString &objectName) const;
    const QImage &surface() const { return m_surface; }

signals:
    // A press of any mouse button on the chart, in twips.
    void pressed(float xTwips, float yTwips);
    // Deferred mode: the first change since the last flush.
    void repaintDeferred();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel *addLabel(const QString &name, int left, int top, const QString &caption);
    void repaintChanged(const QRegion &region);

    QImage m_surface;
    bool m_deferred = false;
    QRegion m_pending;
    std::map<QString, QLabel *> m_labels;
};
