/*
 * Evaluates a group of specimens as the window opens, shows the figures and curves, and prints,
 * exports or saves the outcome. The check and the evaluation are made once in the constructor; the
 * requirement follows what is typed, and the curves arrive later from a pool thread. Printing and
 * saving wait for the curves, because the header they use is completed from the tests' files. A
 * successful save yields a number and review marks, which later reports and Excel files carry.
 * Pool work gets copies of the members, and its results are applied on the window's thread.
 */
#include "labui/evaluation_window.h"

#include "labui/archive_model.h"
#include "archive/archive_store.h"
#include "labui/chart_view.h"
#include "export/evaluation_report.h"
#include "export/xlsx_export.h"
#include "core/paths.h"
#include "core/ui_helpers.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QLabel *valueLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// m_check is computed from m_specimens, not from the argument, which has been moved from by then.
// Members are initialised in the order of their declaration, so m_specimens must be declared ahead
// of m_check. With Qt::Window this is a window of its own even when it has a parent.
EvaluationWindow::EvaluationWindow(std::vector<SpecimenRow> specimens, const ReportHeader &header, QWidget *parent,
                                   const QString &archivePath)
    : QWidget(parent, Qt::Window), m_specimens(std::move(specimens)), m_header(header),
      m_check(evaluation::check(evaluation::specimensOf(m_specimens))), m_archivePath(archivePath)
{
    const bool refused = m_check.refused();
    // Refused specimens are not evaluated: m_result keeps its default value, and the figure labels
    // below are filled from that.
    if (!refused)
        m_result = evaluation::evaluate(evaluation::specimensOf(m_specimens));
    setObjectName(QStringLiteral("EvaluationWindow"));
    setWindowTitle(QStringLiteral("平行试件评定"));
    // Closing destroys the window and its child watchers, so a finished step that has not run by
    // then is dropped. The pool work itself goes on with its copies.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 760);

    const QStringList titles = {QStringLiteral("项目"), QStringLiteral("试验编号"), QStringLiteral("试件编号"),
                                QStringLiteral("通道"), QStringLiteral("试验日期"), QStringLiteral("动稳定度(次/mm)"),
                                QStringLiteral("终点车辙深度(mm)"), QStringLiteral("核对")};
    auto *table = new QTableWidget(int(m_specimens.size()), int(titles.size()), this);
    table->setObjectName(QStringLiteral("evalTable"));
    table->setHorizontalHeaderLabels(titles);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < int(m_specimens.size()); ++i) {
        const SpecimenRow &r = m_specimens[size_t(i)];
        // The order must follow titles. The last cell looks up the problem of this row by its
        // index, so table rows, m_specimens and the check have to keep the same order.
        const QStringList cells = {r.project, r.testNumber, r.specimenNumber, QString::number(r.channel), testDateText(r.testDate),
                                   evaluation::dsText(r.reportedDs), numberText(r.finalDepth),
                                   m_check.dsProblems.value(i)};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(ArchiveModel::cellText(cells[c]));
            item->setToolTip(ArchiveModel::toolTipText(cells[c]));
            table->setItem(i, c, item);
        }
    }

    table->resizeColumnsToContents();

    auto *figures = new QFormLayout;
    figures->addRow(QStringLiteral("平均值(次/mm)："), valueLabel(this, "evalMean", evaluation::meanText(m_result)));
    figures->addRow(QStringLiteral("标准差(次/mm)："), valueLabel(this, "evalSd", evaluation::sdText(m_result)));
    figures->addRow(QStringLiteral("变异系数："), valueLabel(this, "evalCv", evaluation::cvText(m_result)));
    // Beside the three figures: they are those of censored values, not of the specimens as measured.
    QLabel *censored = valueLabel(this, "evalCensored", m_result.censored
        ? QStringLiteral("平均值、标准差和变异系数中，%1").arg(evaluation::censoredNote(m_result)) : QString());
    censored->setVisible(m_result.censored);
    figures->addRow(QString(), censored);
    // The check knows specimens by index; rowLabel turns an index into words the operator can find
    // in the table.
    const QString refusal = m_check.refusalText([this](int i) { return rowLabel(m_specimens, i); });
    figures->addRow(QStringLiteral("评定结果："), valueLabel(this, "evalVerdict",
                                                        refused ? QStringLiteral("不能评定") : evaluation::verdictText(m_result)));
    QLabel *reason = valueLabel(this, "evalRefusal", refusal);
    reason->setWordWrap(true);
    reason->setVisible(refused);
    figures->addRow(QString(), reason);
    // The mixture's requirement: the specimens' own, or one typed here for this evaluation.
    auto *required = new QLineEdit(this);
    required->setObjectName(QStringLiteral("evaluationRequirement"));
    required->setMaxLength(20);
    required->setPlaceholderText(QStringLiteral("按试件信息；或输入本次评定的动稳定度要求（次/mm）"));
    figures->addRow(QStringLiteral("动稳定度要求(次/mm)："), required);
    m_requirementLabel = valueLabel(this, "evalRequirement", QString());
    m_requirementLabel->setWordWrap(true);
    figures->addRow(QStringLiteral("技术要求："), m_requirementLabel);
    connect(required, &QLineEdit::textChanged, this, &EvaluationWindow::updateRequirement);
    // A new, empty field sends no textChanged, so the first judgement, with no typed requirement,
    // is asked for here. The label must exist already.
    updateRequirement(QString());
    QLabel *note = valueLabel(this, "evalNote", m_check.noteText());
    note->setVisible(!note->text().isEmpty());
    figures->addRow(QString(), note);

    m_chart = new ChartView(this);
    m_chart->setObjectName(QStringLiteral("evaluationCurves"));
    // Stands in for the chart until loadCurves has its result and clears it.
    m_chart->setMessage(QStringLiteral("正在读取试验曲线…"));
    m_curvesNote = valueLabel(this, "evalCurvesNote", QString());
    m_curvesNote->setWordWrap(true);
    m_curvesNote->hide();

    m_print = new QPushButton(QStringLiteral("打印评定报告"), this);
    m_print->setObjectName(QStringLiteral("evalPrint"));
    m_pdf = new QPushButton(QStringLiteral("导出评定报告PDF"), this);
    m_pdf->setObjectName(QStringLiteral("evalPdf"));
    auto *xlsxButton = new QPushButton(QStringLiteral("导出评定Excel…"), this);
    xlsxButton->setObjectName(QStringLiteral("exportEvaluationXlsx"));
    // Set once and not changed later, since neither the check nor the verdict changes here. Unlike
    // the report, the Excel file takes neither curves nor header, so it need not wait for them.
    xlsxButton->setEnabled(isEvaluated());
    m_save = new QPushButton(QStringLiteral("保存评定"), this);
    m_save->setObjectName(QStringLiteral("saveEvaluation"));
    m_save->setEnabled(false); // until the window knows its archive
    m_saved = valueLabel(this, "evalSavedNumber", QString());
    // Sets three buttons and reads the text of m_saved, so it cannot come before these four are
    // created.
    enablePrinting();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_print);
    buttons->addWidget(m_pdf);
    buttons->addWidget(xlsxButton);
    buttons->addWidget(m_save);
    buttons->addWidget(m_saved);
    buttons->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table, 2);
    layout->addLayout(figures);
    layout->addWidget(m_chart, 3);
    layout->addWidget(m_curvesNote);
    layout->addLayout(buttons);

    connect(m_print, &QPushButton::clicked, this, &EvaluationWindow::printClicked);
    connect(m_pdf, &QPushButton::clicked, this, &EvaluationWindow::pdfClicked);
    connect(xlsxButton, &QPushButton::clicked, this, &EvaluationWindow::xlsxClicked);
    connect(m_save, &QPushButton::clicked, this, &EvaluationWindow::saveClicked);
    // Started last, as its finished step fills the chart, the note and the button states.
    loadCurves();
}

