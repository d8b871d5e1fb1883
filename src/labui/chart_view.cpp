/*
 * Draws a chart into a widget through a layout function that is asked again only after the size or
 * the function has changed; a message, while set, takes the chart's place.
 */
#include "labui/chart_view.h"

#include "report/report_printer.h"

#include <QPainter>
#include <QPalette>

namespace {
constexpr double kTwipsPerPixel = 15; // 96 pixels an inch
// 1440 twips an inch over 600 dots make 2.4 twips a dot.
constexpr double kTwipsPerDot = 1440.0 / 600; // pens in dots of a 600-dpi page, as on the printed report
} // namespace

ChartView::ChartView(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(360, 240);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void ChartView::setDrawing(Drawing drawing)
{
    m_drawing = std::move(drawing);
    // An empty QSize is -1 by -1, which no widget has, so the next ops() call must lay out again.
    m_laidOutFor = QSize();
    update();
}

void ChartView::setMessage(const QString &message)
{
    m_message = message;
    update();
}

const std::vector<ReportOp> &ChartView::ops() const
{
    static const std::vector<ReportOp> none;
    if (!m_message.isEmpty() || !m_drawing)
        return none;
    if (m_laidOutFor != size()) {
        m_ops = m_drawing(QRectF(0, 0, width() * kTwipsPerPixel, height() * kTwipsPerPixel));
        m_laidOutFor = size();
    }
    return m_ops;
}

void ChartView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_message.isEmpty() || !m_drawing) {
        painter.setPen(Qt::black);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_message);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Coordinates are twips from here on: a widget 400 pixels wide gets a window of 6000, mapped
    // back onto its 400 pixels.
    painter.setWindow(0, 0, qRound(width() * kTwipsPerPixel), qRound(height() * kTwipsPerPixel));
    painter.setViewport(rect());
    paintReportOps(painter, ops(), kTwipsPerDot, width() * kTwipsPerPixel);
}
