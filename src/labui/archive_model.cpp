/*
 * Presents the archive's rows as a table that can be filtered and sorted without moving the data.
 * m_rows holds the entries and, per row, the values that point to their entry; m_order lists all
 * row numbers in the current sort order, and m_visible those that pass the filter, in the same
 * order. A view row is therefore a position in m_visible, whose number leads into m_rows. setRows,
 * setFilterText and sort keep the two lists in step. data() builds the full text of a cell once,
 * and the display and tooltip roles shorten it.
 */
#include "labui/archive_model.h"

#include "core/results.h"

#include <QColor>
#include <QDir>
#include <algorithm>
#include <limits>
#include <numeric>

ArchiveModel::ArchiveModel(QObject *parent) : QAbstractTableModel(parent) {}

QString ArchiveModel::fixedText(double v, int decimals)
{
    // The float's own text decides the digits (1.74f is 1.74, not 1.7400000095): rounding that keeps the
    // column's form without inventing digits the stored value never had.
    return QString::number(numberText(v).toDouble(), 'f', decimals);
}

QString ArchiveModel::cellText(const QString &text)
{
    if (text.size() <= kCellChars)
        return text;
    // The limit counts UTF-16 units. If the last unit kept were the first half of a surrogate
    // pair, the cut moves one back, so that no half character stands before the ellipsis.
    const int cut = text[kCellChars - 1].isHighSurrogate() ? kCellChars - 1 : kCellChars;
    return text.left(cut) + QStringLiteral("…");
}

QString ArchiveModel::toolTipText(const QString &text)
{
    // Whole up to a size a tooltip lays out quickly; beyond that the length says how much more there is.
    if (text.size() <= kToolTipChars)
        return text;
    const int cut = text[kToolTipChars - 1].isHighSurrogate() ? kToolTipChars - 1 : kToolTipChars;
    return text.left(cut) + QStringLiteral("…（共 %1 个字符）").arg(text.size());
}

// One text per entry, placed by entry number; rows of the same entry share it.
std::vector<QString> ArchiveModel::haystacksOf(const SpecimenTable &rows)
{
    std::vector<QString> haystacks;
    haystacks.reserve(rows.entryCount());
    for (size_t e = 0; e < rows.entryCount(); ++e)
        haystacks.push_back(filterHaystack(rows.entry(e)));
    return haystacks;
}

// Takes over a new table. Haystacks prepared beforehand are used only if there is one per entry;
// with another count, such as an empty vector, they are built here.
void ArchiveModel::setRows(SpecimenTable rows, std::vector<QString> haystacks)
{
    beginResetModel();
    m_rows = std::move(rows);
    // The cache is keyed by entry number alone, so without this entry 0 of the new table could be
    // answered with entry 0 of the old one.
    m_cachedEntry = -1;
    m_haystacks = haystacks.size() == m_rows.entryCount() ? std::move(haystacks) : haystacksOf(m_rows);
    m_order.resize(m_rows.size());
    // Starts from 0, 1, 2 ..., the order of the table itself.
    std::iota(m_order.begin(), m_order.end(), 0);
    m_visible.clear();
    const QStringList words = filterWords(m_filter);
    for (int i : m_order)
        if (passes(i, words))
            m_visible.push_back(i);
    endResetModel();
    // New rows come in archive order: put them in the order the operator chose.
    if (m_sortColumn >= 0) {
        const int column = m_sortColumn;
        // sort() returns early when asked for the column and order it already has, so the column
        // is forgotten first to make it sort the new rows.
        m_sortColumn = -1;
        sort(column, m_sortOrder);
    }
}

// Testing just the visible rows is right only if whatever passes the new text also passed the old
// one. In other cases, as when words are removed, the whole of m_order is tested so that hidden
// rows can come back.
void ArchiveModel::setFilterText(const QString &text)
{
    if (text == m_filter)
        return;
    // Typing on usually narrows: then only the rows shown now need testing again.
    const bool narrowing = !m_filter.isEmpty() && filterNarrows(filterWords(m_filter), filterWords(text));
    m_filter = text;
    refilter(narrowing);
}

