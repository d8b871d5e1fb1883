/*
 * Shows the specimen results of one archive in a filterable table and carries out the operator's
 * actions on them: opening, evaluation, trend, exports, import, removal and corrections. Archive
 * access runs in jobs on archivePool() threads, each with its own ArchiveStore, and the results
 * come back to the window's thread. offThread() waits for its job in a nested event loop with the
 * buttons off, while reload(), showTrend() and the reprint of a report return at once and finish
 * in a watcher's handler. reload() is the one place that sets the open and read-only state and
 * fills the model, so the archive changes started from the main table end by calling it. Questions
 * to the operator are non-blocking dialogs, so the work that follows an answer sits in callbacks
 * which carry copies of the chosen rows or ids.
 */
#include "archive/archive_window.h"

#include "archive/archive_recorder.h"

#include "archive/archive_model.h"
#include "archive/csv_export.h"
#include "archive/evaluation.h"
#include "archive/evaluation_report.h"
#include "archive/evaluation_window.h"
#include "archive/xlsx_export.h"
#include "archive/trend.h"
#include "archive/trend_window.h"
#include "core/ui_helpers.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QFormLayout>
#include <QEventLoop>
#include <QRadioButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QTableWidget>
#include <QInputDialog>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

// Builds the widgets and only notes the path; no archive is touched here. The first read is
// queued, so the code that creates the window can still call its setters before the read takes the
// path and the local archive.
ArchiveWindow::ArchiveWindow(const QString &archivePath, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ArchiveWindow"));
    setWindowTitle(QStringLiteral("试验记录"));
    // Closing destroys the window, which is why closeEvent() has to put a close off while
    // offThread() is still waiting for a job.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 600);

    m_location = new QLabel(this);
    m_location->setObjectName(QStringLiteral("archiveLocation"));
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("archiveFilter"));
    m_filter->setPlaceholderText(QStringLiteral("输入项目、试验编号、试件编号、日期或混合料类型"));
    m_filter->setClearButtonEnabled(true);

    m_model = new ArchiveModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("archiveTable"));
    m_table->setModel(m_model);
    // The archive's own order until the operator clicks a column (enabling sorting sorts by the indicator).
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->setSortingEnabled(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be selected. The actions decide for themselves what they accept:
    // openChosen() wants exactly one row, exportSamplesXlsx() the rows of one test, the removal
    // and the corrections any number above zero.
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // Fixed row heights and no per-row measuring keep the view fast with 100 000 rows.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSortIndicatorShown(true);

    // Each button goes into m_buttons, which gives both the order of the button row, left to right
    // as created, and the set that enableActions() switches. A button made without this helper
    // would be missing from the row and would stay clickable during a job.
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        m_buttons << b;
        return b;
    };
    QPushButton *open = button("archiveOpen", QStringLiteral("打开试验"));
    QPushButton *evaluate = button("archiveEvaluate", QStringLiteral("评定所选试件"));
    QPushButton *trend = button("showTrend", QStringLiteral("趋势…"));
    QPushButton *exportCsv = button("archiveExport", QStringLiteral("导出CSV"));
    QPushButton *exportXlsx = button("exportXlsx", QStringLiteral("导出Excel…"));
    QPushButton *exportSamples = button("exportSamplesXlsx", QStringLiteral("导出试验数据Excel…"));
    QPushButton *remove = button("archiveRemove", QStringLiteral("删除记录"));
    QPushButton *correct = button("archiveCorrectC2", QStringLiteral("更正C2…"));
    QPushButton *specimenData = button("editSpecimenData", QStringLiteral("试件信息…"));
    QPushButton *history = button("entryHistory", QStringLiteral("修改记录…"));
    QPushButton *evaluations = button("showEvaluations", QStringLiteral("已存评定…"));
    QPushButton *import = button("archiveImportFolder", QStringLiteral("导入试验文件…"));
    // Only for an archive on a server: what this PC kept while the server was away.
    QPushButton *sendUnsent = archive_sql::engineOf(archivePath) == archive_sql::Engine::Postgres
                                  ? button("archiveSendUnsent", QStringLiteral("上传未发送的记录"))
                                  : nullptr;

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("筛选："), this));
    filterRow->addWidget(m_filter, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : m_buttons)
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_location);
    layout->addLayout(filterRow);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    // The count in the location line depends on the filter, so it is written again after the model
    // has taken the new text.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_model->setFilterText(text);
        showLocation();
    });
    connect(open, &QPushButton::clicked, this, &ArchiveWindow::openChosen);
    // openChosen() takes no argument, so the index that was double-clicked is dropped and the
    // selection decides which test opens.
    connect(m_table, &QTableView::doubleClicked, this, &ArchiveWindow::openChosen);
    connect(evaluate, &QPushButton::clicked, this, &ArchiveWindow::evaluateChosen);
    connect(trend, &QPushButton::clicked, this, &ArchiveWindow::showTrend);
    connect(exportCsv, &QPushButton::clicked, this, &ArchiveWindow::exportListed);
    connect(exportXlsx, &QPushButton::clicked, this, &ArchiveWindow::exportListedXlsx);
    connect(exportSamples, &QPushButton::clicked, this, &ArchiveWindow::exportSamplesXlsx);
    connect(remove, &QPushButton::clicked, this, &ArchiveWindow::removeChosen);
    connect(correct, &QPushButton::clicked, this, &ArchiveWindow::correctC2);
    connect(specimenData, &QPushButton::clicked, this, &ArchiveWindow::editSpecimenData);
    connect(history, &QPushButton::clicked, this, &ArchiveWindow::showHistory);
    connect(evaluations, &QPushButton::clicked, this, &ArchiveWindow::showEvaluations);
    connect(import, &QPushButton::clicked, this, &ArchiveWindow::importFolder);
    // Null unless the archive is on a Postgres server. The local pointer hides the method of the
    // same name, hence the explicit this-> in the lambda.
    if (sendUnsent)
        connect(sendUnsent, &QPushButton::clicked, this, [this] { this->sendUnsent(); });

    // Opened and read on a worker thread: a server that does not answer or a file another program holds
    // must not hold this window or the main window.
    m_path = archivePath;
    // Nothing can be chosen or filtered until reload() has reported that the archive is open.
    enableActions(false);
    showLocation();
    QTimer::singleShot(0, this, &ArchiveWindow::reload); // after the caller's settings (setLocalArchive)
}

