/*
 * Plots dynamic stability for a set of rows. The constructor does all the work: its initialiser
 * list turns rows, requirement and means into trend data, which feeds the summary and chart, while
 * the heading comes from the filter and rows. Nothing refreshes them later, so other rows need a
 * new window.
 */
#include "labui/trend_window.h"

#include "labui/chart_view.h"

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

    QString heading = filter.trimmed().isEmpty() ? QStringLiteral("全部试件结果") : QStringLiteral("筛选：%1").arg(filter.trimmed());
    // The mixture, when every listed row names the same one.
    QString mixture;
    // An empty or differing mixture type ends the search, so types A, A, B add nothing to the
    // heading; an empty list starts at false.
    bool oneMixture = !rows.empty();
    for (const SpecimenRow &r : rows) {
        if (r.specimenData.mixtureType.isEmpty() || (!mixture.isEmpty() && r.specimenData.mixtureType != mixture)) {
            oneMixture = false;
            break;
        }
        mixture = r.specimenData.mixtureType;
    }
    if (oneMixture)
        heading += QStringLiteral("　混合料类型：%1").arg(mixture);
    auto *title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("trendFilter"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *summary = new QLabel(trend::summaryText(m_data), this);
    summary->setObjectName(QStringLiteral("trendSummary"));
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *chart = new ChartView(this);
    chart->setObjectName(QStringLiteral("trendChart"));
    // The drawing callback holds its own copy of the data, so it does not depend on this window's
    // member.
    if (m_data.empty())
        chart->setMessage(QStringLiteral("所列试件结果中没有可绘出的动稳定度。"));
    else
        chart->setDrawing([data = m_data](const QRectF &box) { return trend::layoutTrend(data, box); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(chart, 1);
    layout->addWidget(summary);
}
