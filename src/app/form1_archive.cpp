// The main window's results menu and exports: the archive window, recording every save and open, and the
// report and data of the current test as PDF and CSV files.
#include "app/form1.h"

#include "archive/archive_recorder.h"
#include "archive/archive_sql.h"
#include "archive/archive_store.h"
#include "labui/archive_window.h"
#include "labui/calibration_window.h"
#include "export/csv_export.h"
#include "export/report_pdf.h"
#include "core/file_errors.h"
#include "core/paths.h"
#include "core/ui_helpers.h"
#include "files/conversion_table.h"
#include "files/data_file.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>


void Form1::buildArchiveMenus(QAction *beforeExit)
{
    auto *pdf = new QAction(QStringLiteral("导出报告PDF"), this);
    pdf->setObjectName(QStringLiteral("exportPdf"));
    connect(pdf, &QAction::triggered, this, &Form1::exportPdf);
    auto *csvAction = new QAction(QStringLiteral("导出数据CSV"), this);
    csvAction->setObjectName(QStringLiteral("exportCsv"));
    connect(csvAction, &QAction::triggered, this, &Form1::exportCsv);
    m_fileMenu->insertAction(beforeExit, pdf);
    m_fileMenu->insertAction(beforeExit, csvAction);

    // After the menus the operator knows, so none of them moves.
    QMenu *archive = menuBar()->addMenu(QStringLiteral("试验记录"));
    archive->setObjectName(QStringLiteral("archive"));
    QAction *browse = archive->addAction(QStringLiteral("浏览试验记录"));
    browse->setObjectName(QStringLiteral("archiveBrowse"));
    connect(browse, &QAction::triggered, this, &Form1::openArchiveWindow);
    QAction *import = archive->addAction(QStringLiteral("导入试验文件"));
    import->setObjectName(QStringLiteral("archiveImport"));
    connect(import, &QAction::triggered, this, [this] { openArchiveWindow()->importFolder(); });
    QAction *calibrations = archive->addAction(QStringLiteral("标定记录"));
    calibrations->setObjectName(QStringLiteral("archiveCalibrations"));
    connect(calibrations, &QAction::triggered, this, &Form1::openCalibrationWindow);
}

CalibrationWindow *Form1::openCalibrationWindow()
{
    if (!m_calibrationWindow) {
        m_calibrationWindow = new CalibrationWindow(archivePath(), paths::tableFilePath(), this);
        m_calibrationWindow->setWindowFlag(Qt::Window);
        // The next test is judged against the register as changed.
        connect(m_calibrationWindow, &CalibrationWindow::changed, this, &Form1::readCalibrations);
    }
    m_calibrationWindow->show();
    m_calibrationWindow->raise();
    return m_calibrationWindow;
}

QString Form1::archivePath() const { return archiveLocation(m_settings.readOther(QStringLiteral("Archive"), QStringLiteral("location"))); }

ArchiveService *Form1::archiveService()
{
    if (m_recorder)
        return m_recorder;
    m_recorder = new ArchiveService(archivePath(), QString(), paths::scaledInterval(30000),
                                    ArchiveService::kDefaultDeadlineMs, this);
    m_recorder->setObjectName(QStringLiteral("archiveService"));
    connect(m_recorder, &ArchiveService::recorded, this, [this](const RecordOutcome &outcome, EntryOrigin) {
        if (m_archiveWindow) {
            m_archiveWindow->setWaitingCount(outcome.waiting);
            if (outcome.message.isEmpty())
                m_archiveWindow->reload();
        }
        if (outcome.message.isEmpty()) {
            m_archiveProblemShown = false;
            statusBar()->clearMessage();
            if (outcome.waiting > 0)
                statusBar()->showMessage(QStringLiteral("试验已记入试验记录；另有 %1 个试验记录等待上传。").arg(outcome.waiting));
            return;
        }
        // A box the first time; while entries keep waiting, a note at each save in the status bar.
        if (!m_archiveProblemShown)
            ui::showMessage(this, outcome.message, QString(), QMessageBox::Warning);
        else if (outcome.kept)
            statusBar()->showMessage(QStringLiteral("试验记录暂时无法写入，已留在本机：%1 个试验记录等待上传。").arg(outcome.waiting));
        else
            statusBar()->showMessage(outcome.message.section(QLatin1Char('\n'), 0, 0));
        m_archiveProblemShown = true;
    });
    connect(m_recorder, &ArchiveService::sent, this, [this](int count, const QString &error, int waiting) {
        if (m_archiveWindow)
            m_archiveWindow->setWaitingCount(waiting);
        if (waiting > 0)
            statusBar()->showMessage(QStringLiteral("%1 个试验记录等待上传到试验记录库。").arg(waiting));
        // Everything that waited has gone (the retry while the program runs): a note that says entries
        // wait is no longer true, and the next problem is told in a box again.
        if (waiting == 0 && count > 0 && error.isEmpty()) {
            if (statusBar()->currentMessage().contains(QStringLiteral("等待上传")))
                statusBar()->showMessage(QStringLiteral("已上传 %1 个试验记录。").arg(count));
            m_archiveProblemShown = false;
        }
        if (!error.isEmpty() && !m_archiveProblemShown) {
            ui::showMessage(this, error, QString(), QMessageBox::Warning);
            m_archiveProblemShown = true;
        }
    });
    return m_recorder;
}

