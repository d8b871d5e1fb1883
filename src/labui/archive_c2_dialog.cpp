/*
 * Asks for a C2 of 1.0 or 0.8 and, for chosen tests, stores the correction in the archive. askC2
 * builds the dialog and returns at once; the answer reaches the caller later through done, and a
 * cancelled dialog calls nothing. correctC2 uses it with a reason: it takes the test ids when the
 * command starts, hands them to the callback, writes through the store that offThread provides,
 * and reloads the list afterwards.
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

// The dialog that asks for a C2 (1.0 or 0.8): for an import, and for correcting the chosen entries (with
// the reason, as a removal asks for one).

void ArchiveWindow::askC2(const QString &objectName, const QString &text, float current, bool withReason,
                          std::function<void(float, const QString &)> done)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("试件系数C2"));
    auto *label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("c2Question"));
    auto *one = new QRadioButton(QStringLiteral("C2 = 1.0"), dialog);
    one->setObjectName(QStringLiteral("c2One"));
    // Preselected below by an exact comparison with 0.8f; any other current value selects 1.0.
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
    // Stays null when no reason is asked for; the two handlers below test it for that.
    QLineEdit *reason = nullptr;
    if (withReason) {
        auto *why = new QLabel(QStringLiteral("更正原因："), dialog);
        reason = new QLineEdit(dialog);
        reason->setObjectName(QStringLiteral("c2Reason"));
        reason->setMaxLength(500);
        why->setBuddy(reason);
        layout->addWidget(why);
        layout->addWidget(reason);
        QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
        // Nothing has been typed yet, and blanks alone do not count: OK opens with the first
        // visible character. The accepted handler tests the same again before closing the dialog.
        ok->setEnabled(false);
        connect(reason, &QLineEdit::textChanged, ok, [ok](const QString &text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, reason] {
        if (!reason || !reason->text().trimmed().isEmpty())
            dialog->accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // After the dialog has closed: what follows (an import) may take a while and process events.
    connect(dialog, &QDialog::accepted, this, [this, eight, reason, done] {
        // Read here, while the widgets still exist; the dialog deletes itself after closing, so
        // the timer gets copies. If the window goes first, the timer's call is dropped with it.
        const float c2 = eight->isChecked() ? 0.8f : 1.0f;
        const QString why = reason ? reason->text().trimmed() : QString();
        QTimer::singleShot(0, this, [done, c2, why] { done(c2, why); });
    });
    dialog->open();
}

void ArchiveWindow::correctC2()
{
    const QList<qint64> tests = chosenTests(QStringLiteral("请选择要更正C2的试验。"));
    if (tests.isEmpty())
        return;
    // The first chosen row's C2 stands for all of them in the preselection. The cast matters to
    // askC2, which compares with 0.8f: as doubles, 0.8 and 0.8f differ.
    const float current = float(chosenRows().front().c2);
    askC2(QStringLiteral("archiveCorrectC2Dialog"),
          QStringLiteral("所选 %1 个试验的C2改为（动稳定度随之重新计算，原来的C2、更正人、时间和原因会保留）：").arg(tests.size()),
          current, true, [this, tests](float c2, const QString &reason) {
              // Everything is captured by value because the work runs on another thread. why
              // carries the failure of either open or correctC2, and an empty text is taken as
              // success.
              const QString error = offThread<QString>([path = m_path, tests, c2, reason](ArchiveStore &store) {
                  QString why;
                  if (store.open(path, &why))
                      store.correctC2(tests, c2, reason, &why);
                  return why;
              });
              if (!error.isEmpty())
                  message(error);
              // Also after a failure, so the list shows what the archive holds.
              reload();
          });
}
