#pragma once
// The evaluation of parallel specimens: each specimen's reported dynamic stability, the mean, standard
// deviation, coefficient of variation and verdict, and the one-page summary to the printer or a PDF file.
#include "archive/archive_record.h"
#include "archive/evaluation.h"
#include "core/test_record.h"

#include <QWidget>
#include <vector>

class EvaluationWindow : public QWidget {
    Q_OBJECT
public:
    EvaluationWindow(std::vector<SpecimenRow> specimens, const ReportHeader &header, QWidget *parent = nullptr);

    const evaluation::Evaluation &result() const { return m_result; }

    // The summary page to pdfPath (empty: RUTLAB_PRINT_PDF or the default printer). False with a message
    // in *error when nothing was printed.
    bool printSummary(const QString &pdfPath, QString *error) const;

private:
    void printClicked();
    void pdfClicked();

    std::vector<SpecimenRow> m_specimens;
    ReportHeader m_header;
    evaluation::Evaluation m_result;
};
