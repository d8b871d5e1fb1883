#pragma once
#include "lab/archive_record.h"

#include <QByteArray>
#include <vector>

// The archive's rows as the archive window holds them, up to millions: each entry's values once, packed
// into bytes (texts as UTF-8), and each specimen result's own values apart; a whole SpecimenRow is put
// together when asked for. A SpecimenRow of its own per row would cost about four times the memory.
class SpecimenTable {
public:
    // Adds an entry (the entry's values of row; its specimen values are not kept): its index.
    int addEntry(const SpecimenRow &row);
    // Adds a specimen result of the entry at values.entry (which must have been added).
    void addSpecimen(const SpecimenValues &values) { m_specimens.push_back(values); }
    // Takes every specimen result at once and puts them in entry order (see sortByEntry).
    void setSpecimens(std::vector<SpecimenValues> values)
    {
        m_specimens = std::move(values);
        sortByEntry();
    }
    static SpecimenTable fromRows(const std::vector<SpecimenRow> &rows);

    size_t size() const { return m_specimens.size(); }
    size_t entryCount() const { return m_entries.size(); }
    SpecimenRow row(size_t i) const;
    SpecimenRow entry(size_t e) const; // the entry's values only
    // An entry's values with a specimen result's own: the row they make.
    static SpecimenRow joined(SpecimenRow entry, const SpecimenValues &values);
    const SpecimenValues &values(size_t i) const { return m_specimens[i]; }
    std::vector<SpecimenRow> rows() const;
    // Specimen results in entry order, the channels of an entry in order (readers may deliver otherwise).
    void sortByEntry();
    // An entry's number and text fields without putting the whole entry together (sorting).
    double temperature(size_t e) const;
    double workingMinutes(size_t e) const;
    double c2(size_t e) const;

private:
    std::vector<QByteArray> m_entries;
    std::vector<SpecimenValues> m_specimens;
};