ArchiveWindow::~ArchiveWindow() = default;

// Callers that may switch the buttons on pass m_open && m_working == 0. Otherwise a reload() that
// finishes in the middle of a job, or the inner of two nested jobs, would enable them too early.
void ArchiveWindow::enableActions(bool enabled)
{
    for (QPushButton *b : m_buttons)
        b->setEnabled(enabled);
    m_filter->setEnabled(enabled);
}

// Runs work on an archive thread and returns its result like a plain call, while a nested event
// loop keeps the window painting. Other slots and timers can run before it returns, so state read
// before the call may have changed afterwards, and a dialog that was open may be gone. The store
// handed to work is not open yet: a job that needs the archive opens it itself and reports a
// failure in its result.
template <typename T> T ArchiveWindow::offThread(std::function<T(ArchiveStore &store)> work)
{
    // A count and not a flag, because the nested loop can start another job. With one job waiting
    // and a second started the count is 2; when the second ends it is 1 and the buttons stay off,
    // and they come back only at 0.
    ++m_working;
    enableActions(false);
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    // Connected before the future is set, so that the end of a very short job cannot be missed and
    // leave the loop running.
    connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(archivePool(), [work] {
        ArchiveStore store; // a connection belongs to the thread that opened it
        return work(store);
    }));
    // A job that has already ended needs no loop; its result can be taken at once.
    if (!watcher.isFinished())
        loop.exec();
    --m_working;
    enableActions(m_open && m_working == 0);
    // A close asked for during the work was refused by closeEvent() and is made good here. It is
    // queued because this function and its caller are still running and still use the window.
    if (m_working == 0 && m_closeWhenDone)
        QTimer::singleShot(0, this, &QWidget::close);
    return watcher.result();
}