// Two ways to have no outcome: the check refused the specimens, or they passed it and the
// evaluation still found too few. Printing, saving and the Excel button all depend on this.
bool EvaluationWindow::isEvaluated() const
{
    return !m_check.refused() && m_result.verdict != evaluation::Verdict::TooFew;
}

// Sets where evaluations are saved; an empty location keeps saving off. The path for reading
// curves is a separate one, given to the constructor.
void EvaluationWindow::setArchive(const QString &location)
{
    m_archive = location;
    enablePrinting();
}

void EvaluationWindow::saveClicked()
{
    // Repeats most of the conditions in enablePrinting, so that a call that does not come from an
    // enabled button starts nothing either.
    if (!isEvaluated() || m_archive.isEmpty() || m_saving || m_curvesLoading)
        return;
    if (m_requirementTyped) {
        // What is saved must be what the window shows: nothing is judged against a requirement not read.
        ui::showMessage(this, QStringLiteral("动稳定度要求填写有误，请更正或清空后再保存评定。"), QString(), QMessageBox::Warning);
        return;
    }
    // Saved once: a second click would be a second record of the same evaluation.
    m_saving = true;
    m_save->setEnabled(false);
    m_saved->setText(QStringLiteral("正在保存…"));
    // What the pool hands back: a number after a successful save, otherwise an empty number and
    // the reason in error.
    struct Saved {
        QString number, error;
        ReviewMarks review;
    };
    auto *watcher = new QFutureWatcher<Saved>(this);
    connect(watcher, &QFutureWatcher<Saved>::finished, this, [this, watcher] {
        const Saved saved = watcher->result();
        watcher->deleteLater();
        m_saving = false;
        if (saved.number.isEmpty()) {
            // The text has to go as well as the button come back: enablePrinting takes any text in
            // m_saved as a sign that a save is running or done.
            m_saved->clear();
            m_save->setEnabled(true);
            ui::showMessage(this, saved.error, QString(), QMessageBox::Warning);
            return;
        }
        // This text stays, and with it the save button stays off, even if setArchive calls
        // enablePrinting again later.
        m_saved->setText(QStringLiteral("已保存，评定编号：%1").arg(saved.number));
        m_number = saved.number; // printed on the report from now on
        m_review = saved.review;
    });
    // On the archive's own threads: a server that does not answer must not hold this window.
    watcher->setFuture(QtConcurrent::run(archivePool(), [location = m_archive, rows = m_specimens, header = m_header,
                                                         date = paths::today(), typed = m_typedRequirement] {
        Saved out;
        ArchiveStore store;
        if (!store.open(location, &out.error))
            return out;
        // The store gets the specimens, the completed header, the date and the typed requirement
        // (empty when none was typed), not the figures this window has computed.
        if (const auto saved = store.saveEvaluation(rows, header, date, typed, &out.error)) {
            out.number = saved->number;
            out.review = reviewMarks(*saved);
        }
        return out;
    }));
}

