/*
 * Shows the live chart as an off-screen image with text labels on top. Segments enter through draw
 * and paintLines puts them into the image, which paintEvent copies to the screen. In deferred mode
 * small batches collect in m_pendingLines and changed areas in m_pending until
 * flushDeferredRepaint, which repaintDeferred asks for. Whatever reads the image draws the waiting
 * lines first, so it never lacks a segment already handed in.
 */
#include "run/live_chart.h"

#include "core/ui_helpers.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

namespace {
constexpr int kWidthTwips = 12135;
constexpr int kHeightTwips = 10815;
} // namespace

LiveChart::LiveChart(QWidget *parent)
    : QWidget(parent), m_surface(ui::px(kWidthTwips), ui::px(kHeightTwips), QImage::Format_RGB32)
{
    setObjectName(QStringLiteral("Picture1"));
    setFixedSize(m_surface.size());
    // paintEvent covers its whole rectangle from the image, so Qt need not clear the background
    // first. The image must be filled before that, as a new QImage has undefined contents.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_surface.fill(Qt::black);

    addLabel(QStringLiteral("Label10"), 360, 1080, QStringLiteral("温度(℃)"));
    addLabel(QStringLiteral("Label23"), 360, 1680, QStringLiteral("60"));
    addLabel(QStringLiteral("Label11"), 100, 3600, QStringLiteral("位移量(mm)"));
    const char *deformNames[] = {"Label12", "Label13", "Label14", "Label16", "Label17"};
    // The captions run from 25 down to 5, 1000 twips apart, to match the depth ticks: "25" sits at
    // 4400 beside the tick at 4500.
    for (int i = 0; i < 5; ++i)
        addLabel(QString::fromLatin1(deformNames[i]), 360, 4400 + 1000 * i, QString::number(25 - 5 * i));
    const char *timeNames[] = {"Label18", "Label19", "Label20", "Label21", "Label26", "Label27"};
    // Captions for a one-hour span, standing until setTimeCaptions replaces them.
    for (int i = 0; i < 6; ++i)
        addLabel(QString::fromLatin1(timeNames[i]), 2505 + 1800 * i, 9600, QString::number(10 * (i + 1)));
    addLabel(QStringLiteral("Label5"), 2040, 600, QStringLiteral("温度(℃):"));
    addLabel(QStringLiteral("Label31"), 3000, 600, QString());
    addLabel(QStringLiteral("Label22"), 4640, 600, QStringLiteral("时间(min):"));
    addLabel(QStringLiteral("Label32"), 5760, 600, QString());
    QLabel *l24 = addLabel(QStringLiteral("Label24"), 2040, 3600, QStringLiteral("位移量1(mm):"));
    l24->setStyleSheet(QStringLiteral("color: #FF8000; background: transparent;")); // Windows colour 0x80FF
    addLabel(QStringLiteral("Label28"), 3480, 3600, QString());
    addLabel(QStringLiteral("Label25"), 2040, 3960, QStringLiteral("位移量2(mm):"))->hide();
    addLabel(QStringLiteral("Label29"), 3360, 3960, QString());
    addLabel(QStringLiteral("Label15"), 4635, 3600, QStringLiteral("时间(min):"));
    addLabel(QStringLiteral("Label30"), 5640, 3600, QString());
}

QLabel *LiveChart::addLabel(const QString &name, int left, int top, const QString &caption)
{
    auto *l = new QLabel(caption, this);
    l->setObjectName(name);
    l->setFont(ui::sansSerifFont(9.75));
    l->setStyleSheet(QStringLiteral("color: #00FF00; background: transparent;"));
    l->move(ui::px(left), ui::px(top));
    // The minimum width comes before adjustSize, so a label created with an empty caption still
    // has some width.
    l->setMinimumWidth(ui::px(600));
    l->adjustSize();
    // The map holds plain pointers; the labels belong to the widget as its children and are
    // deleted with it.
    m_labels[name] = l;
    return l;
}

QLabel *LiveChart::label(const QString &objectName) const
{
    const auto it = m_labels.find(objectName);
    // Gives null for an unknown name. The setters below use the result directly, so their names
    // must match those created in the constructor.
    return it == m_labels.end() ? nullptr : it->second;
}

void LiveChart::clearChart()
{
    m_pendingLines.clear(); // erased with the rest
    m_surface.fill(Qt::black);
    // The collected area can be dropped because update() covers the whole widget. The axes are
    // wiped too and must be drawn again.
    m_pending = QRegion();
    update();
}

void LiveChart::drawChartAxes() { draw(chartAxisLines()); }

void LiveChart::draw(const ChartLine &line) { draw(std::vector<ChartLine>{line}); }

void LiveChart::draw(const std::vector<ChartLine> &lines)
{
    if (lines.empty())
        return;
    // Deferred, a frame's few segments wait for the next flush and go into the image with the others of
    // that interval under one painter: setting up a painter costs more than the segments themselves.
    if (m_deferred && lines.size() <= kFrameSegments) {
        // Must be asked before the lines are added. The signal goes out just for the first waiting
        // change, so one flush serves all that follow it.
        const bool first = !hasPending();
        m_pendingLines.insert(m_pendingLines.end(), lines.begin(), lines.end());
        if (first)
            emit repaintDeferred();
        return;
    }
    drawPendingLines(); // what came first goes into the image first
    repaintChanged(paintLines(lines));
}

