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

    // Deferred: a frame's segments are kept and the first change since the last flush is announced
    // (repaintDeferred); flushDeferredRepaint() draws them and repaints the screen, at a display rate
    // chosen by the window. The image is current whenever it is looked at: surface() draws what waits.
    void deferRepaints() { m_deferred = true; }
    void flushDeferredRepaint();

    QLabel *label(const QString &objectName) const;
    const QImage &surface() const;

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
    void drawPendingLines() const;
    bool hasPending() const { return !m_pendingLines.empty() || !m_pending.isEmpty(); }
    QRegion paintLines(const std::vector<ChartLine> &lines) const; // into the image; the pixels it changed

    static constexpr size_t kFrameSegments = 16; // more at once is a replay, drawn at once

    // Mutable: segments waiting for the flush are drawn whenever the image is read.
    mutable QImage m_surface;
    mutable std::vector<ChartLine> m_pendingLines;
    mutable QRegion m_pending; // pixels changed since the last flush
    bool m_deferred = false;
    std::map<QString, QLabel *> m_labels;
};
