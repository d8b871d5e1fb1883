/*
 * Reads the change log of the first chosen test and shows it as a list in a dialog. The read runs
 * through offThread and is finished before a widget is built, so a failed read ends in a message
 * and no dialog. With nothing chosen the operator gets a hint instead. The dialog is opened
 * without blocking, so showHistory returns while it is still on screen.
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

// The change log of one entry, in a dialog of its own.

void ArchiveWindow::showHistory()
{
    const std::vector<SpecimenRow> rows = chosenRows();
    if (rows.empty()) {
        message(QStringLiteral("请选择要查看修改记录的试验。"), false);
        return;
    }
    // With several rows chosen, the first one decides; the others are ignored.
    const SpecimenRow entry = rows.front();
    struct Read {
        std::vector<ChangeLogLine> lines;
        QString error;
    };
    // The lambda captures the path and test id by value and hands back lines and error together in
    // one Read, so it touches no member of the window while it runs.
    const Read read = offThread<Read>([path = m_path, testId = entry.testId](ArchiveStore &store) {
        Read out;
        if (!store.open(path, &out.error))
            return out;
        // No result leaves lines empty; what tells a failure from a test without changes is the
        // error text, which is why error is checked before the dialog is built.
        if (auto lines = store.history(testId, &out.error))
            out.lines = std::move(*lines);
        return out;
    });
    if (!read.error.isEmpty()) {
        message(read.error);
        return;
    }
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("entryHistoryDialog"));
    // open() returns at once and nobody keeps the pointer, so the dialog has to delete itself when
    // closed.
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
    // The Close button has the reject role, so it arrives as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(label);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    dialog->resize(640, 320);
    dialog->open();
}
