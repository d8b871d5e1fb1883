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

// The dialog that asks for the password of the archive's server.

void ArchiveWindow::askPassword()
{
    auto *dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("archivePassword"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("试验记录服务器"));
    dialog->setLabelText(m_openError + QStringLiteral("\n\n密码（只在本次运行中使用，不会保存）："));
    dialog->setTextEchoMode(QLineEdit::Password);
    connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString &password) {
        // Kept in this process's memory only, for every later open of the same server.
        ArchiveStore::setSessionPassword(m_path, password);
        // Opened again by the next read; a refused one asks again.
        reload();
    });
    dialog->open();
}