// Runs at each change of the text. All three members are reset first, so a text that cannot be
// read leaves nothing of the previous requirement behind. Blank text means no typed requirement
// and goes on to the check with an empty value. m_requirementTyped becomes true just for text that
// was refused, and saveClicked stops on it.
void EvaluationWindow::updateRequirement(const QString &typed)
{
    m_requirementTyped = false;
    m_requirement = {};
    m_typedRequirement.reset();
    if (m_check.refused()) {
        m_requirementLabel->setText(QStringLiteral("不能评定"));
        return;
    }
    std::optional<double> requirement;
    if (!typed.trimmed().isEmpty()) {
        // A throwaway record: the typed text goes through the function that sets this field in
        // specimen data, which gives the value or, in why, the reason for refusing it.
        SpecimenData data;
        QString why;
        if (!setSpecimenField(data, SpecimenField::RequiredDs, typed, &why)) {
            m_requirementTyped = true;
            m_requirementLabel->setText(why);
            return;
        }
        requirement = data.requiredDs;
    }
    m_typedRequirement = requirement;
    m_requirement = evaluation::checkRequirement(m_result, evaluation::specimensOf(m_specimens), requirement);
    const QString text = evaluation::requirementVerdictText(m_requirement);
    // An empty verdict text is shown as a requirement not filled in.
    m_requirementLabel->setText(text.isEmpty() ? QStringLiteral("未填写动稳定度要求") : text);
}

