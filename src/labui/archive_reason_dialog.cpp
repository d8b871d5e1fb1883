/*
 * Asks for a written reason before an action goes ahead, and hands that reason to the caller's
 * callback. askReason builds the dialog, opens it and returns at once, so the caller's work
 * belongs in done, which is reached only through OK with a non-blank text. Cancelling calls
 * nothing.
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

// The dialog that asks for the reason of a removal, of entries or of a saved evaluation, or of returning an
// evaluation to its author.

void ArchiveWindow::askReason(const QString &name, const QString &title, const QString &question, QWidget *parent,
                              std::function<void(const QString &)> done, const QString &okText)
{
    auto *dialog = new QDialog(parent);
    // The name is a prefix for the object names: "archiveRemove" gives archiveRemoveDialog,
    // archiveRemoveQuestion and archiveRemoveReason.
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
    ok->setText(okText);
    // The field starts empty and textChanged has not fired yet, so OK must be switched off by
    // hand.
    ok->setEnabled(false);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // Enter in the text field presses the default button, so a stray Enter cancels instead of
    // confirming.
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(label);
    layout->addWidget(reason);
    layout->addWidget(buttons);
    // Blanks alone are no reason: "   " trims to nothing and leaves OK disabled.
    connect(reason, &QLineEdit::textChanged, ok, [ok](const QString &text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, reason] {
        if (!reason->text().trimmed().isEmpty())
            dialog->accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // With parent as the context, done is not called once parent is gone.
    connect(dialog, &QDialog::accepted, parent, [parent, reason, done] {
        // Copied here because the field is deleted with the dialog, possibly before the timer
        // fires.
        const QString why = reason->text().trimmed();
        // After the dialog has closed: the work waits for the archive and processes events meanwhile.
        QTimer::singleShot(0, parent, [why, done] { done(why); });
    });
    dialog->open();
}
