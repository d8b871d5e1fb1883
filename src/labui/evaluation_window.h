#pragma once
// The evaluation of parallel specimens: each specimen's reported dynamic stability, the mean, standard
// deviation, coefficient of variation and verdict, and the summary to the printer or a PDF file. Specimens
// that may not be evaluated together, or whose stored dynamic stability does not hold, are shown with the
// reason and nothing is evaluated or printed. The specimens' rut-depth curves are read from their files off
// the window's thread and shown on one chart, which the summary prints too. 保存评定 keeps the evaluation in
// the archive as a numbered record.
#include "lab/archive_record.h"
#include "lab/evaluation.h"
#include "lab/evaluation_curves.h"
#include "lab/saved_evaluation.h"
#include "core/rut_record.h"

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

    // The archive the specimens were read from: 保存评定 saves the evaluation there (off this window's thread).
    void setArchive(const QString &location);
    // Whether the evaluation may be printed and saved: not refused and not too few specimens.
    bool isEvaluated() const;
    const evaluation::Check &checked() const { return m_check; }
    // The verdict against the mixture's requirement: the one typed in the window, else the specimens' own.
    const evaluation::RequirementVerdict &requirement() const { return m_requirement; }
    // The curves once read (curvesLoaded fires then); printing waits for them, so the page carries the chart.
    bool curvesLoading() const { return m_curvesLoading; }
    const curves::ChartData &curveData() const { return m_curves; }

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
    // The evaluation as an Excel file, written off this window's thread.
    void xlsxClicked();
    void saveClicked();
    // Checks the result against the requirement typed (or, when nothing is typed, the specimens' own).
    void updateRequirement(const QString &typed);
    void loadCurves();
    void enablePrinting();

    std::vector<SpecimenRow> m_specimens;
    ReportHeader m_header;
    evaluation::Check m_check;
    evaluation::Evaluation m_result;
    QString m_archive;
    QPushButton *m_save = nullptr;
    QLabel *m_saved = nullptr;
    bool m_saving = false;
    evaluation::RequirementVerdict m_requirement;
    bool m_requirementTyped = false; // typed, but not a requirement: nothing is judged
    std::optional<double> m_typedRequirement; // the requirement typed, standing for every specimen's
    QLabel *m_requirementLabel = nullptr;
    QString m_archivePath;
    curves::ChartData m_curves;
    QString m_number; // the saved evaluation's, once saved
    ReviewMarks m_review; // its state as saved, printed with it
    bool m_curvesLoading = true;
    ChartView *m_chart = nullptr;
    QLabel *m_curvesNote = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_pdf = nullptr;
};