// Called again whenever one of its conditions may have changed. If the archive is set while the
// curves are still loading, that call leaves saving off, and the call at the end of loadCurves
// turns it on.
void EvaluationWindow::enablePrinting()
{
    const bool evaluated = isEvaluated();
    m_print->setEnabled(evaluated && !m_curvesLoading);
    m_pdf->setEnabled(evaluated && !m_curvesLoading);
    // Saved with the header of the tests' own files, so not before they are read.
    m_save->setEnabled(evaluated && !m_archive.isEmpty() && m_saved->text().isEmpty() && !m_saving && !m_curvesLoading);
}

void EvaluationWindow::loadCurves()
{
    auto *watcher = new QFutureWatcher<curves::ChartData>(this);
    connect(watcher, &QFutureWatcher<curves::ChartData>::finished, this, [this, watcher] {
        // The deletion waits for the event loop, so the result can still be taken on the next
        // line.
        watcher->deleteLater();
        m_curves = watcher->result();
        m_curvesLoading = false;
        // Who tested and checked, as the tests' files name them: what is printed and saved from now on.
        QString differing;
        // Must come before enablePrinting below: once the buttons work, a report or a save uses
        // this header. Texts about differences between the tests go to the note.
        m_header = curves::headerOfTests(m_header, m_curves, &differing);
        // The chart view draws its message in place of the curves while there is one, so it is
        // cleared first.
        m_chart->setMessage(QString());
        // The drawing keeps its own copy of the data, because the chart view calls it again after
        // a change of size.
        m_chart->setDrawing([data = m_curves](const QRectF &box) { return curves::layoutCurves(data, box); });
        // Beside the legend, in words: which specimens have no curve and why.
        QStringList missing;
        for (const curves::Curve &c : m_curves.curves)
            if (!c.note.isEmpty())
                missing << QStringLiteral("%1：%2").arg(c.label, c.note);
        // Curves without a note add nothing. Two with notes give one line, label and reason for
        // each, parted by a semicolon; the differences in the header follow on a line of their
        // own.
        QString note = missing.isEmpty() ? QString() : QStringLiteral("曲线：") + missing.join(QStringLiteral("；"));
        if (!differing.isEmpty())
            note += (note.isEmpty() ? QString() : QStringLiteral("\n")) + differing;
        m_curvesNote->setText(note);
        m_curvesNote->setVisible(!note.isEmpty());
        enablePrinting();
        emit curvesLoaded();
    });
    // Files may be large or on a slow share: read on the archive's threads, never this window's.
    watcher->setFuture(QtConcurrent::run(archivePool(), [rows = m_specimens, path = m_archivePath] {
        // The archive is opened only for a specimen whose file is gone or changed, once, on this thread.
        ArchiveStore store;
        // Allows one attempt to open, successful or not. With three specimens lacking their files
        // and a server that does not answer, the wait is for one attempt, not three.
        bool tried = false;
        // The callback refers to store and tried on this thread's stack, so it is valid during
        // this call and must not be kept.
        return curves::loadCurves(rows, [&](qint64 specimenId, QString *why) -> std::optional<RutCurve> {
            if (path.isEmpty())
                return std::nullopt;
            if (!tried) {
                tried = true;
                // The message is not needed: isOpen below decides, and a specimen then simply gets
                // no curve from the archive.
                QString ignored;
                store.open(path, &ignored);
            }
            return store.isOpen() ? store.curveOf(specimenId, why) : std::nullopt;
        });
    }));
}

