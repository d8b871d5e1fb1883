// The main window's results menu and exports: the archive window, recording every save and open, and the
// report and data of the current test as PDF and CSV files.
#include "app/form1.h"

#include "archive/archive_recorder.h"
#include "archive/archive_sql.h"
#include "archive/archive_store.h"
#include "archive/archive_window.h"
#include "archive/csv_export.h"
#include "archive/report_pdf.h"
#include "core/ui_helpers.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>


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
}

QString Form1::archivePath() const { return archiveLocation(m_settings.readOther(QStringLiteral("Archive"), QStringLiteral("location"))); }

void Form1::recordInArchive(const QString &testFile, EntryOrigin origin)
{
    if (!m_recorder)
        m_recorder = std::make_unique<ArchiveRecorder>(archivePath());
    const QString problem = m_recorder->record(testFile, m_record.coefC2, origin);
    if (problem.isEmpty()) {
        m_archiveProblemShown = false;
        if (m_archiveWindow)
            m_archiveWindow->reload();
        return;
    }
    // Once, not at every save while the archive stays unusable; the file itself is written or read.
    if (!m_archiveProblemShown)
        ui::showMessage(this, problem, QString(), QMessageBox::Warning);
    m_archiveProblemShown = true;
}

void Form1::sendPendingEntries()
{
    // Only an archive on a server has entries waiting: a file archive is not even opened at start-up.
    const QString path = archivePath();
    if (archive_sql::engineOf(path) != archive_sql::Engine::Postgres)
        return;
    if (!m_recorder)
        m_recorder = std::make_unique<ArchiveRecorder>(path);
    if (m_recorder->unsentCount() <= 0)
        return;
    QString error;
    if (m_recorder->sendUnsent(&error) < 0 && !m_archiveProblemShown) {
        ui::showMessage(this, error, QString(), QMessageBox::Warning);
        m_archiveProblemShown = true;
    }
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