void Form1::recordInArchive(const QString &testFile, EntryOrigin origin)
{
    // The bytes as just written or read: a later save over the same name must not change this entry. The
    // archive itself is written on the recorder's thread; the save or open is done already.
    // Read without waiting and within the size limit: the window's thread must not hang on a swapped file.
    const files::BoundedRead read = files::readBounded(testFile, kMaxDataFileBytes);
    const QByteArray bytes = read.status == files::ReadStatus::Ok ? read.bytes : QByteArray();
    const bool ownRun = origin == EntryOrigin::Save || origin == EntryOrigin::Recovery;
    const std::optional<bool> immersed = ownRun ? m_runImmersed : std::nullopt;
    const calibration::Use run = ownRun && m_runCalibration ? *m_runCalibration : calibration::Use{};
    archiveService()->record(testFile, bytes, m_record.coefC2, origin, immersed, run);
}

void Form1::sendPendingEntries()
{
    // Entries wait on this PC for any archive other than the local file; the archive itself is opened only
    // when some do.
    if (archive_sql::archiveIdentity(archivePath()) == archive_sql::archiveIdentity(localArchivePath()))
        return;
    archiveService()->sendUnsent();
}

void Form1::readCalibrations()
{
    if (m_calibrationsReading) {
        m_calibrationsStale = true; // read again when this read is done: it may be from before a change
        return;
    }
    const QString location = archivePath();
    // An archive file not made yet holds no register; reading it must not make one.
    if (archive_sql::engineOf(location) == archive_sql::Engine::Sqlite && !QFileInfo::exists(location)) {
        m_calibrations = std::vector<calibration::Record>{};
        return;
    }
    m_calibrationsReading = true;
    using Read = std::optional<std::vector<calibration::Record>>;
    auto *watcher = new QFutureWatcher<Read>(this);
    connect(watcher, &QFutureWatcher<Read>::finished, this, [this, watcher] {
        m_calibrationsReading = false;
        if (Read read = watcher->result())
            m_calibrations = std::move(read); // a failed read keeps the copy read before
        watcher->deleteLater();
        if (std::exchange(m_calibrationsStale, false))
            readCalibrations();
    });
    // On the archive's own threads: a server that does not answer holds one of them, never the window.
    watcher->setFuture(QtConcurrent::run(archivePool(), [location]() -> Read {
        ArchiveStore store;
        QString error;
        return store.open(location, &error) ? store.calibrations(&error) : std::nullopt;
    }));
}

void Form1::warnOfCalibration()
{
    // What the test uses, from now on its own: the table file as the program converts with it (Form3 applies
    // what it saves), the second channels as switched.
    const ChannelSwitches sw = switches();
    calibration::Use use;
    use.testDate = QDate::currentDate();
    use.disp2 = sw.disp2Enabled;
    use.temp2 = sw.temp2Enabled;
    const files::BoundedRead table = files::readBounded(paths::tableFilePath(), kMaxTableFileSize);
    if (table.status == files::ReadStatus::Ok && parseTableValues(table.bytes).status == TableReadStatus::Ok)
        use.tableSha256 = sha256Hex(table.bytes);
    m_runCalibration = use;
    // Only where the lab named its archive and keeps a register there; told, never refused: the test has
    // started already, and the notice holds nothing up.
    const bool named = !qEnvironmentVariableIsEmpty("RUTLAB_ARCHIVE")
                       || !m_settings.readOther(QStringLiteral("Archive"), QStringLiteral("location")).trimmed().isEmpty();
    if (named && m_calibrations && !m_calibrations->empty()) {
        const QStringList warnings = calibration::warnings(calibration::atTest(*m_calibrations, use));
        if (!warnings.isEmpty()) {
            statusBar()->showMessage(QStringLiteral("传感器标定：%1").arg(warnings.join(QStringLiteral("；"))));
            QMessageBox *box = ui::showMessage(this, QStringLiteral("以下传感器的标定需要注意（试验照常进行）：\n")
                                                         + warnings.join(QLatin1Char('\n')),
                                               QString(), QMessageBox::Warning);
            box->setObjectName(QStringLiteral("calibrationWarning"));
        }
    }
    readCalibrations(); // for the next test
}

ArchiveWindow *Form1::openArchiveWindow()
{
    if (!m_archiveWindow) {
        m_archiveWindow = new ArchiveWindow(archivePath(), this);
        m_archiveWindow->setWindowFlag(Qt::Window);
        connect(m_archiveWindow, &ArchiveWindow::openRequested, this, [this](const QString &path) {
            openTestDataFile(path); // refused, with its message, while a test is under way
        });
    }
    m_archiveWindow->setImportC2(m_record.coefC2);
    m_archiveWindow->setReportHeader(m_record.header);
    m_archiveWindow->show();
    m_archiveWindow->raise();
    return m_archiveWindow;
}

void Form1::exportPdf()
{
    QFileDialog *d = ui::saveFileDialog(this, QStringLiteral("exportPdfDialog"), QStringLiteral("导出报告PDF"),
                                        QDir::currentPath(), QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
    connect(d, &QFileDialog::fileSelected, this, [this](const QString &path) {
        QStringList written;
        QString error;
        if (!exportReportPdf(m_record, switches().disp2Enabled, path, &written, &error))
            ui::showMessage(this, error, QString(), QMessageBox::Warning);
    });
    d->open();
}

void Form1::exportCsv()
{
    QFileDialog *d = ui::saveFileDialog(this, QStringLiteral("exportCsvDialog"), QStringLiteral("导出数据CSV"),
                                        QDir::currentPath(), QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"));
    connect(d, &QFileDialog::fileSelected, this, [this](const QString &path) {
        QString error;
        if (!exportTestCsv(m_record, path, &error))
            ui::showMessage(this, error, QString(), QMessageBox::Warning);
    });
    d->open();
}