// Both sources are already in sort order and are read front to back, so the result needs no
// sorting.
void ArchiveModel::refilter(bool narrowing)
{
    const QStringList words = filterWords(m_filter);
    beginResetModel();
    const std::vector<int> &from = narrowing ? m_visible : m_order;
    // Collected apart, because from may refer to m_visible itself, which must not change during
    // the loop.
    std::vector<int> visible;
    visible.reserve(from.size());
    for (int i : from)
        if (passes(i, words))
            visible.push_back(i);
    m_visible = std::move(visible);
    endResetModel();
}

// Keeps the last entry put together, as a view asks for many cells and roles of one row in
// succession. The reference points into that cache: a call for another entry overwrites it.
const SpecimenRow &ArchiveModel::entryOf(int i) const
{
    const int e = m_rows.values(size_t(i)).entry;
    if (e != m_cachedEntry) {
        m_cached = m_rows.entry(size_t(e));
        m_cachedEntry = e;
    }
    return m_cached;
}

// The row is not checked, so callers must pass one below rowCount(). With m_visible holding 4, 1,
// view row 0 is table row 4.
SpecimenRow ArchiveModel::rowAt(int row) const
{
    const int i = m_visible[size_t(row)];
    return SpecimenTable::joined(entryOf(i), m_rows.values(size_t(i)));
}

// The rows as the operator sees them, filtered and in sort order, as copies that later changes to
// the model do not affect.
std::vector<SpecimenRow> ArchiveModel::listedRows() const
{
    std::vector<SpecimenRow> rows;
    rows.reserve(m_visible.size());
    for (int i : m_visible)
        rows.push_back(m_rows.row(size_t(i)));
    return rows;
}

// A cell has no children: for a valid parent both counts must be 0, as a table model requires.
int ArchiveModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_visible.size()); }
int ArchiveModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

// The order of the tests matters: tooltips made for one column come first, then the general
// display and tooltip case, and last the switch that builds full texts for WholeTextRole.
QVariant ArchiveModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_visible.size()))
        return {};
    const SpecimenRow r = rowAt(index.row());
    if (role == Qt::UserRole)
        return r.id;
    if (role == Qt::ToolTipRole && index.column() == File)
        return QDir::toNativeSeparators(r.path) + (r.superseded ? QStringLiteral("\n该文件在同一台计算机上已被改写，此为旧版本。") : QString());
    if (role == Qt::ToolTipRole && index.column() == C2 && !r.c2Correction.isEmpty())
        return r.c2Correction;
    if (role == Qt::ToolTipRole && index.column() == ReportedDs && hasNonStandardDs(r))
        return shortTestNote();
    // Returns even without reasons, so the general tooltip case below is not reached for this
    // column.
    if (role == Qt::ToolTipRole && index.column() == Validity)
        return r.validityReasons.isEmpty() ? QVariant() : QVariant(toolTipText(r.validityReasons));
    // The calibration in force when the test ran, of each sensor it used, as recorded with the entry.
    if (role == Qt::ToolTipRole && index.column() == Channel)
        return calibration::snapshotSummary(r.calibration);
    if (role == Qt::ToolTipRole && index.column() == Host)
        return r.osUser.isEmpty() ? r.host : r.osUser + QLatin1Char('@') + r.host;
    // A column of numbers reads in one form; the value as stored is one hover away where the form rounds it.
    if (role == Qt::ToolTipRole && (index.column() == D1 || index.column() == D2 || index.column() == FinalDepth
                                    || (index.column() == ReportedDs && r.reportedDs))) {
        const double v = index.column() == D1 ? r.d1 : index.column() == D2 ? r.d2 : index.column() == FinalDepth ? r.finalDepth : *r.reportedDs;
        const int decimals = index.column() == ReportedDs ? kDsDecimals : kDepthDecimals;
        // Both texts are compared as numbers, so padding alone gives no tooltip: 1.5 shown as 1.50
        // has none, while 1.746 shown as 1.75 offers 1.746.
        return numberText(v).toDouble() == fixedText(v, decimals).toDouble() ? QVariant() : QVariant(numberText(v));
    }
    if (role == Qt::ForegroundRole && r.superseded)
        return QColor(Qt::gray);
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        // A cell shows the start of a long text, which a view lays out at once; the whole comes on demand.
        const QVariant whole = data(index, WholeTextRole);
        // What is not a string is displayed as it is and gets no tooltip.
        if (whole.typeId() != QMetaType::QString)
            return role == Qt::DisplayRole ? whole : QVariant();
        const QString text = whole.toString();
        if (role == Qt::DisplayRole)
            return cellText(text);
        return text.size() > kCellChars || index.column() == File ? QVariant(toolTipText(text)) : QVariant();
    }
    // Relies on the columns from Channel to RequiredDs being adjacent and numeric; sort() uses the
    // same range.
    if (role == Qt::TextAlignmentRole)
        return index.column() >= Channel && index.column() <= RequiredDs ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                                         : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != WholeTextRole)
        return {};
    switch (Column(index.column())) {
    case Date: return testDateText(r.testDate);
    case Project: return r.project;
    case TestNumber: return r.testNumber;
    case SpecimenNumber: return r.specimenNumber;
    case Mixture: return r.specimenData.mixtureType;
    case Channel: return r.channel;
    case Temperature: return numberText(r.temperature);
    case WorkingTime: return numberText(r.workingMinutes);
    case C2: return numberText(r.c2) + (r.c2Correction.isEmpty() ? QString() : QStringLiteral("（已更正）"));
    case D1: return fixedText(r.d1, kDepthDecimals);
    case D2: return fixedText(r.d2, kDepthDecimals);
    case ReportedDs:
        // A missing value gets its wording from reportedDsText; the mark for a non-standard result
        // is added in either case.
        return (r.reportedDs ? fixedText(*r.reportedDs, kDsDecimals) : reportedDsText(r.reportedDs))
            + (hasNonStandardDs(r) ? QStringLiteral("（非标准）") : QString());
    case FinalDepth: return fixedText(r.finalDepth, kDepthDecimals);
    case RequiredDs: return r.specimenData.requiredDs ? QStringLiteral("≥%1").arg(numberText(*r.specimenData.requiredDs)) : QString();
    case Validity: return validityText(r.validity);
    case Host: return r.host;
    case File: return QDir::toNativeSeparators(r.path) + (r.superseded ? QStringLiteral("（旧版本）") : QString());
    case ColumnCount: break;
    }
    return {};
}

