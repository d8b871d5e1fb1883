#pragma once
// The report header dialog: the 18 header texts in boxes Text1 ... Text18, re-read from the header file
// when it opens and written back on "确定".
#include "core/rut_record.h"

#include <QString>
#include <QWidget>
#include <array>

class QLineEdit;

class Form9 : public QWidget {
    Q_OBJECT
public:
    // header is the process-wide header the dialog edits; it must outlive the dialog.
    Form9(ReportHeader &header, QString headerPath, QWidget *parent = nullptr);

    // Re-reads the header file over the fields and sets every box from its field.
    void load();

private:
    void confirm(); // Command1
    static QString boxName(int n);

    ReportHeader &m_header;
    QString m_headerPath;
    std::array<QLineEdit *, ReportHeader::kCount> m_boxes{};
};