void ArchiveWindow::closeEvent(QCloseEvent *event)
{
    // Closed while work for it runs: hidden now, closed (and deleted) once the work has come back.
    if (m_working > 0) {
        // offThread() has a call in progress that will touch members of this window after its loop
        // ends, so the window must outlive it. The flag tells the last job to finish to close the
        // window for good.
        m_closeWhenDone = true;
        hide();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void ArchiveWindow::message(const QString &text, bool warning)
{
    ui::showMessage(this, text, QString(), warning ? QMessageBox::Warning : QMessageBox::Information);
}

// The first state that applies decides the text: opening, unusable, reading, and only then the
// counts, since during a read the model may still hold the previous rows. With 1200 results, a
// filter that leaves 35 and 2 entries waiting, the line ends with a total of 1200, then 35
// filtered, then 2 to be sent.
void ArchiveWindow::showLocation()
{
    const QString file = archive_sql::displayName(m_path);
    if (m_opening) {
        m_location->setText(QStringLiteral("试验记录库：%1　正在打开…").arg(file));
        return;
    }
    if (!m_open) {
        m_location->setText(QStringLiteral("试验记录库：%1（无法使用）").arg(file));
        return;
    }
    QString text = QStringLiteral("试验记录库：%1").arg(file);
    if (m_readOnly)
        text += QStringLiteral("（只读）");
    if (isLoading()) {
        m_location->setText(text + QStringLiteral("　正在读取试验记录…"));
        return;
    }
    text += QStringLiteral("　共 %1 个试件结果").arg(m_model->totalCount());
    if (!m_model->filterText().isEmpty())
        text += QStringLiteral("，筛选出 %1 个").arg(m_model->rowCount());
    if (m_waiting > 0)
        text += QStringLiteral("　本机有 %1 个试验记录等待上传").arg(m_waiting);
    m_location->setText(text);
}

namespace {

// What one background read brings back to the window's thread. An archive that opened but whose
// table could not be read has opened set, rows empty and the reason in error, which reload()
// treats differently from an archive that did not open.
struct ReadRows {
    bool opened = false;
    bool readOnly = false;
    archive_sql::Fault fault = archive_sql::Fault::None;
    std::optional<SpecimenTable> rows;
    // Made on the worker thread together with the rows, so that the window's thread only has to
    // move them into the model.
    std::vector<QString> haystacks;
    QString error;
    // -1 means not counted, as for an archive that is not on a server; reload() then leaves
    // m_waiting as it is.
    int waiting = -1;
};

// On a worker thread, with a connection of its own (a connection belongs to the thread that opened it).
ReadRows readRows(const QString &path, const QString &localArchive)
{
    ReadRows out;
    // Counted before the store is opened, so the number is reported even when the server does not
    // answer and the function returns early below.
    if (archive_sql::engineOf(path) == archive_sql::Engine::Postgres) {
        ArchiveRecorder recorder(path, 2000, localArchive);
        out.waiting = recorder.unsentCount();
    }
    ArchiveStore store;
    if (!store.open(path, &out.error)) {
        // The kind of fault is kept beside the text because reload() asks for a password after a
        // refused login but not after other failures.
        out.fault = store.lastFault();
        return out;
    }
    out.opened = true;
    out.readOnly = store.isReadOnly();
    // A failed read leaves rows empty and puts the reason in error, while opened stays true: the
    // archive itself can still be used.
    out.rows = store.specimenTable(&out.error);
    if (out.rows)
        out.haystacks = ArchiveModel::haystacksOf(*out.rows);
    return out;
}

} // namespace

// Starts a new read and returns at once; the table keeps its old rows until the result is in.
// Reads can overlap, so each call takes the next generation number and only the newest one counts.
// If reads 4 and 5 are both under way, the result of 4 finds m_generation at 5 and is dropped,
// whichever of the two ends first.
void ArchiveWindow::reload()
{
    // Raised before showLocation(), so that the line can already say that rows are being read.
    ++m_loading;
    const int generation = ++m_generation;
    showLocation();
    // Owned by the window: if the window is destroyed first, the watcher goes with it and the
    // handler does not run. The read itself works on copies of the two paths and does not touch
    // the window.
    auto *watcher = new QFutureWatcher<ReadRows>(this);
    connect(watcher, &QFutureWatcher<ReadRows>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Lowered before the generation check below, because a dropped read was counted as well
        // and would otherwise leave the window loading forever.
        --m_loading;
        // Taken, not copied: at a million rows a copy would be tens of megabytes more at the peak.
        ReadRows read = watcher->future().takeResult();
        // A newer reload() has been started and reports in its own handler. Nothing is taken from
        // this result, and rowsLoaded is not emitted for it.
        if (generation != m_generation)
            return;
        if (read.waiting >= 0)
            m_waiting = read.waiting;
        // Remembered before the flag is cleared, since the error message below depends on whether
        // this was the first read to report.
        const bool first = m_opening;
        m_opening = false;
        m_open = read.opened;
        m_readOnly = read.readOnly;
        // A reload can finish while offThread() is waiting for a job; the buttons then stay off
        // until that job ends.
        enableActions(m_open && m_working == 0);
        // The model is left alone on this path, so rows from an earlier successful read stay in
        // the table.
        if (!read.opened) {
            m_openError = read.error;
            showLocation();
            // A refused login asks for the password each time. Other failures bring up a message
            // only on the first read; after that only the location line shows that the archive
            // cannot be used.
            if (read.fault == archive_sql::Fault::Login)
                askPassword();
            else if (first)
                message(m_openError);
            // Emitted after a failure too, so that an importFolder() waiting for the first read
            // runs again and can show m_openError.
            emit rowsLoaded();
            return;
        }
        // The archive opened but its rows could not be read: the reason is shown and the table
        // keeps what it had.
        if (!read.rows)
            message(read.error);
        else
            m_model->setRows(std::move(*read.rows), std::move(read.haystacks));
        // Done once, on the first read that leaves rows to measure, so that widths the operator
        // sets later survive the following reloads.
        if (!m_columnsFitted && m_model->rowCount() > 0) {
            // Measured on the first rows only (the header's precision), so this stays quick at 100 000 rows.
            m_table->horizontalHeader()->setResizeContentsPrecision(200);
            m_table->resizeColumnsToContents();
            m_columnsFitted = true;
        }
        showLocation();
        emit rowsLoaded();
    });
    // On the archive's own threads: Qt's global pool is the painter's, and the window must paint meanwhile.
    watcher->setFuture(QtConcurrent::run(archivePool(), readRows, m_path, m_localArchive));
}

// Returns copies in the order of the table, top to bottom, because the selection model does not
// promise that order. Callers rely on it when they take front() as the topmost chosen row, and the
// copies stay valid when a reload replaces the model's rows while a dialog is open.
std::vector<SpecimenRow> ArchiveWindow::chosenRows() const
{
    QModelIndexList chosen = m_table->selectionModel()->selectedRows();
    std::sort(chosen.begin(), chosen.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    std::vector<SpecimenRow> rows;
    for (const QModelIndex &index : chosen)
        rows.push_back(m_model->rowAt(index.row()));
    return rows;
}

// The window does not open the test itself; it checks the choice and emits the path. An entry can
// outlive its file, so the file is looked for first and a missing one is reported with its path.
void ArchiveWindow::openChosen()
{
    const std::vector<SpecimenRow> rows = chosenRows();
    if (rows.size() != 1) {
        message(QStringLiteral("请选择一个要打开的试验。"), false);
        return;
    }
    if (!QFileInfo::exists(rows.front().path)) {
        message(QStringLiteral("试验文件已不存在：%1").arg(QDir::toNativeSeparators(rows.front().path)));
        return;
    }
    emit openRequested(rows.front().path);
}

// Passes the choice through three gates: enough specimens, no differing conditions, and a
// confirmation if the check asks for one. Only then is the evaluation window created.
void ArchiveWindow::evaluateChosen()
{
    const std::vector<SpecimenRow> rows = chosenRows();
    if (int(rows.size()) < evaluation::kMinSpecimens) {
        message(evaluation::tooFewMessage(), false);
        return;
    }
    // Conditions that differ refuse at once; a stored DS that does not hold is shown in the evaluation window
    // beside its row.
    const evaluation::Check check = evaluation::check(evaluation::specimensOf(rows));
    if (!check.differences.isEmpty()) {
        // Only the differences are copied into a fresh check, so the refusal text names them alone
        // and not the other findings, which by themselves do not prevent an evaluation.
        evaluation::Check conditions;
        conditions.differences = check.differences;
        message(conditions.refusalText({}));
        return;
    }
    // Holds its own copy of the rows, because with a confirmation it runs only after the operator
    // has answered, when the selection may be a different one.
    auto open = [this, rows] {
        auto *window = new EvaluationWindow(rows, m_header, this, m_path);
        if (!m_readOnly)
            window->setArchive(m_path);
        window->show();
    };
    if (check.confirmationText().isEmpty()) {
        open();
        return;
    }
    QMessageBox *box = ui::showMessage(this, check.confirmationText(), QString(), QMessageBox::Question,
                                       QMessageBox::Yes | QMessageBox::No);
    // No is the default, so pressing Enter does not start the evaluation. The box does not block;
    // the answer arrives in the handler below.
    box->setDefaultButton(QMessageBox::No);
    connect(box, &QMessageBox::buttonClicked, this, [box, open](QAbstractButton *clicked) {
        if (box->standardButton(clicked) == QMessageBox::Yes)
            open();
    });
}

void ArchiveWindow::showTrend()
{
    // The listed rows are in memory; the saved evaluations of them (their means) are read on the archive's
    // threads. Without them (an archive that does not answer) the chart still shows the rows.
    std::vector<SpecimenRow> rows = m_model->listedRows();
    // Must be filled before the rows are moved into the handler below, after which the local
    // vector is no longer usable.
    QSet<qint64> listed;
    for (const SpecimenRow &r : rows)
        listed.insert(r.id);
    // A watcher instead of offThread(), so the buttons stay usable while the evaluations are read.
    // If this window is destroyed first, the watcher goes with it and no trend window appears.
    auto *watcher = new QFutureWatcher<std::vector<trend::Mean>>(this);
    connect(watcher, &QFutureWatcher<std::vector<trend::Mean>>::finished, this,
            [this, watcher, rows = std::move(rows), filter = m_model->filterText()] {
                watcher->deleteLater();
                (new TrendWindow(rows, filter, std::nullopt, watcher->result(), this))->show();
            });
    // The path and the ids are captured as copies, so the job does not reach into the window from
    // another thread.
    watcher->setFuture(QtConcurrent::run(archivePool(), [location = m_path, listed] {
        std::vector<trend::Mean> means;
        ArchiveStore store;
        QString ignored;
        if (!store.open(location, &ignored))
            return means;
        const std::optional<std::vector<SavedEvaluation>> saved = store.evaluations(&ignored);
        if (!saved)
            return means;
        for (const SavedEvaluation &e : *saved) {
            // One listed specimen is enough to keep an evaluation. With ids 1, 2 and 3 listed, an
            // evaluation of 3, 4 and 5 is kept and its mean still covers all three of its
            // specimens, while one of 7 and 8 is left out. An evaluation for which meanOf() gives
            // nothing is skipped as well.
            const bool ofListed = std::any_of(e.specimens.begin(), e.specimens.end(),
                                              [&listed](const SpecimenRow &r) { return listed.contains(r.id); });
            if (ofListed)
                if (const std::optional<trend::Mean> mean = trend::meanOf(e.specimens, e.result.mean, e.number))
                    means.push_back(*mean);
        }
        return means;
    }));
}

// Exports the listed rows, not the selected ones, as they stand when the file name is chosen.
// Unlike the Excel export, the CSV is written directly in the handler, on the window's thread.
void ArchiveWindow::exportListed()
{
    QFileDialog *dialog = ui::saveFileDialog(this, QStringLiteral("archiveExportDialog"), QStringLiteral("导出试验记录CSV"),
                                             QDir::homePath(), QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral("csv"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        QString error;
        const std::vector<SpecimenRow> rows = m_model->listedRows();
        if (!exportArchiveCsv(rows, path, &error))
            message(error);
        else
            message(QStringLiteral("已导出 %1 个试件结果到 %2").arg(rows.size()).arg(QDir::toNativeSeparators(path)), false);
    });
    dialog->open();
}

void ArchiveWindow::exportListedXlsx()
{
    // Asked before the file dialog, so that the operator does not choose a name for an export that
    // cannot be made.
    if (!xlsx::isAvailable()) {
        message(xlsx::unavailableMessage());
        return;
    }
    QFileDialog *dialog = ui::saveFileDialog(this, QStringLiteral("exportXlsxDialog"), QStringLiteral("导出试验记录Excel"),
                                             QDir::homePath(), QStringLiteral("Excel 文件 (*.xlsx)"), QStringLiteral("xlsx"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        const std::vector<SpecimenRow> rows = m_model->listedRows();
        // After the dialog has closed; a large archive takes a while to write, off this window's thread.
        QTimer::singleShot(0, this, [this, rows, path] {
            // The job gets copies of the rows and the path and ignores the store, as it needs no
            // archive. An empty error text means success, here as in the other jobs that return a
            // text.
            const QString error = offThread<QString>([rows, path](ArchiveStore &) {
                QString why;
                exportArchiveXlsx(rows, path, &why);
                return why;
            });
            if (!error.isEmpty())
                message(error);
            else
                message(QStringLiteral("已导出 %1 个试件结果到 %2").arg(rows.size()).arg(QDir::toNativeSeparators(path)), false);
        });
    });
    dialog->open();
}

// Takes one or more rows as long as they belong to the same test, since the channels of a test are
// separate rows. Rows with test ids 12 and 12 are accepted; 12 and 13, or no row at all, are
// refused.
void ArchiveWindow::exportSamplesXlsx()
{
    if (!xlsx::isAvailable()) {
        message(xlsx::unavailableMessage());
        return;
    }
    const std::vector<SpecimenRow> rows = chosenRows();
    const bool oneTest = !rows.empty() && std::all_of(rows.begin(), rows.end(), [&rows](const SpecimenRow &r) {
        return r.testId == rows.front().testId;
    });
    if (!oneTest) {
        message(QStringLiteral("请选择一个要导出试验数据的试验。"), false);
        return;
    }
    // Any row would do to name the test, so the first stands for it. The copy outlives the
    // selection while the file dialog is open.
    const SpecimenRow entry = rows.front();
    QFileDialog *dialog = ui::saveFileDialog(this, QStringLiteral("exportSamplesXlsxDialog"), QStringLiteral("导出试验数据Excel"),
                                             QDir::homePath(), QStringLiteral("Excel 文件 (*.xlsx)"), QStringLiteral("xlsx"));
    // Suggests the name of the test file with its last suffix replaced: run.7.dat becomes
    // run.7.xlsx.
    dialog->selectFile(QFileInfo(entry.path).completeBaseName() + QStringLiteral(".xlsx"));
    connect(dialog, &QFileDialog::fileSelected, this, [this, entry](const QString &path) {
        QTimer::singleShot(0, this, [this, entry, path] {
            const QString error = offThread<QString>([entry, path](ArchiveStore &) {
                QString why;
                exportEntrySamplesXlsx(entry, path, &why);
                return why;
            });
            if (!error.isEmpty())
                message(error);
            else
                message(QStringLiteral("已导出试验数据到 %1").arg(QDir::toNativeSeparators(path)), false);
        });
    });
    dialog->open();
}

// Removal works on whole tests, not on single rows. Three rows with test ids 12, 12 and 15 give
// two tests, which is the number the question shows, and specimens of these tests that were not
// selected go as well.
void ArchiveWindow::removeChosen()
{
    const std::vector<SpecimenRow> rows = chosenRows();
    if (rows.empty()) {
        message(QStringLiteral("请选择要删除的试验记录。"), false);
        return;
    }
    QList<qint64> tests;
    for (const SpecimenRow &r : rows)
        if (!tests.contains(r.testId))
            tests << r.testId;
    // A removal hides the entries and is kept in the change log with its reason, so it needs one.
    askReason(QStringLiteral("archiveRemove"), QStringLiteral("删除记录"),
              QStringLiteral("从试验记录中删除所选的 %1 个试验及其全部试件结果？\n试验文件本身不会被删除。\n"
                             "删除的试验不再列出、评定和导出，但仍保留在试验记录库中，并记入修改记录。\n"
                             "请填写删除原因：")
                  .arg(tests.size()),
              this, [this, tests](const QString &why) {
                  // The removal is only tried if the archive opens; in either case the first
                  // failure is the text that comes back.
                  const QString error = offThread<QString>([path = m_path, tests, why](ArchiveStore &store) {
                      QString failure;
                      if (store.open(path, &failure))
                          store.removeTests(tests, why, &failure);
                      return failure;
                  });
                  if (!error.isEmpty())
                      message(error);
                  // Read again even after a failure, so that the table shows what the archive now
                  // holds and not what was asked for.
                  reload();
              });
}

// Shows the question and returns at once. done is called later with the trimmed, non-empty reason,
// and not at all if the operator cancels or parent is destroyed first. name is the prefix of the
// object names, so archiveRemove gives archiveRemoveDialog, archiveRemoveQuestion and
// archiveRemoveReason. The button text is fixed to the one for deleting, so the dialog suits
// removals only.
void ArchiveWindow::askReason(const QString &name, const QString &title, const QString &question, QWidget *parent,
                              std::function<void(const QString &)> done)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(name + QStringLiteral("Dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto *label = new QLabel(question, dialog);
    label->setObjectName(name + QStringLiteral("Question"));
    auto *reason = new QLineEdit(dialog);
    reason->setObjectName(name + QStringLiteral("Reason"));
    reason->setMaxLength(500);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("删除"));
    ok->setEnabled(false);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // Cancel is the default button, so Enter in the reason field does not delete anything.
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(label);
    layout->addWidget(reason);
    layout->addWidget(buttons);
    // A reason made of blanks counts as none: the button stays disabled, and the same test is
    // repeated when the dialog is accepted.
    connect(reason, &QLineEdit::textChanged, ok, [ok](const QString &text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, reason] {
        if (!reason->text().trimmed().isEmpty())
            dialog->accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, parent, [parent, reason, done] {
        // Copied out here, because the dialog deletes itself and the line edit on closing, so the
        // queued call must not read from them.
        const QString why = reason->text().trimmed();
        // After the dialog has closed: the work waits for the archive and processes events meanwhile.
        QTimer::singleShot(0, parent, [why, done] { done(why); });
    });
    dialog->open();
}

// Shows the log of one test only. If several rows are chosen, the topmost counts, and its test id,
// not its specimen, selects the entries.
void ArchiveWindow::showHistory()
{
    const std::vector<SpecimenRow> rows = chosenRows();
    if (rows.empty()) {
        message(QStringLiteral("请选择要查看修改记录的试验。"), false);
        return;
    }
    const SpecimenRow entry = rows.front();
    // The worker can hand back just one value, so the lines and the error travel together.
    struct Read {
        std::vector<ChangeLogLine> lines;
        QString error;
    };
    const Read read = offThread<Read>([path = m_path, testId = entry.testId](ArchiveStore &store) {
        Read out;
        if (!store.open(path, &out.error))
            return out;
        if (auto lines = store.history(testId, &out.error))
            out.lines = std::move(*lines);
        return out;
    });
    // Tested before the dialog is built; otherwise a failed read would look like a test without
    // any changes.
    if (!read.error.isEmpty()) {
        message(read.error);
        return;
    }
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("entryHistoryDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("修改记录"));
    auto *label = new QLabel(QStringLiteral("试验 %1 %2 %3（%4）的修改记录：")
                                 .arg(entry.project, entry.testNumber, entry.specimenNumber,
                                      QDir::toNativeSeparators(entry.path)),
                             dialog);
    label->setObjectName(QStringLiteral("entryHistoryTitle"));
    label->setWordWrap(true);
    auto *list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("entryHistoryList"));
    for (const ChangeLogLine &line : read.lines)
        list->addItem(changeLogText(line));
    if (read.lines.empty())
        list->addItem(QStringLiteral("没有修改记录。"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    // The Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(label);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    dialog->resize(640, 320);
    dialog->open();
}

// The dialog appears empty and is then filled by refill, which reads the archive and also runs
// again after a removal. The lambdas share the evaluations through held, so that the buttons act
// on exactly what the table shows.
void ArchiveWindow::showEvaluations()
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("evaluationsDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("已存评定"));
    const QStringList titles = {QStringLiteral("评定编号"), QStringLiteral("保存时间"), QStringLiteral("试件"),
                                QStringLiteral("平均值(次/mm)"), QStringLiteral("评定结果"),
                                QStringLiteral("要求(次/mm)"), QStringLiteral("评定人")};
    auto *list = new QTableWidget(0, int(titles.size()), dialog);
    list->setObjectName(QStringLiteral("evaluationsList"));
    list->setHorizontalHeaderLabels(titles);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    auto *reprint = new QPushButton(QStringLiteral("重新导出评定报告PDF…"), dialog);
    reprint->setObjectName(QStringLiteral("reprintEvaluation"));
    auto *remove = new QPushButton(QStringLiteral("删除评定…"), dialog);
    remove->setObjectName(QStringLiteral("removeEvaluation"));
    auto *close = new QPushButton(QStringLiteral("关闭"), dialog);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(reprint);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    dialog->resize(960, 400);
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);

    // The evaluations as last read, row for row.
    auto held = std::make_shared<std::vector<SavedEvaluation>>();
    auto refill = [this, dialog, list, reprint, remove, held] {
        // offThread() processes events, so the operator can close this dialog during the read, and
        // it deletes itself then. The pointer turns null in that case, and the widgets must not be
        // touched any more.
        const QPointer<QDialog> alive(dialog);
        struct Read {
            std::vector<SavedEvaluation> evaluations;
            QString error;
        };
        // These two buttons belong to the dialog and not to m_buttons, so enableActions() does not
        // reach them and they are switched off here for the time of the read.
        reprint->setEnabled(false);
        remove->setEnabled(false);
        const Read read = offThread<Read>([path = m_path](ArchiveStore &store) {
            Read out;
            if (store.open(path, &out.error))
                if (auto saved = store.evaluations(&out.error))
                    out.evaluations = std::move(*saved);
            return out;
        });
        if (!alive)
            return; // closed while the archive answered
        // A failed read does not stop here: the evaluations are empty then, so the table is
        // cleared and both buttons stay off.
        if (!read.error.isEmpty())
            ui::showMessage(dialog, read.error, QString(), QMessageBox::Warning);
        *held = read.evaluations;
        list->setRowCount(int(held->size()));
        for (int i = 0; i < int(held->size()); ++i) {
            const SavedEvaluation &e = (*held)[size_t(i)];
            QStringList specimens;
            for (const SpecimenRow &r : e.specimens)
                specimens << QStringLiteral("%1 %2 通道%3").arg(r.testNumber, r.specimenNumber).arg(r.channel);
            // The stored ISO time is shown in the local zone: 2024-03-05T06:30:00Z reads
            // 2024-03-05 14:30 on a PC set to UTC+8. A text that is not a valid time is shown as
            // it was stored.
            const QDateTime when = QDateTime::fromString(e.savedAt, Qt::ISODate);
            const QStringList cells = {e.number,
                                       when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : e.savedAt,
                                       specimens.join(QStringLiteral("、")), evaluation::meanText(e.result),
                                       evaluation::verdictText(e.result),
                                       e.requirement ? numberText(*e.requirement) : QStringLiteral("—"),
                                       e.user + QLatin1Char('@') + e.host};
            for (int c = 0; c < cells.size(); ++c) {
                auto *item = new QTableWidgetItem(ArchiveModel::cellText(cells[c]));
                item->setToolTip(ArchiveModel::toolTipText(cells[c]));
                list->setItem(i, c, item);
            }
        }
        list->resizeColumnsToContents();
        // Selecting the first row gives both buttons something to act on. Removing also needs an
        // archive that can be written; a new export of the report does not.
        const bool any = !held->empty();
        if (any)
            list->selectRow(0);
        reprint->setEnabled(any);
        remove->setEnabled(any && !m_readOnly);
    };
    // Row i of the table is element i of held. That holds only while the table does not sort
    // itself, so switching sorting on would make the buttons act on the wrong evaluation. The
    // pointer is good only until the next refill replaces the vector, so callers copy what they
    // need for later; null means no row is current.
    auto chosen = [list, held]() -> const SavedEvaluation * {
        const int row = list->currentRow();
        return row >= 0 && row < int(held->size()) ? &(*held)[size_t(row)] : nullptr;
    };

    // From the record alone, so the page is the one printed when it was saved.
    connect(reprint, &QPushButton::clicked, dialog, [this, dialog, chosen] {
        const SavedEvaluation *e = chosen();
        if (!e)
            return;
        QFileDialog *save = ui::saveFileDialog(dialog, QStringLiteral("evaluationReprintDialog"),
                                               QStringLiteral("导出评定报告PDF"), QDir::homePath(),
                                               QStringLiteral("PDF 文件 (*.pdf)"), QStringLiteral("pdf"));
        // The evaluation is captured as a copy, because held may be replaced while the file dialog
        // is open.
        connect(save, &QFileDialog::fileSelected, dialog, [this, dialog, saved = *e](const QString &path) {
            // The curves as the archive keeps them (never a file changed since), read on the archive's threads.
            auto *watcher = new QFutureWatcher<curves::ChartData>(dialog);
            // Bound to the dialog: if the list is closed before the curves have arrived, the
            // report is not written.
            connect(watcher, &QFutureWatcher<curves::ChartData>::finished, dialog, [dialog, watcher, saved, path] {
                watcher->deleteLater();
                QString error;
                if (!printEvaluationSummary(layoutEvaluationSummary(saved.specimens, saved.result, saved.header,
                                                                    saved.reportDate, saved.requirementText, watcher->result()),
                                            path, &error))
                    ui::showMessage(dialog, error, QString(), QMessageBox::Warning);
            });
            // If the archive does not open, the chart data stays empty and the report is laid out
            // with that, from the saved rows, result and header.
            watcher->setFuture(QtConcurrent::run(archivePool(), [location = m_path, rows = saved.specimens] {
                ArchiveStore store;
                QString ignored;
                if (!store.open(location, &ignored))
                    return curves::ChartData{};
                // The callback borrows the open store, so it is meant for use within this call
                // only and on this thread.
                return curves::storedCurves(rows, [&store](qint64 id) {
                    QString ignored;
                    return store.curveOf(id, &ignored);
                });
            }));
        });
        save->open();
    });
    connect(remove, &QPushButton::clicked, dialog, [this, dialog, chosen, refill] {
        const SavedEvaluation *e = chosen();
        if (!e)
            return;
        // The list dialog is the parent of the question, so closing the list drops the question
        // with it. Only the id is carried on, not the pointer into held.
        askReason(QStringLiteral("evaluationRemove"), QStringLiteral("删除评定"),
                  QStringLiteral("删除评定 %1？\n删除的评定不再列出，但仍保留在试验记录库中，并记入其试验的修改记录；"
                                 "其试件此后可以删除。\n请填写删除原因：")
                      .arg(e->number),
                  dialog, [this, alive = QPointer<QDialog>(dialog), dialog, id = e->id, refill](const QString &why) {
                      const QString error = offThread<QString>([path = m_path, id, why](ArchiveStore &store) {
                          QString failure;
                          if (store.open(path, &failure))
                              store.removeEvaluation(id, why, &failure);
                          return failure;
                      });
                      // The removal has been tried by now in any case; only the message and the
                      // new reading of the list need the dialog.
                      if (!alive)
                          return;
                      if (!error.isEmpty())
                          ui::showMessage(dialog, error, QString(), QMessageBox::Warning);
                      // Fills the list again from the archive, after a failure as well. The
                      // buttons switched off in the meantime get their state back there.
                      refill();
                  });
    });
    dialog->open();
    QTimer::singleShot(0, dialog, refill); // after it shows: the read waits for the archive
}

void ArchiveWindow::importFolder()
{
    if (m_opening) { // asked for as the window opens: once the archive has answered
        // Connected for a single call, or each later reload would open the folder dialog again.
        // m_opening is already false when rowsLoaded is emitted, so the repeated call goes past
        // this branch.
        connect(this, &ArchiveWindow::rowsLoaded, this, &ArchiveWindow::importFolder, Qt::SingleShotConnection);
        return;
    }
    if (!m_open) {
        message(m_openError);
        return;
    }
    auto *dialog = new QFileDialog(this, QStringLiteral("选择要导入的文件夹"), QDir::homePath());
    dialog->setObjectName(QStringLiteral("archiveImportDialog"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        // The files do not hold C2: the operator says which one the new entries get.
        askC2(QStringLiteral("archiveImportC2"),
              QStringLiteral("试验文件中没有记录试件系数C2。\n请选择新导入的试验使用的C2"
                             "（已在试验记录中的文件保留原来的C2）："),
              m_importC2, [this, folder](float c2) {
                  // Stored before the import starts, because importFolders() takes the value from
                  // this member and not from an argument. It is also what the question preselects
                  // next time.
                  m_importC2 = c2;
                  importFolders({folder});
              });
    });
    dialog->open();
}

void ArchiveWindow::askC2(const QString &objectName, const QString &text, float current, std::function<void(float)> done)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("试件系数C2"));
    auto *label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("c2Question"));
    auto *one = new QRadioButton(QStringLiteral("C2 = 1.0"), dialog);
    one->setObjectName(QStringLiteral("c2One"));
    auto *eight = new QRadioButton(QStringLiteral("C2 = 0.8"), dialog);
    eight->setObjectName(QStringLiteral("c2EightTenths"));
    (current == 0.8f ? eight : one)->setChecked(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(label);
    layout->addWidget(one);
    layout->addWidget(eight);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // After the dialog has closed: what follows (an import) may take a while and process events.
    connect(dialog, &QDialog::accepted, this, [this, eight, done] {
        // Read while the dialog still exists; the queued call below gets the number alone.
        const float c2 = eight->isChecked() ? 0.8f : 1.0f;
        QTimer::singleShot(0, this, [done, c2] { done(c2); });
    });
    dialog->open();
}

// Sets one C2 for every chosen test. Rows are reduced to distinct test ids first, so a test chosen
// through two of its channels is corrected and counted once.
void ArchiveWindow::correctC2()
{
    const std::vector<SpecimenRow> rows = chosenRows();
    if (rows.empty()) {
        message(QStringLiteral("请选择要更正C2的试验。"), false);
        return;
    }
    QList<qint64> tests;
    for (const SpecimenRow &r : rows)
        if (!tests.contains(r.testId))
            tests << r.testId;
    // The topmost chosen row supplies the preselected value, even if other chosen tests have a
    // different one. The cast to float matters: 0.8 held as a double is not equal to 0.8f, and the
    // comparison in askC2() would then preselect 1.0.
    askC2(QStringLiteral("archiveCorrectC2Dialog"),
          QStringLiteral("所选 %1 个试验的C2改为（动稳定度随之重新计算，原来的C2、更正人和时间会保留）：").arg(tests.size()),
          float(rows.front().c2), [this, tests](float c2) {
              const QString error = offThread<QString>([path = m_path, tests, c2](ArchiveStore &store) {
                  QString why;
                  if (store.open(path, &why))
                      store.correctC2(tests, c2, &why);
                  return why;
              });
              if (!error.isEmpty())
                  message(error);
              reload();
          });
}

namespace {

// RequiredDs leaves the switch and gets the name after it, so a value is returned on every path. A
// field added to the enum without a case here would share that name, and the two editors could no
// longer be told apart.
QString fieldObjectName(SpecimenField field)
{
    switch (field) {
    case SpecimenField::MixtureType: return QStringLiteral("specimenMixtureType");
    case SpecimenField::Binder: return QStringLiteral("specimenBinder");
    case SpecimenField::Modifier: return QStringLiteral("specimenModifier");
    case SpecimenField::SampleNumber: return QStringLiteral("specimenSampleNumber");
    case SpecimenField::AsphaltContent: return QStringLiteral("specimenAsphaltContent");
    case SpecimenField::AirVoids: return QStringLiteral("specimenAirVoids");
    case SpecimenField::Density: return QStringLiteral("specimenDensity");
    case SpecimenField::Source: return QStringLiteral("specimenSource");
    case SpecimenField::RequiredDs: break;
    }
    return QStringLiteral("specimenRequiredDs");
}

} // namespace

// Edits the data of all chosen tests in one form. A field on which they agree shows its value, one
// on which they differ is blank, and only fields the operator has touched are written. Two tests
// with the same binder but with AC-13 and SMA-13 show the binder and an empty mixture type; typing
// a mixture type alone changes that field in both and leaves the binders as they are.
void ArchiveWindow::editSpecimenData()
{
    const std::vector<SpecimenRow> rows = chosenRows();
    if (rows.empty()) {
        message(QStringLiteral("请选择要填写试件信息的试验。"), false);
        return;
    }
    // One data per test: its channels share it.
    QList<qint64> tests;
    std::vector<SpecimenData> values;
    for (const SpecimenRow &r : rows)
        if (!tests.contains(r.testId)) {
            tests << r.testId;
            values.push_back(r.specimenData);
        }
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("specimenDataDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("试件信息"));
    auto *layout = new QVBoxLayout(dialog);
    auto *note = new QLabel(tests.size() == 1
                                ? QStringLiteral("试件信息只保存在试验记录中，不写入试验文件。空白表示未知。")
                                : QStringLiteral("所选 %1 个试验的试件信息。各试验不同的项目显示为空白，不填写则保持原样。")
                                      .arg(tests.size()),
                            dialog);
    note->setObjectName(QStringLiteral("specimenDataNote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    // The fields the operator has typed in or chosen: only they are written.
    auto touched = std::make_shared<QSet<int>>();
    std::vector<std::pair<SpecimenField, QWidget *>> editors;
    for (SpecimenField f : kSpecimenFields) {
        // The values are compared as the text shown to the operator, each test against the first.
        // With a single test they are trivially the same, so its own values appear.
        const QString first = specimenFieldText(values.front(), f);
        bool same = true;
        for (const SpecimenData &v : values)
            same = same && specimenFieldText(v, f) == first;
        QWidget *editor = nullptr;
        if (f == SpecimenField::Source) {
            auto *box = new QComboBox(dialog);
            box->addItems({QString(), sourceText(SpecimenSource::LabMoulded), sourceText(SpecimenSource::FieldCore)});
            // findText() gives -1 for a text that is not in the list; the lower bound of 0 turns
            // that into the blank entry.
            box->setCurrentIndex(same ? std::max(0, box->findText(first)) : 0);
            // activated, like textEdited below, is sent for the operator's input and not for
            // values set by code. Filling the form therefore marks nothing as touched, while
            // emptying a field does, and the empty text is passed on.
            connect(box, &QComboBox::activated, dialog, [touched, f] { touched->insert(int(f)); });
            editor = box;
        } else {
            auto *edit = new QLineEdit(same ? first : QString(), dialog);
            edit->setMaxLength(200);
            if (!same)
                edit->setPlaceholderText(QStringLiteral("（多个值，不填写则保持原样）"));
            else if (f == SpecimenField::MixtureType)
                edit->setPlaceholderText(QStringLiteral("如 AC-13、SMA-13"));
            connect(edit, &QLineEdit::textEdited, dialog, [touched, f] { touched->insert(int(f)); });
            editor = edit;
        }
        editor->setObjectName(fieldObjectName(f));
        form->addRow(specimenFieldLabel(f) + QStringLiteral("："), editor);
        editors.emplace_back(f, editor);
    }
    auto *problem = new QLabel(dialog);
    problem->setObjectName(QStringLiteral("specimenDataError"));
    problem->setStyleSheet(QStringLiteral("color: #b00020"));
    problem->setWordWrap(true);
    problem->hide();
    layout->addWidget(problem);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("保存"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, editors, touched, problem, tests] {
        // Every typed field is checked first; a wrong number keeps the dialog open and says which.
        SpecimenData data;
        QList<SpecimenField> fields;
        for (const auto &[f, editor] : editors) {
            if (!touched->contains(int(f)))
                continue;
            // The casts rely on Source being the only field edited with a combo box. If another
            // field gets one where the editors are made, this test must follow, or the cast is
            // wrong.
            const QString text = f == SpecimenField::Source ? static_cast<QComboBox *>(editor)->currentText()
                                                            : static_cast<QLineEdit *>(editor)->text();
            QString why;
            if (!setSpecimenField(data, f, text, &why)) {
                problem->setText(why);
                problem->show();
                editor->setFocus();
                return;
            }
            fields << f;
        }
        dialog->accept();
        // Saving without having touched a field just closes the dialog, with no write and no
        // reload.
        if (fields.isEmpty())
            return;
        // After the dialog has closed: the write waits on the archive's threads.
        QTimer::singleShot(0, this, [this, tests, data, fields] {
            // data carries values only for the entries of fields; the list is passed along so that
            // an untouched, empty value is not mistaken for one to be written.
            const QString error = offThread<QString>([path = m_path, tests, data, fields](ArchiveStore &store) {
                QString why;
                if (store.open(path, &why))
                    store.setSpecimenData(tests, data, fields, &why);
                return why;
            });
            if (!error.isEmpty())
                message(error);
            reload();
        });
    });
    dialog->open();
}

// Takes a count from outside the window. For an archive on a server the next reload() replaces it
// with its own.
void ArchiveWindow::setWaitingCount(int count)
{
    m_waiting = count;
    showLocation();
}

// Returns only when the import has ended or was cancelled, with events processed meanwhile.
// Progress goes from the worker through queued calls to the dialog here, and a cancel goes the
// other way through a shared flag.
ImportResult ArchiveWindow::importFolders(const QStringList &folders)
{
    // A range of 0 to 0 shows a busy bar; the first progress report brings the real total.
    QProgressDialog progress(QStringLiteral("正在导入试验文件…"), QStringLiteral("取消"), 0, 0, this);
    progress.setObjectName(QStringLiteral("archiveImportProgress"));
    progress.setWindowTitle(QStringLiteral("导入试验文件"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Without these two settings the dialog would hide and reset itself as soon as the value
    // reached the maximum, although the job may not have returned yet.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Set on this thread and read on the worker, hence atomic. The job holds a reference to this
    // local variable, which works because offThread() returns only after the job has ended.
    std::atomic_bool cancel = false;
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    progress.show();
    QApplication::processEvents();

    ImportOptions options;
    options.c2 = m_importC2;
    // Read and written on the archive's threads; the progress comes back to this one.
    const ImportResult result = offThread<ImportResult>([this, path = m_path, folders, options, &cancel](ArchiveStore &store) {
        ImportResult r;
        if (!store.open(path, &r.error))
            return r;
        // The leading :: picks the free function; without it the name would find this member
        // function.
        return ::importFolders(store, folders, options, [this](const ImportProgress &p) {
            // Called on the worker thread, where widgets must not be touched, so the update is
            // posted to the window's thread with its own copy of the numbers.
            QMetaObject::invokeMethod(this, [this, p] {
                // Looked up by name instead of captured: a queued update can arrive after the
                // import has returned and the dialog is gone, and the search then finds nothing.
                if (auto *progress = findChild<QProgressDialog *>(QStringLiteral("archiveImportProgress"))) {
                    progress->setMaximum(p.total);
                    progress->setValue(p.done);
                    progress->setLabelText(QStringLiteral("正在导入试验文件… 已处理 %1 / %2，新增 %3").arg(p.done).arg(p.total).arg(p.added));
                }
            }, Qt::QueuedConnection);
        }, &cancel);
    });
    // Closing a progress dialog also emits canceled; the flag it sets has no effect any more, as
    // the job is over.
    progress.close();
    reload();
    QMessageBox *box = ui::showMessage(this, importSummary(result), QString(),
                                       result.ok() ? QMessageBox::Information : QMessageBox::Warning);
    // Each file not taken, with its reason, one click away however many there are.
    const QStringList details = QStringList{box->detailedText(), importRejectList(result)};
    // The pattern matches a text with at least one character, so empty parts are dropped. If the
    // box has no details of its own, the list of rejected files stands alone without a blank line
    // before it.
    box->setDetailedText(details.filter(QRegularExpression(QStringLiteral("."))).join(QLatin1Char('\n')));
    return result;
}

// The recorder does the sending with the path and the local archive, so the store from offThread()
// stays unused. A negative result means failure with the reason in error, 0 that nothing was
// waiting, and a positive one the number of tests sent.
void ArchiveWindow::sendUnsent()
{
    QString error;
    const int sent = offThread<int>([path = m_path, local = m_localArchive, &error](ArchiveStore &) {
        ArchiveRecorder recorder(path, 5000, local);
        return recorder.sendUnsent(&error);
    });
    if (sent < 0) {
        message(error);
        return;
    }
    message(sent == 0 ? QStringLiteral("没有未发送的试验记录。") : QStringLiteral("已上传 %1 个试验记录。").arg(sent), false);
    // Only then are there new rows to show; the reload also counts again what is still waiting.
    if (sent > 0)
        reload();
}

// Called by reload() after a refused login and leads back to it: the new password is stored first,
// then the next read uses it, and another refusal opens this question again with the latest error.
// Cancelling ends the round, and the archive stays marked as unusable.
void ArchiveWindow::askPassword()
{
    auto *dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("archivePassword"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("试验记录服务器"));
    dialog->setLabelText(m_openError + QStringLiteral("\n\n密码（只在本次运行中使用，不会保存）："));
    dialog->setTextEchoMode(QLineEdit::Password);
    // Emitted only when the dialog is accepted, so a cancelled question neither changes the stored
    // password nor starts a read.
    connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString &password) {
        // Kept in this process's memory only, for every later open of the same server.
        ArchiveStore::setSessionPassword(m_path, password);
        // Opened again by the next read; a refused one asks again.
        reload();
    });
    dialog->open();
}
