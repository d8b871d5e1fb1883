#pragma once
// The displacement conversion table editor: 11 calibration values per channel, saved to the table file and
// turned into the live conversion tables on OK.
#include "core/rut_record.h"
#include "files/conversion_table.h"

#include <QString>
#include <QWidget>
#include <array>

class QLineEdit;

// Whether the 22 values (file order) give tables the conversion can interpolate: channel 1 must rise strictly once
// shifted; channel 2 must rise strictly or hold 11 equal values (an unused channel). Empty when acceptable,
// otherwise the operator's message.
QString validateTableValues(const TableValues &values);

class Form3 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 11;

    Form3(RutRecord &record, QString tablePath, QWidget *parent = nullptr);

    // Fills the value boxes from the table file; a missing file is created with 22 zeros.
    void loadFromFile();

private:
    void confirm();
    QLineEdit *valueBox(int index) const; // index 0..21 in file order

    RutRecord &m_record;
    QString m_tablePath;
    std::array<QLineEdit *, 22> m_values{};
};
