/*
 * Shows the archive's specimen results in a filterable table and starts the work done with them,
 * such as evaluating, charting, exporting, removing and uploading. Rows arrive through reload():
 * readRows opens and reads the archive on a worker thread, then the finished handler, back on the
 * window's thread, takes over the state, switches the actions and gives the rows to the model. The
 * actions work on copies of the chosen or listed rows, so a reload in between does not change
 * their input. After a removal or a successful upload the archive is read again.
 */
#include "labui/archive_window.h"
#include "labui/archive_window_work.h"

#include "archive/archive_recorder.h"

#include "labui/archive_model.h"
#include "export/csv_export.h"
#include "lab/evaluation.h"
#include "lab/evaluation_curves.h"
#include "export/evaluation_report.h"
#include "labui/evaluation_window.h"
#include "export/xlsx_export.h"
#include "lab/trend.h"
#include "labui/trend_window.h"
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

// Builds and connects the controls without waiting for the archive. The window deletes itself when
// closed (WA_DeleteOnClose), so a plain pointer kept by its creator dangles after that.
ArchiveWindow::ArchiveWindow(const QString &archivePath, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ArchiveWindow"));
    setWindowTitle(QStringLiteral("试验记录"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 640); // a lab PC's 1024×768 screen takes it whole

    m_location = new QLabel(this);
    m_location->setObjectName(QStringLiteral("archiveLocation"));
    // Selectable, so that the operator can copy the path.
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long archive path or server name must not widen the window past the screen: cut, whole on hover.
    m_location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("archiveFilter"));
    m_filter->setPlaceholderText(QStringLiteral("输入项目、试验编号、试件编号、日期或混合料类型"));
    m_filter->setClearButtonEnabled(true);

    m_model = new ArchiveModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("archiveTable"));
    // The model is set directly, with no proxy between: a row number of the view is a row number
    // of ArchiveModel, and chosenRows() relies on that.
    m_table->setModel(m_model);
    // The archive's own order until the operator clicks a column (enabling sorting sorts by the indicator).
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->setSortingEnabled(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be chosen, since an evaluation needs a number of specimens and a removal
    // may cover several tests.
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With editing off, a double click is free to open the test.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // Fixed row heights and no per-row measuring keep the view fast with 100 000 rows.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSortIndicatorShown(true);

    // Makes a button and enters it in m_buttons, the list enableActions() goes through. A button
    // created without this helper would stay enabled while the archive is still being opened.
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
    // Two rows, so that all actions fit a 1024×768 screen: what is done with the listed rows, then what
    // changes the archive or shows its records.
    auto *useRow = new QHBoxLayout;
    for (QPushButton *b : {open, evaluate, trend, exportCsv, exportXlsx, exportSamples})
        useRow->addWidget(b);
    useRow->addStretch(1);
    auto *changeRow = new QHBoxLayout;
    // sendUnsent is null for an archive that is not on a server, hence the test in the loop.
    for (QPushButton *b : {remove, correct, specimenData, history, evaluations, import, sendUnsent})
        if (b)
            changeRow->addWidget(b);
    changeRow->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_location);
    layout->addLayout(filterRow);
    layout->addWidget(m_table, 1);
    layout->addLayout(useRow);
    layout->addLayout(changeRow);

    // The model is filtered first, because showLocation() takes the number of listed rows from it.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_model->setFilterText(text);
        showLocation();
    });
    connect(open, &QPushButton::clicked, this, &ArchiveWindow::openChosen);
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
    // The local button has the same name as the method and hides it, so the lambda must call it
    // through this.
    if (sendUnsent)
        connect(sendUnsent, &QPushButton::clicked, this, [this] { this->sendUnsent(); });

    // Opened and read on a worker thread: a server that does not answer or a file another program holds
    // must not hold this window or the main window.
    m_path = archivePath;
    // Comes after the last button, since only those already in m_buttons are switched. They stay
    // off until reload() has found that the archive opens.
    enableActions(false);
    showLocation();
    QTimer::singleShot(0, this, &ArchiveWindow::reload); // after the caller's settings (setLocalArchive)
}

ArchiveWindow::~ArchiveWindow() = default;

// Switches the filter along with the buttons. reload() passes true only if the archive is open and
// no other work is running.
void ArchiveWindow::enableActions(bool enabled)
{
    for (QPushButton *b : m_buttons)
        b->setEnabled(enabled);
    m_filter->setEnabled(enabled);
}