// i counts from 0 and the label from 1, so index 0 reads as row 1, as in the table. The index is
// not checked and must lie within rows.
QString EvaluationWindow::rowLabel(const std::vector<SpecimenRow> &rows, int i)
{
    const SpecimenRow &r = rows[size_t(i)];
    return QStringLiteral("第 %1 行（试验编号 %2，试件编号 %3，通道 %4）")
        .arg(i + 1)
        .arg(ArchiveModel::cellText(r.testNumber), ArchiveModel::cellText(r.specimenNumber))
        .arg(r.channel);
}

// An empty pdfPath comes from the print button, a file name from the PDF dialog. The report is
// laid out anew at each call, with the date of that day and the requirement as it stands then.
// Before a save m_number is still empty. On failure it returns false, with the reason in error if
// the caller gave one.
bool EvaluationWindow::printSummary(const QString &pdfPath, QString *error) const
{
    if (m_check.refused() || m_result.verdict == evaluation::Verdict::TooFew) {
        if (error)
            *error = m_check.refused() ? m_check.refusalText([this](int i) { return rowLabel(m_specimens, i); })
                                       : evaluation::tooFewMessage();
        return false;
    }
    return printEvaluationSummary(layoutEvaluationSummary(m_specimens, m_result, m_header, paths::today(), m_requirement,
                                                          m_curves, m_number, m_review),
                                  pdfPath, error);
}

void EvaluationWindow::printClicked()
{
    QString error;
    if (!printSummary(QString(), &error))
        ui::showMessage(this, error, QString(), QMessageBox::Warning);
}

// The dialog is opened without blocking, and the report is made in the fileSelected step, which a
// cancelled dialog does not reach.
void EvaluationWindow::pdfClicked()
{
    QFileDialog *dialog = ui::saveFileDialog(this, QStringLiteral("evalPdfDialog"), QStringLiteral("导出评定报告PDF"),
                                             QDir::homePath(), QStringLiteral("PDF 文件 (*.pdf)"), QStringLiteral("pdf"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        QString error;
        if (!printSummary(path, &error))
            ui::showMessage(this, error, QString(), QMessageBox::Warning);
    });
    dialog->open();
}

void EvaluationWindow::xlsxClicked()
{
    // Asked before the dialog, so the operator does not choose a file name for an export that
    // cannot be made.
    if (!xlsx::isAvailable()) {
        ui::showMessage(this, xlsx::unavailableMessage(), QString(), QMessageBox::Warning);
        return;
    }
    QFileDialog *dialog = ui::saveFileDialog(this, QStringLiteral("exportEvaluationXlsxDialog"), QStringLiteral("导出评定Excel"),
                                             QDir::homePath(), QStringLiteral("Excel 文件 (*.xlsx)"), QStringLiteral("xlsx"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        // Written on the archive's threads, so a slow disk or network folder does not hold the window.
        auto *watcher = new QFutureWatcher<QString>(this);
        connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, path] {
            watcher->deleteLater();
            const QString error = watcher->result();
            if (!error.isEmpty())
                ui::showMessage(this, error, QString(), QMessageBox::Warning);
            else
                ui::showMessage(this, QStringLiteral("已导出评定结果到 %1").arg(QDir::toNativeSeparators(path)), QString(),
                                QMessageBox::Information);
        });
        // The values are copied when the file is chosen: a requirement typed or a number received
        // while the file is being written does not get into it.
        watcher->setFuture(QtConcurrent::run(archivePool(), [specimens = m_specimens, result = m_result,
                                                            requirement = m_requirement, note = m_check.noteText(), path,
                                                            number = m_number, review = m_review] {
            QString why;
            exportEvaluationXlsx(specimens, result, requirement, note, QDate::currentDate(), path, &why, number, review);
            // This text alone tells the outcome: the finished step above takes an empty one as
            // success and names the file.
            return why;
        }));
    });
    dialog->open();
}
