#pragma once
// The calibration register of the tester's sensors: every record (withdrawn ones marked), a form to add one
// and a withdrawal with its reason. The archive is read and written on its own threads, never the window's;
// a refusal (a bad date, no reason, a login without the right) comes in a box with the archive's words.
#include "lab/calibration.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CalibrationWindow : public QWidget {
    Q_OBJECT
public:
    // tableFile: the displacement conversion table file a new displacement record is preset to.
    CalibrationWindow(const QString &archivePath, const QString &tableFile, QWidget *parent = nullptr);

    // A read or a change is under way on the archive's thread.
    bool isBusy() const { return m_busy; }
    const std::vector<calibration::Record> &records() const { return m_records; }

public slots:
    void reload();

signals:
    void changed(); // a record was added or withdrawn
    void loaded();  // the list shows the register as just read (or says why it could not)

private:
    // Runs work with a store of the archive on the archive's threads; done gets its message (empty: done).
    void runOnArchive(const std::function<QString(class ArchiveStore &)> &work, const std::function<void(const QString &)> &done);
    void addRecord();
    void withdrawRecord();
    void showRecords();
    void setBusy(bool busy);

    QString m_path;
    bool m_busy = false;
    std::vector<calibration::Record> m_records;
    QTableWidget *m_table = nullptr;
    QComboBox *m_sensor = nullptr;
    QLineEdit *m_certificate = nullptr, *m_calibratedOn = nullptr, *m_validUntil = nullptr, *m_by = nullptr;
    QLineEdit *m_tableFile = nullptr, *m_reason = nullptr, *m_withdrawReason = nullptr;
    QPushButton *m_add = nullptr, *m_withdraw = nullptr;
    QLabel *m_status = nullptr;
};
