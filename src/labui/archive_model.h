#pragma once
// The archive's specimen results as a table model: one row per specimen, sortable by any column and
// filtered as the operator types. Sorting and filtering work on plain row indexes over values loaded
// once, so a keystroke over 100 000 rows costs a pass of string searches and no per-row model calls.
#include "lab/archive_record.h"
#include "lab/packed_rows.h"

#include <QAbstractTableModel>
#include <vector>

class ArchiveModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Date, Project, TestNumber, SpecimenNumber, Mixture, Channel, Temperature, WorkingTime, C2, D1, D2,
                  ReportedDs, FinalDepth, RequiredDs, Validity, Host, File, ColumnCount };

    // Every cell's text as stored, unshortened (the display and tooltip roles shorten long ones).
    static constexpr int WholeTextRole = Qt::UserRole + 1;
    static constexpr int kCellChars = 200;
    static constexpr int kToolTipChars = 10000;

    explicit ArchiveModel(QObject *parent = nullptr);

    // A text as a cell shows it: at most kCellChars characters, then "…".
    static QString cellText(const QString &text);
    // A text as its tooltip shows it: whole, unless beyond kToolTipChars (then cut, with its length).
    static QString toolTipText(const QString &text);
    // A number in its column's form: depths in mm with three decimals, DS with one (as the evaluation's mean).
    static constexpr int kDepthDecimals = 3;
    static constexpr int kDsDecimals = 1;
    static QString fixedText(double v, int decimals);

    // haystacks: filterHaystack of each entry of the table when already made (on a worker thread); made
    // here when empty.
    void setRows(SpecimenTable rows, std::vector<QString> haystacks = {});
    void setRows(const std::vector<SpecimenRow> &rows) { setRows(SpecimenTable::fromRows(rows)); }
    // The filter texts of the table's entries (its specimen results share their entry's). Thread-safe.
    static std::vector<QString> haystacksOf(const SpecimenTable &rows);
    // Rows whose project, test number, specimen number or date hold every word of text.
    void setFilterText(const QString &text);
    QString filterText() const { return m_filter; }

    // The row as shown at that place, put together from the table (the entry last asked for is kept).
    SpecimenRow rowAt(int row) const;
    std::vector<SpecimenRow> listedRows() const; // in the order shown
    int totalCount() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void refilter(bool narrowing);
    bool passes(int i, const QStringList &words) const
    {
        return matchesFilter(m_haystacks[size_t(m_rows.values(size_t(i)).entry)], words);
    }
    const SpecimenRow &entryOf(int i) const;

    SpecimenTable m_rows;
    std::vector<QString> m_haystacks; // per entry, see filterHaystack
    // data() asks for one row's cells one after another: the entry put together last is kept.
    mutable int m_cachedEntry = -1;
    mutable SpecimenRow m_cached;
    std::vector<int> m_order;         // every row, in the sort order
    std::vector<int> m_visible;       // the rows that pass the filter, in the sort order
    QString m_filter;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
