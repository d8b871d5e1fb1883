/*
 * Brings folders of test files into the archive in three steps that each start the next: choosing
 * a folder, asking for the C2, and running the import. The C2 travels between the last two through
 * m_importC2, which must be set before importFolders reads it. The import itself runs through
 * offThread, while a progress dialog on the window's thread shows counts and passes a cancel
 * request through an atomic flag. Afterwards the rows are reloaded and a summary is shown.
 */
#include "labui/archive_window.h"
#include "labui/archive_window_work.h"

#include "archive/archive_recorder.h"

#include "labui/archive_model.h"
#include "export/csv_export.h"
#include "lab/evaluation.h"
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

// Importing folders of test data files: the C2 to record them with, then a progress dialog that can cancel.

void ArchiveWindow::importFolder()
{
    if (m_opening) { // asked for as the window opens: once the archive has answered
        // The single-shot connection calls this method again once and then removes itself; a
        // lasting one would open the folder dialog after every later reload that emits rowsLoaded.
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
    // The folder arrives as a reference that is only sure to live during the signal, so the inner
    // lambda, run once C2 is chosen, holds its own copy.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        // The files do not hold C2: the operator says which one the new entries get.
        askC2(QStringLiteral("archiveImportC2"),
              QStringLiteral("试验文件中没有记录试件系数C2。\n请选择新导入的试验使用的C2"
                             "（已在试验记录中的文件保留原来的C2）："),
              m_importC2, false, [this, folder](float c2, const QString &) {
                  // Stored before the import, which takes its C2 from here; the same member is
                  // passed to askC2 the next time.
                  m_importC2 = c2;
                  importFolders({folder});
              });
    });
    dialog->open();
}

ImportResult ArchiveWindow::importFolders(const QStringList &folders)
{
    // A range of 0 to 0 shows a busy bar until the first report brings a total.
    QProgressDialog progress(QStringLiteral("正在导入试验文件…"), QStringLiteral("取消"), 0, 0, this);
    progress.setObjectName(QStringLiteral("archiveImportProgress"));
    progress.setWindowTitle(QStringLiteral("导入试验文件"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Without these two settings the dialog would reset and hide itself as soon as the value
    // reached the maximum; here it stays until close() below, after the import has returned.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Set on this thread and read by the import through a pointer, hence atomic. It lives on this
    // stack frame, so the import must not outlast the offThread call.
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
        // The leading :: picks the free function; the plain name would find this method.
        return ::importFolders(store, folders, options, [this](const ImportProgress &p) {
            QMetaObject::invokeMethod(this, [this, p] {
                // Looked up by name instead of captured, because a queued call may be delivered
                // after the dialog on the stack is gone; then nothing is found and the report is
                // dropped.
                if (auto *progress = findChild<QProgressDialog *>(QStringLiteral("archiveImportProgress"))) {
                    progress->setMaximum(p.total);
                    progress->setValue(p.done);
                    progress->setLabelText(QStringLiteral("正在导入试验文件… 已处理 %1 / %2，新增 %3").arg(p.done).arg(p.total).arg(p.added));
                }
            }, Qt::QueuedConnection);
        }, &cancel);
    });
    progress.close();
    // Done whatever the result, since an import that was cancelled or failed may already have
    // added entries.
    reload();
    QMessageBox *box = ui::showMessage(this, importSummary(result), QString(),
                                       result.ok() ? QMessageBox::Information : QMessageBox::Warning);
    // Each file not taken, with its reason, one click away however many there are.
    const QStringList details = QStringList{box->detailedText(), importRejectList(result)};
    // The pattern matches texts with at least one character, so an empty part is left out and adds
    // no blank line: an empty detail and a list "a" give just "a".
    box->setDetailedText(details.filter(QRegularExpression(QStringLiteral("."))).join(QLatin1Char('\n')));
    return result;
}
