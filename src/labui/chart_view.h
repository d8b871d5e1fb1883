#pragma once
#include "lab/chart_drawing.h"

#include <QSize>
#include <QWidget>

// A window's view of a chart drawing: the layout is asked for the widget's size in twips (15 twips a pixel)
// and painted with the same code that paints a printer page. While message is set, it shows that instead.
class ChartView : public QWidget {
    Q_OBJECT
public:
    using Drawing = std::function<std::vector<ReportOp>(const QRectF &box)>;
    explicit ChartView(QWidget *parent = nullptr);

    void setDrawing(Drawing drawing);
    void setMessage(const QString &message);
    QString message() const { return m_message; }
    // The drawing at the widget's present size, as painted.
    const std::vector<ReportOp> &ops() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Drawing m_drawing;
    QString m_message;
    // The drawing at the last size painted: laid out again only when the size or the drawing changes.
    mutable QSize m_laidOutFor;
    mutable std::vector<ReportOp> m_ops;
};
