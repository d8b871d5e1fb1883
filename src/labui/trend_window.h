#pragma once
// The trend window: dynamic stability over test date of the rows the archive window lists (its filter
// chooses the mixture), with the requirement line and the stored evaluations' means, and a line saying what
// was drawn at 6000 or left out.
#include "lab/archive_record.h"
#include "lab/trend.h"

#include <QWidget>

class TrendWindow : public QWidget {
    Q_OBJECT
public:
    // filter: the archive window's filter text, named in the title line.
    TrendWindow(const std::vector<SpecimenRow> &rows, const QString &filter, std::optional<double> requirement = std::nullopt,
                std::vector<trend::Mean> means = {}, QWidget *parent = nullptr);

    const trend::TrendData &data() const { return m_data; }

private:
    trend::TrendData m_data;
};