QVariant ArchiveModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Looked up by section number, so the titles must stand in the order of the Column enum.
    static const QStringList titles = {
        QStringLiteral("试验日期"), QStringLiteral("项目"), QStringLiteral("试验编号"), QStringLiteral("试件编号"),
        QStringLiteral("混合料类型"), QStringLiteral("通道"), QStringLiteral("试验温度(℃)"), QStringLiteral("试验时间(min)"), QStringLiteral("C2"),
        QStringLiteral("d1(mm)"), QStringLiteral("d2(mm)"), QStringLiteral("动稳定度(次/mm)"),
        QStringLiteral("终点车辙深度(mm)"), QStringLiteral("动稳定度要求(次/mm)"), QStringLiteral("有效性"), QStringLiteral("计算机"),
        QStringLiteral("试验文件")};
    return section >= 0 && section < titles.size() ? QVariant(titles[section]) : QVariant();
}

// Orders m_order and m_visible by one column; a negative column brings back the table's order.
// Asking for the current column and order again does nothing.
void ArchiveModel::sort(int column, Qt::SortOrder order)
{
    if (column >= ColumnCount || (column == m_sortColumn && order == m_sortOrder))
        return;
    if (column < 0) {
        // No sort column: the archive's own order, oldest entry first.
        m_sortColumn = -1;
        beginResetModel();
        // Row numbers are places in the table, so sorting the plain numbers restores its order.
        // This path resets the model, which drops the selection, unlike the layout change below.
        std::sort(m_order.begin(), m_order.end());
        std::sort(m_visible.begin(), m_visible.end());
        endResetModel();
        return;
    }
    // Must come before persistentIndexList() is read, since views and selection models may create
    // persistent indexes in answer to this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Keys from the table without putting rows together: numbers by place, texts of each entry once.
    const SpecimenTable &rows = m_rows;
    std::vector<double> required; // of each entry; none below every requirement
    if (column == RequiredDs)
        for (size_t e = 0; e < rows.entryCount(); ++e)
            required.push_back(rows.entry(e).specimenData.requiredDs.value_or(-1));
    auto number = [&rows, &required, column](int i) -> double {
        const SpecimenValues &v = rows.values(size_t(i));
        const size_t e = size_t(v.entry);
        switch (Column(column)) {
        case Channel: return v.channel;
        case Temperature: return rows.temperature(e);
        case WorkingTime: return rows.workingMinutes(e);
        case C2: return rows.c2(e);
        case D1: return v.d1;
        case D2: return v.d2;
        // Not computable means no rut growth: above every number.
        case ReportedDs: return v.reportedDs.value_or(std::numeric_limits<double>::infinity());
        case FinalDepth: return v.finalDepth;
        case RequiredDs: return required[e];
        // A text column placed inside the numeric range would end here, with all rows equal and so
        // left unsorted.
        default: return 0;
        }
    };
    std::vector<QString> texts;
    // For a numeric column texts stays empty, and text() must not be called.
    if (column < Channel || column > RequiredDs) {
        texts.reserve(rows.entryCount());
        for (size_t e = 0; e < rows.entryCount(); ++e) {
            const SpecimenRow r = rows.entry(e);
            switch (Column(column)) {
            case Project: texts.push_back(r.project); break;
            case TestNumber: texts.push_back(r.testNumber); break;
            case SpecimenNumber: texts.push_back(r.specimenNumber); break;
            case Mixture: texts.push_back(r.specimenData.mixtureType); break;
            case File: texts.push_back(r.path); break;
            case Host: texts.push_back(r.host); break;
            case Validity: texts.push_back(validityText(r.validity)); break;
            default: texts.push_back(r.testDate); break; // ISO: sorts as dates
            }
        }
    }
    auto text = [&rows, &texts](int i) -> const QString & { return texts[size_t(rows.values(size_t(i)).entry)]; };
    const bool numeric = column >= Channel && column <= RequiredDs;
    const bool descending = order == Qt::DescendingOrder;
    // Descending swaps the comparison instead of negating it: two equal values must give false
    // both ways, or the sort's ordering rule is broken.
    auto less = [&](int a, int b) {
        if (numeric) {
            const double x = number(a), y = number(b);
            return descending ? y < x : x < y;
        }
        // Compares character by character, so T10 comes before T9.
        const int c = text(a).compare(text(b));
        return descending ? c > 0 : c < 0;
    };
    // The view's selection and current row follow their rows to the new places.
    const QModelIndexList persistent = persistentIndexList();
    std::vector<int> persistentRows;
    // Remembers the table row behind each index, because the view rows lose their meaning once
    // m_visible is sorted.
    for (const QModelIndex &index : persistent)
        persistentRows.push_back(m_visible[size_t(index.row())]);
    // Stable, so ties keep their earlier order: sorting by project and then by temperature leaves
    // equal temperatures ordered by project. Both lists are sorted so that a later filter change
    // finds m_order in the right order.
    std::stable_sort(m_order.begin(), m_order.end(), less);
    std::stable_sort(m_visible.begin(), m_visible.end(), less);
    m_sortColumn = column;
    m_sortOrder = order;
    if (!persistent.isEmpty()) {
        // The reverse of m_visible: if that is now 4, 1, 3, then placeOf[4] is 0, placeOf[1] is 1
        // and placeOf[3] is 2. Sorting removes no row, so each remembered row has a place and no
        // -1 is used.
        std::vector<int> placeOf(m_rows.size(), -1);
        for (size_t i = 0; i < m_visible.size(); ++i)
            placeOf[size_t(m_visible[i])] = int(i);
        QModelIndexList moved;
        for (int i = 0; i < persistent.size(); ++i)
            moved << index(placeOf[size_t(persistentRows[size_t(i)])], persistent[i].column());
        // Old and new indexes are paired by position, so moved must have the length and order of
        // persistent. This has to happen before layoutChanged tells the views to use them.
        changePersistentIndexList(persistent, moved);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
