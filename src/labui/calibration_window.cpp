/*
 * Shows the calibration records of an archive in a table and sends additions and withdrawals to
 * it. Reads and writes both go through runOnArchive: the work runs on a pool thread with a store
 * of its own and gives back a message, then the done step runs on the window's thread, where an
 * empty message means success. A change is not patched into the table; its done step announces it
 * and calls reload, which reads the register again. Table rows and m_records share their indexes,
 * so the two are filled together.
 */
#include "labui/calibration_window.h"

#include "archive/archive_store.h"
#include "core/file_errors.h"
#include "core/ui_helpers.h"
#include "files/conversion_table.h"
#include "lab/archive_record.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

namespace {

QLineEdit *edit(QWidget *parent, const char *name, const QString &placeholder = QString())
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(placeholder);
    return e;
}

} // namespace

// Builds the widgets, then starts the first read. That reload comes last because it disables both
// buttons at once and later writes to the table and the status label, so all of them must exist by
// then.
CalibrationWindow::CalibrationWindow(const QString &archivePath, const QString &tableFile, QWidget *parent)
    : QWidget(parent), m_path(archivePath)
{
    setObjectName(QStringLiteral("CalibrationWindow"));
    setWindowTitle(QStringLiteral("传感器标定记录"));
    // The nine columns have to match the header labels below and the cells listed in showRecords,
    // in number and in order.
    m_table = new QTableWidget(0, 9, this);
    m_table->setObjectName(QStringLiteral("calibrationTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("传感器"), QStringLiteral("证书编号"),
                                        QStringLiteral("标定日期"), QStringLiteral("有效期至"), QStringLiteral("标定单位"),
                                        QStringLiteral("状态"), QStringLiteral("登记"), QStringLiteral("原因")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_sensor = new QComboBox(this);
    m_sensor->setObjectName(QStringLiteral("calibrationSensor"));
    // Items are added in the order of kSensors, because tableUse and addRecord use the current
    // index of the box as an index into that array. Sorting or filtering the box would record the
    // wrong sensor.
    for (calibration::Sensor s : calibration::kSensors)
        m_sensor->addItem(calibration::sensorLabel(s), calibration::sensorName(s));
    m_certificate = edit(this, "calibrationCertificate");
    m_calibratedOn = edit(this, "calibrationCalibratedOn", QStringLiteral("2026-01-08"));
    m_validUntil = edit(this, "calibrationValidUntil", QStringLiteral("2027-01-07"));
    m_by = edit(this, "calibrationBy");
    m_tableFile = edit(this, "calibrationTableFile");
    m_tableFile->setText(QDir::toNativeSeparators(tableFile));
    m_reason = edit(this, "calibrationReason");
    m_add = new QPushButton(QStringLiteral("添加标定记录"), this);
    m_add->setObjectName(QStringLiteral("calibrationAdd"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("传感器"), m_sensor);
    form->addRow(QStringLiteral("证书编号"), m_certificate);
    form->addRow(QStringLiteral("标定日期"), m_calibratedOn);
    form->addRow(QStringLiteral("有效期至"), m_validUntil);
    form->addRow(QStringLiteral("标定单位"), m_by);
    form->addRow(QStringLiteral("换算表文件（位移传感器）"), m_tableFile);
    form->addRow(QStringLiteral("原因"), m_reason);
    form->addRow(QString(), m_add);
    // The table file belongs to a displacement sensor's record only.
    auto tableUse = [this] { m_tableFile->setEnabled(calibration::isDisplacement(calibration::kSensors[m_sensor->currentIndex()])); };
    // Connected after the items were added, so the selection of the first one went unheard. The
    // direct call below sets the table file field for that first sensor.
    connect(m_sensor, &QComboBox::currentIndexChanged, this, tableUse);
    tableUse();

    m_withdrawReason = edit(this, "calibrationWithdrawReason", QStringLiteral("撤销原因"));
    m_withdraw = new QPushButton(QStringLiteral("撤销所选记录"), this);
    m_withdraw->setObjectName(QStringLiteral("calibrationWithdraw"));
    auto *withdrawRow = new QHBoxLayout;
    withdrawRow->addWidget(m_withdrawReason, 1);
    withdrawRow->addWidget(m_withdraw);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("calibrationStatus"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(withdrawRow);
    layout->addLayout(form);
    layout->addWidget(m_status);
    connect(m_add, &QPushButton::clicked, this, &CalibrationWindow::addRecord);
    connect(m_withdraw, &QPushButton::clicked, this, &CalibrationWindow::withdrawRecord);
    resize(900, 560);
    reload();
}

// Switched on before the work starts, so a second click on either button meets a disabled one and
// cannot send the same change twice.
void CalibrationWindow::setBusy(bool busy)
{
    m_busy = busy;
    m_add->setEnabled(!busy);
    m_withdraw->setEnabled(!busy);
}

// work runs on a pool thread and must not touch widgets or members; it gets what it needs through
// its captures. done runs on the window's thread and may use both.
void CalibrationWindow::runOnArchive(const std::function<QString(ArchiveStore &)> &work,
                                     const std::function<void(const QString &)> &done)
{
    setBusy(true);
    // The watcher is a child of the window: if the window is destroyed first, done is never
    // called, while the work still runs to its end on its own copies.
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, done] {
        // Comes before done because done may call reload, which sets the busy state again. The
        // other way round, the buttons would be enabled during that read.
        setBusy(false);
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(archivePool(), [path = m_path, work] {
        ArchiveStore store;
        QString error;
        // When the archive does not open, work is skipped and the reason becomes the message that
        // done receives.
        return store.open(path, &error) ? work(store) : error;
    }));
}

void CalibrationWindow::reload()
{
    // runOnArchive hands back a message and nothing else, so the records travel in this shared
    // vector. It lives as long as either step holds it, and needs no lock: done reads it after the
    // work has finished.
    auto read = std::make_shared<std::vector<calibration::Record>>();
    runOnArchive(
        [read](ArchiveStore &store) {
            QString error;
            // After a failed read the vector stays empty, so the table is emptied too and the
            // status line gives the reason.
            if (std::optional<std::vector<calibration::Record>> records = store.calibrations(&error))
                *read = std::move(*records);
            return error;
        },
        [this, read](const QString &error) {
            m_records = *read;
            showRecords();
            m_status->setText(error.isEmpty() ? QStringLiteral("共 %1 条标定记录。").arg(m_records.size())
                                              : QStringLiteral("标定记录无法读取：%1").arg(files::messageText(error)));
            emit loaded();
        });
}

void CalibrationWindow::showRecords()
{
    m_table->setRowCount(int(m_records.size()));
    // Rows left from the last read are reused; setItem replaces and deletes the item a cell held
    // before.
    for (int row = 0; row < int(m_records.size()); ++row) {
        const calibration::Record &r = m_records[size_t(row)];
        const QStringList cells = {QString::number(r.id), calibration::sensorLabel(r.sensor), r.certificate,
                                   r.calibratedOn.toString(Qt::ISODate), r.validUntil.toString(Qt::ISODate), r.by,
                                   r.withdrawn ? QStringLiteral("已撤销（%1）").arg(r.withdrawnReason) : QStringLiteral("有效"),
                                   r.osUser + QLatin1Char('@') + r.host, r.reason};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Column 2 is the certificate. Its tooltip carries the hash of the conversion table,
            // where the record has one.
            if (c == 2 && !r.tableSha256.isEmpty())
                item->setToolTip(QStringLiteral("换算表 SHA-256：%1").arg(QString::fromLatin1(r.tableSha256)));
            if (r.withdrawn)
                item->setForeground(Qt::gray);
            m_table->setItem(row, c, item);
        }
    }
    m_table->resizeColumnsToContents();
}

// Takes the form's values on the window's thread and leaves the file reading and the storing to
// the pool. The texts are not judged here: a refusal by addCalibration comes back as the message.
void CalibrationWindow::addRecord()
{
    calibration::Record r;
    r.sensor = calibration::kSensors[m_sensor->currentIndex()];
    r.certificate = m_certificate->text().trimmed();
    r.calibratedOn = calibration::dateNamed(m_calibratedOn->text());
    r.validUntil = calibration::dateNamed(m_validUntil->text());
    r.by = m_by->text().trimmed();
    r.reason = m_reason->text().trimmed();
    // The disabled field still holds its text for other sensors. It is dropped here, or their
    // records would carry the hash of a table that does not belong to them.
    const QString tableFile = calibration::isDisplacement(r.sensor) ? m_tableFile->text().trimmed() : QString();
    runOnArchive(
        [r, tableFile](ArchiveStore &store) mutable {
            if (!tableFile.isEmpty()) {
                // The file's bytes as the program reads them; a file that holds no table is refused.
                const files::BoundedRead read = files::readBounded(QDir::fromNativeSeparators(tableFile), kMaxTableFileSize);
                if (read.status != files::ReadStatus::Ok || parseTableValues(read.bytes).status != TableReadStatus::Ok)
                    return QStringLiteral("换算表文件无法读取或不是换算表：%1").arg(tableFile);
                // The hash is taken from the same bytes that were just parsed, not from a second
                // read, so it matches the checked content even if the file changes meanwhile.
                r.tableSha256 = sha256Hex(read.bytes);
            }
            QString error;
            return store.addCalibration(r, &error) ? QString() : error;
        },
        [this](const QString &error) {
            // After a refusal the form keeps its entries, so the operator can correct them and try
            // again.
            if (!error.isEmpty()) {
                ui::showMessage(this, error, QString(), QMessageBox::Warning);
                return;
            }
            // Sensor, dates, laboratory and table file stay filled in for the next record.
            m_certificate->clear();
            m_reason->clear();
            emit changed();
            reload();
        });
}

void CalibrationWindow::withdrawRecord()
{
    const int row = m_table->currentRow();
    // currentRow is -1 when no cell is current, for example in an empty table.
    if (row < 0 || row >= int(m_records.size())) {
        ui::showMessage(this, QStringLiteral("请先选择要撤销的标定记录。"), QString(), QMessageBox::Warning);
        return;
    }
    // The id is copied now, because the work must not reach into m_records, which a reload
    // replaces on the window's thread.
    const qint64 id = m_records[size_t(row)].id;
    const QString reason = m_withdrawReason->text();
    runOnArchive([id, reason](ArchiveStore &store) {
            QString error;
            return store.withdrawCalibration(id, reason, &error) ? QString() : error;
        },
        [this](const QString &error) {
            if (!error.isEmpty()) {
                ui::showMessage(this, error, QString(), QMessageBox::Warning);
                return;
            }
            m_withdrawReason->clear();
            emit changed();
            reload();
        });
}
