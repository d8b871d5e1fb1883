#pragma once
// The archive's specimen results as a table model: one row per specimen, sortable by any column and
// filtered as the operator types. Sorting and filtering work on plain row indexes over values loaded
// once, so a keystroke over 100 000 rows costs a pass of string searches and no per-row model calls.
#include "archive/archive_record.h"

#include <QAbstractTableModel>
#include <vector>

class ArchiveModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Date, Project, TestNumber, SpecimenNumber, Mixture, Channel, Temperature, WorkingTime, C2, D1, D2,
                  ReportedDs, FinalDepth, RequiredDs, Host, File, ColumnCount };

    // Every cell's text as stored, unshortened (the display and tooltip roles shorten long ones).
    static constexpr int WholeTextRole = Qt::UserRole + 1;
    static constexpr int kCellChars = 200;
    static constexpr int kToolTipChars = 10000;

    explicit ArchiveModel(QObject *parent = nullptr);

    // A text as a cell shows it: at most kCellChars characters, then "…".
    static QString cellText(const QString &text);
    // A text as its tooltip shows it: whole, unless beyond kToolTipChars (then cut, with its length).
    static QString toolTipText(const QString &text);

    // haystacks: filterHaystack of each row when already made (on a worker thread); made here when empty.
    void setRows(std::vector<SpecimenRow> rows, std::vector<QString> haystacks = {});
    // The filter texts of rows; the channels of one test share theirs. Thread-safe.
    static std::vector<QString> haystacksOf(const std::vector<SpecimenRow> &rows);
    // Rows whose project, test number, specimen number or date hold every word of text.
    void setFilterText(const QString &text);
    QString filterText() const { return m_filter; }

    const SpecimenRow &rowAt(int row) const { return m_rows[size_t(m_visible[size_t(row)])]; }
    std::vector<SpecimenRow> listedRows() const; // in the order shown
    int totalCount() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void refilter(bool narrowing);

    std::vector<SpecimenRow> m_rows;
    std::vector<QString> m_haystacks; // per row, see filterHaystack
    std::vector<int> m_order;         // every row, in the sort order
    std::vector<int> m_visible;       // the rows that pass the filter, in the sort order
    QString m_filter;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