void ArchiveWindow::closeEvent(QCloseEvent *event)
{
    // Closed while work for it runs: hidden now, closed (and deleted) once the work has come back.
    if (m_working > 0) {
        m_closeWhenDone = true;
        hide();
        // An accepted close would delete the window while the running work still needs it.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// showMessage returns before the box is answered, so the code after a message runs on at once.
void ArchiveWindow::message(const QString &text, bool warning)
{
    ui::showMessage(this, text, QString(), warning ? QMessageBox::Warning : QMessageBox::Information);
}

// Writes the state line from the members alone, the first matching state winning: opening,
// unusable, reading, then the counts. Whoever changes one of these members has to call it again.
// With 1200 results of which the filter lists 35, the line ends in "共 1200 个试件结果，筛选出 35 个".
void ArchiveWindow::showLocation()
{
    const QString file = archive_sql::displayName(m_path);
    const auto show = [this](const QString &text) { // cut on a narrow screen, whole on hover
        m_location->setText(text);
        m_location->setToolTip(text);
    };
    if (m_opening) {
        show(QStringLiteral("试验记录库：%1　正在打开…").arg(file));
        return;
    }
    if (!m_open) {
        show(QStringLiteral("试验记录库：%1（无法使用）").arg(file));
        return;
    }
    QString text = QStringLiteral("试验记录库：%1").arg(file);
    if (m_readOnly)
        text += QStringLiteral("（只读）");
    if (isLoading()) {
        show(text + QStringLiteral("　正在读取试验记录…"));
        return;
    }
    // arg() works on the new piece only, before it is appended, so a "%1" inside the archive's
    // name is left as it is.
    text += QStringLiteral("　共 %1 个试件结果").arg(m_model->totalCount());
    if (!m_model->filterText().isEmpty())
        text += QStringLiteral("，筛选出 %1 个").arg(m_model->rowCount());
    if (m_waiting > 0)
        text += QStringLiteral("　本机有 %1 个试验记录等待上传").arg(m_waiting);
    show(text);
}

namespace {

// What one read brings back to the window's thread. There are three outcomes: not opened (fault
// and error tell why), opened without rows (error tells why), and opened with rows and their
// filter texts.
struct ReadRows {
    bool opened = false;
    bool readOnly = false;
    archive_sql::Fault fault = archive_sql::Fault::None;
    std::optional<SpecimenTable> rows;
    std::vector<QString> haystacks;
    QString error;
    // -1 means not counted, as for an archive that is not on a server; reload() then leaves
    // m_waiting alone.
    int waiting = -1;
};

// On a worker thread, with a connection of its own (a connection belongs to the thread that opened it).
ReadRows readRows(const QString &path, const QString &localArchive)
{
    ReadRows out;
    // Counted before the store is opened, so the number comes back even when the server cannot be
    // opened.
    if (archive_sql::engineOf(path) == archive_sql::Engine::Postgres) {
        ArchiveRecorder recorder(path, 2000, localArchive);
        out.waiting = recorder.unsentCount();
    }
    ArchiveStore store;
    if (!store.open(path, &out.error)) {
        // Kept apart from the error text because reload() decides by it whether to ask for a
        // password.
        out.fault = store.lastFault();
        return out;
    }
    out.opened = true;
    out.readOnly = store.isReadOnly();
    out.rows = store.specimenTable(&out.error);
    // Made here so that setRows() need not build them on the window's thread, where a large
    // archive would hold up painting.
    if (out.rows)
        out.haystacks = ArchiveModel::haystacksOf(*out.rows);
    return out;
}

} // namespace

// Starts a read and returns; the rows come later, announced by rowsLoaded. Reads may overlap and
// the last one started wins. With two calls in a row, as generations 1 and 2, m_loading is 2; the
// result of 1 lowers it to 1 and is dropped because 1 is not the current generation, and the
// result of 2 is the one shown.
void ArchiveWindow::reload()
{
    ++m_loading;
    const int generation = ++m_generation;
    showLocation();
    auto *watcher = new QFutureWatcher<ReadRows>(this);
    // The generation is captured by value, so each handler knows which read it belongs to. If the
    // window is deleted first, its child watcher goes too and the handler does not run.
    connect(watcher, &QFutureWatcher<ReadRows>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Lowered before the generation is compared, so that a dropped read is counted out as
        // well. Otherwise m_loading would never return to zero.
        --m_loading;
        // Taken, not copied: at a million rows a copy would be tens of megabytes more at the peak.
        ReadRows read = watcher->future().takeResult();
        if (generation != m_generation)
            return;
        if (read.waiting >= 0)
            m_waiting = read.waiting;
        // Remembered before m_opening is cleared: only a failure of the first opening is reported
        // in a box below.
        const bool first = m_opening;
        m_opening = false;
        m_open = read.opened;
        m_readOnly = read.readOnly;
        // Other work may have started while this read ran; the actions then stay off although the
        // archive is open.
        enableActions(m_open && m_working == 0);
        if (!read.opened) {
            // Set before askPassword(), which shows this text above its password field. A refused
            // login asks for the password instead of showing a message, and a later failure of
            // another kind appears only in the state line. The model keeps the rows it had.
            m_openError = read.error;
            showLocation();
            if (read.fault == archive_sql::Fault::Login)
                askPassword();
            else if (first)
                message(m_openError);
            emit rowsLoaded();
            return;
        }
        // The archive opened but its rows could not be read: the table keeps the earlier ones.
        if (!read.rows)
            message(read.error);
        else
            m_model->setRows(std::move(*read.rows), std::move(read.haystacks));
        // Done once, at the first read that lists rows, so that later reloads leave the operator's
        // column widths alone. An empty archive does not use up the one fitting.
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

// Copies of the chosen rows, from top to bottom as shown.
std::vector<SpecimenRow> ArchiveWindow::chosenRows() const
{
    QModelIndexList chosen = m_table->selectionModel()->selectedRows();
    // The selection model does not promise the rows in table order, so they are sorted by their
    // position.
    std::sort(chosen.begin(), chosen.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    std::vector<SpecimenRow> rows;
    for (const QModelIndex &index : chosen)
        rows.push_back(m_model->rowAt(index.row()));
    return rows;
}

// The tests behind the chosen specimens, each once, in the order shown: rows of tests 7, 7, 9 and
// 7 give 7 and 9. When nothing is chosen it shows noneChosen and returns an empty list, so a
// caller only has to return.
QList<qint64> ArchiveWindow::chosenTests(const QString &noneChosen)
{
    QList<qint64> tests;
    for (const SpecimenRow &r : chosenRows())
        if (!tests.contains(r.testId))
            tests << r.testId;
    if (tests.isEmpty())
        message(noneChosen, false);
    return tests;
}

void ArchiveWindow::openChosen()
{
    const std::vector<SpecimenRow> rows = chosenRows();
    if (rows.size() != 1) {
        message(QStringLiteral("请选择一个要打开的试验。"), false);
        return;
    }
    // The row holds only the path of the test file, which may have been moved or deleted since the
    // test was recorded.
    if (!QFileInfo::exists(rows.front().path)) {
        message(QStringLiteral("试验文件已不存在：%1").arg(QDir::toNativeSeparators(rows.front().path)));
        return;
    }
    emit openRequested(rows.front().path);
}

// Checks the chosen specimens in three steps: too few are turned away, problems that rule out an
// evaluation are refused, and what is merely doubtful needs a Yes. Only then does an evaluation
// window open.
void ArchiveWindow::evaluateChosen()
{
    const std::vector<SpecimenRow> rows = chosenRows();
    if (int(rows.size()) < evaluation::kMinSpecimens) {
        message(evaluation::tooFewMessage(), false);
        return;
    }
    // Conditions that differ, versions of one file and DS values that are not standard refuse at once; a
    // stored DS that does not hold is shown in the evaluation window beside its row.
    const evaluation::Check check = evaluation::check(evaluation::specimensOf(rows));
    // Refusal is judged on a copy without the DS problems, while check keeps them for the
    // confirmation text below.
    evaluation::Check atOnce = check;
    atOnce.dsProblems.clear();
    if (atOnce.refused()) {
        // The check names specimens by their index, which is looked up in rows; rows must
        // therefore keep the order in which it was given to specimensOf().
        message(atOnce.refusalText([&rows](int i) { return curves::curveLabel(rows[size_t(i)]); }));
        return;
    }
    // Holds its own copy of rows because it may run long after this function has returned, when
    // the question is answered. The archive is set as the place to save to only if it can be
    // written.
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
    // Enter pressed without reading must not start a doubtful evaluation.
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
    // The ids are collected before rows is moved into the handler below, which leaves rows empty
    // here.
    QSet<qint64> listed;
    for (const SpecimenRow &r : rows)
        listed.insert(r.id);
    auto *watcher = new QFutureWatcher<std::vector<trend::Mean>>(this);
    // Rows and filter text are those of the moment of the click, so the chart stays consistent
    // even if the operator types on while the means are read.
    connect(watcher, &QFutureWatcher<std::vector<trend::Mean>>::finished, this,
            [this, watcher, rows = std::move(rows), filter = m_model->filterText()] {
                watcher->deleteLater();
                (new TrendWindow(rows, filter, std::nullopt, watcher->result(), this))->show();
            });
    // Started after the connection, so that the finished signal cannot be missed. The work
    // captures copies and not this, and so does not depend on the window. Every failure ends in an
    // empty list of means.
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
            // A returned evaluation is no result, and a superseded one is drawn as the one taking its place.
            if (e.state == ReviewState::Returned || !e.supersededByNumber.isEmpty())
                continue;
            // One listed specimen is enough: an evaluation of specimens 1, 2 and 3 is drawn even
            // if the filter lists only 2, and its mean is still the one over all three.
            const bool ofListed = std::any_of(e.specimens.begin(), e.specimens.end(),
                                              [&listed](const SpecimenRow &r) { return listed.contains(r.id); });
            if (ofListed)
                if (const std::optional<trend::Mean> mean = trend::meanOf(e.specimens, e.result.mean, e.number))
                    means.push_back(*mean);
        }
        return means;
    }));
}

void ArchiveWindow::exportListed()
{
    QFileDialog *dialog = ui::saveFileDialog(this, QStringLiteral("archiveExportDialog"), QStringLiteral("导出试验记录CSV"),
                                             QDir::homePath(), QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral("csv"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        QString error;
        // Taken once the file is chosen: what is written are the rows listed then, in the order
        // shown, and not the selection.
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
    // Asked first, so that the operator does not choose a file that cannot be written.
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
            // The store offered by offThread is not needed, as the rows are already in memory. An
            // empty text is the only sign of success.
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

void ArchiveWindow::exportSamplesXlsx()
{
    if (!xlsx::isAvailable()) {
        message(xlsx::unavailableMessage());
        return;
    }
    const std::vector<SpecimenRow> rows = chosenRows();
    // all_of is true for an empty range, so the test for no rows is needed before front() is used.
    // Rows of tests 7, 7 and 7 pass, those of 7, 7 and 9 do not.
    const bool oneTest = !rows.empty() && std::all_of(rows.begin(), rows.end(), [&rows](const SpecimenRow &r) {
        return r.testId == rows.front().testId;
    });
    if (!oneTest) {
        message(QStringLiteral("请选择一个要导出试验数据的试验。"), false);
        return;
    }
    // Any row of the test will do, since the name suggested below and the exported samples belong
    // to the whole test.
    const SpecimenRow entry = rows.front();
    QFileDialog *dialog = ui::saveFileDialog(this, QStringLiteral("exportSamplesXlsxDialog"), QStringLiteral("导出试验数据Excel"),
                                             QDir::homePath(), QStringLiteral("Excel 文件 (*.xlsx)"), QStringLiteral("xlsx"));
    // Only the last extension is replaced: "T12.v2.dat" suggests "T12.v2.xlsx".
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

// Removes whole tests, even if only some of their specimens are chosen; the question therefore
// gives the number of tests. Their ids are fixed when the question opens, so a selection changed
// meanwhile has no effect.
void ArchiveWindow::removeChosen()
{
    const QList<qint64> tests = chosenTests(QStringLiteral("请选择要删除的试验记录。"));
    if (tests.isEmpty())
        return;
    // A removal hides the entries and is kept in the change log with its reason, so it needs one.
    askReason(QStringLiteral("archiveRemove"), QStringLiteral("删除记录"),
              QStringLiteral("从试验记录中删除所选的 %1 个试验及其全部试件结果？\n试验文件本身不会被删除。\n"
                             "删除的试验不再列出、评定和导出，但仍保留在试验记录库中，并记入修改记录。\n"
                             "请填写删除原因：")
                  .arg(tests.size()),
              this, [this, tests](const QString &why) {
                  // The path is copied for the worker thread, which opens the archive for itself.
                  // If that fails, nothing is removed and the text tells why.
                  const QString error = offThread<QString>([path = m_path, tests, why](ArchiveStore &store) {
                      QString failure;
                      if (store.open(path, &failure))
                          store.removeTests(tests, why, &failure);
                      return failure;
                  });
                  if (!error.isEmpty())
                      message(error);
                  // Read again after a failure too, so that the table shows what the archive
                  // really holds.
                  reload();
              });
}

// Lets the count be updated without reading the archive; the next read that counts for itself
// replaces it.
void ArchiveWindow::setWaitingCount(int count)
{
    m_waiting = count;
    showLocation();
}

// Uploads what this PC kept while the server was away. A negative result is a failure explained by
// error, 0 means nothing was waiting, and a positive one is the number of records sent.
void ArchiveWindow::sendUnsent()
{
    QString error;
    // error may be captured by reference because offThread returns the work's result, so the work
    // is over before error goes out of scope.
    const int sent = offThread<int>([path = m_path, local = m_localArchive, &error](ArchiveStore &) {
        ArchiveRecorder recorder(path, 5000, local);
        return recorder.sendUnsent(&error);
    });
    if (sent < 0) {
        message(error);
        return;
    }
    message(sent == 0 ? QStringLiteral("没有未发送的试验记录。") : QStringLiteral("已上传 %1 个试验记录。").arg(sent), false);
    // The uploaded records are new rows of the archive, and the same read counts again what is
    // still waiting.
    if (sent > 0)
        reload();
}
