/*
 * Shows the dynamic stability of the given specimen rows as a chart, with the filter text above it
 * and a summary below. The data is worked out once, when the window is built, and both the summary
 * and the chart come from that one result, so they agree. The filter is only displayed; the rows
 * are drawn as the caller chose them.
 */
#include "archive/trend_window.h"

#include "archive/chart_view.h"

#include <QLabel>
#include <QVBoxLayout>

TrendWindow::TrendWindow(const std::vector<SpecimenRow> &rows, const QString &filter, std::optional<double> requirement,
                         std::vector<trend::Mean> means, QWidget *parent)
    : QWidget(parent, Qt::Window), m_data(trend::trendData(rows, requirement, std::move(means)))
{
    setObjectName(QStringLiteral("trendWindow"));
    setWindowTitle(QStringLiteral("动稳定度趋势"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 560);

    auto *title = new QLabel(filter.trimmed().isEmpty() ? QStringLiteral("全部试件结果")
                                                        : QStringLiteral("筛选：%1").arg(filter.trimmed()),
                             this);
    title->setObjectName(QStringLiteral("trendFilter"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *summary = new QLabel(trend::summaryText(m_data), this);
    summary->setObjectName(QStringLiteral("trendSummary"));
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *chart = new ChartView(this);
    chart->setObjectName(QStringLiteral("trendChart"));
    // The drawing function carries its own copy of the data and lays the trend out for whichever
    // box it is given. With nothing to plot, a message takes its place.
    if (m_data.empty())
        chart->setMessage(QStringLiteral("所列试件结果中没有可绘出的动稳定度。"));
    else
        chart->setDrawing([data = m_data](const QRectF &box) { return trend::layoutTrend(data, box); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(chart, 1);
    layout->addWidget(summary);
}