const QImage &LiveChart::surface() const
{
    // Lets a caller see an up-to-date image even between two flushes.
    drawPendingLines();
    return m_surface;
}

void LiveChart::drawPendingLines() const
{
    if (m_pendingLines.empty())
        return;
    // The area is kept in m_pending although the image is now current: the screen has not been
    // repainted yet, and the next flush needs to know where.
    m_pending += paintLines(m_pendingLines);
    m_pendingLines.clear();
}

QRegion LiveChart::paintLines(const std::vector<ChartLine> &lines) const
{
    // The list must not be empty, as its first colour sets up the pen; both callers check this.
    QPainter p(&m_surface);
    p.scale(1.0 / ui::kTwipsPerPixel, 1.0 / ui::kTwipsPerPixel);
    QPen pen;
    // A cosmetic pen ignores the scale, so lines stay one pixel wide instead of shrinking with the
    // twips coordinates.
    pen.setCosmetic(true);
    pen.setWidth(1);
    QRgb colour = lines.front().colour;
    pen.setColor(QColor::fromRgb(colour));
    p.setPen(pen);
    // A frame's few segments lie far apart (temperature curve above, depth curves below) and their union
    // would cross the caption labels, which then repaint too: mark each one's pixels. A replay's
    // thousands of segments go as their union, which a region of that many rectangles would cost more than.
    constexpr size_t kSeparateRects = 64;
    const bool separate = lines.size() <= kSeparateRects;
    const double k = 1.0 / ui::kTwipsPerPixel;
    auto pixels = [k](const QRectF &r) {
        // Rounds outward to whole pixels and adds two on each side, so the edges of a line are
        // repainted as well.
        return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k).toAlignedRect().adjusted(-2, -2, 2, 2);
    };
    QRectF changed;
    QRegion region;
    for (const ChartLine &l : lines) {
        if (l.colour != colour) { // replays alternate curves: change the pen only when the colour does
            colour = l.colour;
            pen.setColor(QColor::fromRgb(colour));
            p.setPen(pen);
        }
        const QLineF line(l.x1, l.y1, l.x2, l.y2);
        p.drawLine(line);
        // A segment may run upwards, which would give a negative height, so the rectangle is
        // normalized. The margin gives flat or upright lines an area of their own.
        const QRectF touched = QRectF(line.p1(), line.p2()).normalized().adjusted(-15, -15, 15, 15);
        if (separate)
            region += pixels(touched);
        else
            changed |= touched;
    }
    return separate ? region : QRegion(pixels(changed));
}

void LiveChart::repaintChanged(const QRegion &region)
{
    if (!m_deferred) {
        update(region);
        return;
    }
    const bool first = !hasPending();
    m_pending += region;
    if (first)
        emit repaintDeferred();
}

void LiveChart::flushDeferredRepaint()
{
    // Comes before the test for an empty region, because drawing the waiting lines is what adds
    // their area to it.
    drawPendingLines();
    if (m_pending.isEmpty())
        return;
    update(m_pending);
    m_pending = QRegion();
}

void LiveChart::setTimeCaptions(const std::array<QString, 6> &captions)
{
    const char *names[] = {"Label18", "Label19", "Label20", "Label21", "Label26", "Label27"};
    for (size_t i = 0; i < 6; ++i) {
        QLabel *l = label(QString::fromLatin1(names[i]));
        l->setText(captions[i]);
        l->adjustSize();
    }
}

void LiveChart::applyReadout(const ChartReadout &r)
{
    const std::pair<const char *, const std::optional<QString> *> fields[] = {
        {"Label28", &r.label28}, {"Label29", &r.label29}, {"Label30", &r.label30},
        {"Label31", &r.label31}, {"Label32", &r.label32}};
    for (const auto &[name, value] : fields) {
        // A missing value leaves the label as it was, so a press in one plot does not wipe what
        // the other plot shows.
        if (*value) {
            QLabel *l = label(QString::fromLatin1(name));
            l->setText(**value);
            l->adjustSize();
        }
    }
}

void LiveChart::clearReadout()
{
    for (const char *name : {"Label28", "Label29", "Label30", "Label31", "Label32"})
        label(QString::fromLatin1(name))->clear();
}

void LiveChart::paintEvent(QPaintEvent *event)
{
    // Segments that fall outside this event's rectangle reach the image now and the screen with
    // the next flush, through m_pending.
    drawPendingLines();
    QPainter p(this);
    const QRect r = event->rect();
    p.drawImage(r, m_surface, r);
}

void LiveChart::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    // Pixels become twips here, the unit showChartReadout expects for a press.
    emit pressed(float(pos.x() * ui::kTwipsPerPixel), float(pos.y() * ui::kTwipsPerPixel));
}
