/*
 * Lists the archive's saved evaluations in a dialog and lets the user reprint, review, approve,
 * return or remove the chosen one. refill reads the archive, replaces the shared vector held and
 * rebuilds the table, so table row i and (*held)[i] are the same evaluation; allow and chosen
 * depend on that. Changes to the archive follow one path: keep the id, write through offThread,
 * check that the dialog still exists, report an error, refill. Reprinting changes nothing in the
 * archive and works from a copy of the record.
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

// The saved evaluations: listed with their state, reprinted as saved, their curves shown, reviewed, approved
// or returned, removed with a reason.

void ArchiveWindow::showEvaluations()
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("evaluationsDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("已存评定"));
    // Eight columns, in the order of cells in refill; the state has to stay last, because its
    // tooltip is set by that position.
    const QStringList titles = {QStringLiteral("评定编号"), QStringLiteral("保存时间"), QStringLiteral("试件"),
                                QStringLiteral("平均值(次/mm)"), QStringLiteral("评定结果"),
                                QStringLiteral("要求(次/mm)"), QStringLiteral("评定人"), QStringLiteral("状态")};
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
    auto *review = new QPushButton(QStringLiteral("复核"), dialog);
    review->setObjectName(QStringLiteral("reviewEvaluation"));
    auto *approve = new QPushButton(QStringLiteral("批准"), dialog);
    approve->setObjectName(QStringLiteral("approveEvaluation"));
    auto *giveBack = new QPushButton(QStringLiteral("退回…"), dialog);
    giveBack->setObjectName(QStringLiteral("returnEvaluation"));
    auto *close = new QPushButton(QStringLiteral("关闭"), dialog);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(reprint);
    buttons->addWidget(review);
    buttons->addWidget(approve);
    buttons->addWidget(giveBack);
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
    // What the chosen evaluation's state allows; the archive still checks who makes the step.
    auto allow = [this, list, reprint, remove, review, approve, giveBack, held] {
        // -1 when nothing is current. The bounds test also covers moments when the table and held
        // differ in length, as while refill is rebuilding the rows.
        const int row = list->currentRow();
        const SavedEvaluation *e = row >= 0 && row < int(held->size()) ? &(*held)[size_t(row)] : nullptr;
        const bool writable = e && !m_readOnly;
        // Reprinting only reads, so a read-only archive allows it too. In a writable one a pending
        // evaluation can also be reviewed, returned or removed, a reviewed one approved, returned
        // or removed, an approved one nothing more, and one in another state removed.
        reprint->setEnabled(e != nullptr);
        review->setEnabled(writable && e->state == ReviewState::Pending);
        approve->setEnabled(writable && e->state == ReviewState::Reviewed);
        giveBack->setEnabled(writable && (e->state == ReviewState::Pending || e->state == ReviewState::Reviewed));
        remove->setEnabled(writable && e->state != ReviewState::Approved);
    };
    connect(list, &QTableWidget::currentCellChanged, dialog, allow);
    auto refill = [this, dialog, list, held, allow, reprint, remove, review, approve, giveBack] {
        // The dialog can be closed and deleted while offThread waits. The pointer is taken before
        // the read, and until it has been checked afterwards neither the dialog nor its widgets
        // may be touched.
        const QPointer<QDialog> alive(dialog);
        struct Read {
            std::vector<SavedEvaluation> evaluations;
            QString error;
        };
        // Off for the read, as the rows are about to be replaced; allow sets them again at the
        // end.
        for (QPushButton *b : {reprint, remove, review, approve, giveBack})
            b->setEnabled(false);
        const Read read = offThread<Read>([path = m_path](ArchiveStore &store) {
            Read out;
            // If open or evaluations fails, the vector stays empty and the reason goes to error;
            // the table is then emptied after the message.
            if (store.open(path, &out.error))
                if (auto saved = store.evaluations(&out.error))
                    out.evaluations = std::move(*saved);
            return out;
        });
        if (!alive)
            return; // closed while the archive answered
        if (!read.error.isEmpty())
            ui::showMessage(dialog, read.error, QString(), QMessageBox::Warning);
        *held = read.evaluations;
        // held is already the new set at this point: changing the row count can move the current
        // cell, which runs allow, and that must look up the new records.
        list->setRowCount(int(held->size()));
        for (int i = 0; i < int(held->size()); ++i) {
            const SavedEvaluation &e = (*held)[size_t(i)];
            QStringList specimens;
            for (const SpecimenRow &r : e.specimens)
                specimens << QStringLiteral("%1 %2 通道%3").arg(r.testNumber, r.specimenNumber).arg(r.channel);
            // Shown in this PC's local time: a time kept as 02:00Z reads 10:00 on a PC eight hours
            // ahead of UTC. A text that does not parse is shown as it is kept.
            const QDateTime when = QDateTime::fromString(e.savedAt, Qt::ISODate);
            const QStringList cells = {e.number,
                                       when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : e.savedAt,
                                       specimens.join(QStringLiteral("、")), evaluation::meanText(e.result),
                                       evaluation::verdictText(e.result),
                                       e.requirement ? numberText(*e.requirement) : QStringLiteral("—"),
                                       e.user + QLatin1Char('@') + e.host, reviewStateCell(e)};
            for (int c = 0; c < cells.size(); ++c) {
                auto *item = new QTableWidgetItem(ArchiveModel::cellText(cells[c]));
                item->setToolTip(ArchiveModel::toolTipText(cells[c]));
                list->setItem(i, c, item);
            }
            // Who saved, reviewed, approved or returned it, and when.
            list->item(i, int(cells.size()) - 1)->setToolTip(reviewMarks(e).lines.mid(1).join(QLatin1Char('\n')));
        }
        list->resizeColumnsToContents();
        if (!held->empty())
            list->selectRow(0);
        // Needed besides the signal: if row 0 was current already, selectRow changes no current
        // cell and allow would not run, leaving the buttons off.
        allow();
    };
    auto chosen = [list, held]() -> const SavedEvaluation * {
        // The pointer leads into held and holds only until the next refill, so callers copy the id
        // or the record before anything that waits.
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
        // saved is a copy of the whole record: open on the file dialog returns at once, and held
        // may be refilled before a path is chosen.
        connect(save, &QFileDialog::fileSelected, dialog, [this, dialog, saved = *e](const QString &path) {
            // The curves as the archive keeps them (never a file changed since), read on the archive's threads.
            auto *watcher = new QFutureWatcher<curves::ChartData>(dialog);
            // Connected before setFuture, so a read that ends quickly is not missed. The watcher
            // belongs to the dialog: if that is deleted before the read ends, the handler goes
            // with it and no PDF is written.
            connect(watcher, &QFutureWatcher<curves::ChartData>::finished, dialog, [dialog, watcher, saved, path] {
                watcher->deleteLater();
                QString error;
                if (!printEvaluationSummary(layoutEvaluationSummary(saved.specimens, saved.result, saved.header,
                                                                    saved.reportDate, saved.requirementText, watcher->result(),
                                                                    saved.number, reviewMarks(saved)),
                                            path, &error))
                    ui::showMessage(dialog, error, QString(), QMessageBox::Warning);
            });
            // Location and rows are copied for the pool thread, which opens a store of its own. If
            // that fails, the result is an empty ChartData and the report is still laid out and
            // printed, without its curves.
            watcher->setFuture(QtConcurrent::run(archivePool(), [location = m_path, rows = saved.specimens] {
                ArchiveStore store;
                QString ignored;
                if (!store.open(location, &ignored))
                    return curves::ChartData{};
                return curves::storedCurves(rows, [&store](qint64 id, QString *why) { return store.curveOf(id, why); });
            }));
        });
        save->open();
    });
    connect(remove, &QPushButton::clicked, dialog, [this, dialog, chosen, refill] {
        const SavedEvaluation *e = chosen();
        if (!e)
            return;
        askReason(QStringLiteral("evaluationRemove"), QStringLiteral("删除评定"),
                  QStringLiteral("删除评定 %1？\n删除的评定不再列出，但仍保留在试验记录库中，并记入其试验的修改记录；"
                                 "其试件此后可以删除。\n请填写删除原因：")
                      .arg(e->number),
                  dialog, [this, alive = QPointer<QDialog>(dialog), dialog, id = e->id, refill](const QString &why) {
                      // Runs only once the reason is given, so it works with the id copied when
                      // the question was asked. The list is read again after a failure too, since
                      // the rows shown may no longer match the archive.
                      const QString error = offThread<QString>([path = m_path, id, why](ArchiveStore &store) {
                          QString failure;
                          if (store.open(path, &failure))
                              store.removeEvaluation(id, why, &failure);
                          return failure;
                      });
                      // The dialog may have gone during the wait; the message and refill both use
                      // it.
                      if (!alive)
                          return;
                      if (!error.isEmpty())
                          ui::showMessage(dialog, error, QString(), QMessageBox::Warning);
                      refill();
                  });
    });
    // A step of the review, made as this PC's user on the archive's threads; the list then shows the new state.
    auto step = [this, dialog, refill](qint64 id, ReviewAction action, const QString &why) {
        const QPointer<QDialog> alive(dialog);
        const QString error = offThread<QString>([path = m_path, id, action, why](ArchiveStore &store) {
            // The archive can refuse a step although its button was enabled; failure then holds
            // the reason, and the refill shows the state as it stands.
            QString failure;
            if (store.open(path, &failure))
                store.reviewEvaluation(id, action, why, &failure);
            return failure;
        });
        if (!alive)
            return; // closed while the archive answered
        if (!error.isEmpty())
            ui::showMessage(dialog, error, QString(), QMessageBox::Warning);
        refill();
    };
    // Review and approval differ only in the action and ask for no reason. step takes the id by
    // value, so its refill may replace the record e points to.
    for (const auto &[button, action] : {std::pair{review, ReviewAction::Review}, std::pair{approve, ReviewAction::Approve}})
        connect(button, &QPushButton::clicked, dialog, [alive = QPointer<QDialog>(dialog), chosen, step, action] {
            if (const SavedEvaluation *e = chosen(); e && alive)
                step(e->id, action, QString());
        });
    connect(giveBack, &QPushButton::clicked, dialog, [this, dialog, chosen, step] {
        const SavedEvaluation *e = chosen();
        if (!e)
            return;
        askReason(QStringLiteral("evaluationReturn"), QStringLiteral("退回评定"),
                  QStringLiteral("退回评定 %1？\n退回的评定不能再复核或批准，由评定人重新评定并保存新的评定。\n请填写退回原因：")
                      .arg(e->number),
                  dialog,
                  [alive = QPointer<QDialog>(dialog), id = e->id, step](const QString &why) {
                      // Tested before step, which holds the raw dialog pointer; step tests again
                      // after its own wait.
                      if (alive)
                          step(id, ReviewAction::Return, why);
                  },
                  QStringLiteral("退回"));
    });
    dialog->open();
    // With the dialog as its context, the call is dropped if the dialog is deleted first.
    QTimer::singleShot(0, dialog, refill); // after it shows: the read waits for the archive
}
