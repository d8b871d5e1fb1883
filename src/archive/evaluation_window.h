#pragma once
// The evaluation of parallel specimens: each specimen's reported dynamic stability, the mean, standard
// deviation, coefficient of variation and verdict, and the summary to the printer or a PDF file. Specimens
// that may not be evaluated together, or whose stored dynamic stability does not hold, are shown with the
// reason and nothing is evaluated or printed. The specimens' rut-depth curves are read from their files off
// the window's thread and shown on one chart, which the summary prints too.
#include "archive/archive_record.h"
#include "archive/evaluation.h"
#include "archive/evaluation_curves.h"
#include "core/test_record.h"

#include <QWidget>
#include <vector>

class ChartView;
class QLabel;
class QPushButton;

class EvaluationWindow : public QWidget {
    Q_OBJECT
public:
    // archivePath: the archive the rows come from, for curves it keeps of specimens whose file is gone.
    EvaluationWindow(std::vector<SpecimenRow> specimens, const ReportHeader &header, QWidget *parent = nullptr,
                     const QString &archivePath = QString());

    const evaluation::Evaluation &result() const { return m_result; }
    const evaluation::Check &checked() const { return m_check; }
    // The curves once read (curvesLoaded fires then); printing waits for them, so the page carries the chart.
    bool curvesLoading() const { return m_curvesLoading; }
    const curves::ChartData &curveData() const { return m_curves; }
    // The verdict against the mixture's requirement: the one typed in the window, else the specimens' own.
    const evaluation::RequirementVerdict &requirement() const { return m_requirement; }

    // The summary pages to pdfPath (empty: RUTLAB_PRINT_PDF or the default printer). False with a message
    // in *error when nothing was printed.
    bool printSummary(const QString &pdfPath, QString *error) const;

    // How a specimen is named in a refusal: its place in the table and its test and specimen numbers.
    static QString rowLabel(const std::vector<SpecimenRow> &rows, int i);

signals:
    void curvesLoaded();

private:
    void printClicked();
    void pdfClicked();
    void loadCurves();
    void enablePrinting();
    // Checks the result against the requirement typed (or, when nothing is typed, the specimens' own).
    void updateRequirement(const QString &typed);

    std::vector<SpecimenRow> m_specimens;
    ReportHeader m_header;
    evaluation::Check m_check;
    evaluation::Evaluation m_result;
    QString m_archivePath;
    curves::ChartData m_curves;
    bool m_curvesLoading = true;
    ChartView *m_chart = nullptr;
    QLabel *m_curvesNote = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_pdf = nullptr;
    evaluation::RequirementVerdict m_requirement;
    bool m_requirementTyped = false; // typed, but not a requirement: nothing is judged
    QLabel *m_requirementLabel = nullptr;
};
