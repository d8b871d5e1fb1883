/*
 * Asks for a folder and a file name and hands the resulting path to a callback that does the
 * writing. The linked lists supply the folder, while the name comes only from the text box. A
 * failed save shows the reason and keeps the window and the typed name for another try.
 */
#include "files/form6.h"

#include "core/paths.h"
#include "core/ui_helpers.h"
#include "files/drive_list.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

// The ending is added even to a name that has one: "a.txt" becomes "a.txt.txt".
QString saveFilePath(const QString &folder, const QString &name)
{
    return paths::joinPath(folder, name) + QStringLiteral(".txt");
}

Form6::Form6(std::function<bool(const QString &, QString *)> saveFile, QWidget *parent)
    : QWidget(parent, Qt::Window), m_saveFile(std::move(saveFile))
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("保存"));
    // The close() after a successful save therefore also disposes of the window, as does the
    // cancel button.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(ui::songFont(9));
    ui::placeTwips(this, 135, 1485, 4080, 3255);

    m_drive1 = ui::control<QComboBox>(this, "Drive1", 240, 120, 1455, 300);
    m_dir1 = ui::control<QListWidget>(this, "Dir1", 240, 480, 1815, 1980);
    m_file1 = ui::control<QListWidget>(this, "File1", 2400, 120, 1455, 1890);
    m_text1 = ui::control<QLineEdit>(this, "Text1", 360, 2760, 1815, 375);
    m_command1 = ui::control<QPushButton>(this, "Command1", 2400, 2760, 615, 375);
    m_command2 = ui::control<QPushButton>(this, "Command2", 3240, 2760, 615, 375);
    m_command1->setText(QStringLiteral("保存"));
    m_command2->setText(QStringLiteral("取消"));
    m_file1->setSelectionMode(QAbstractItemView::NoSelection); // only shows what the folder holds

    m_lists = new LinkedFileLists(m_drive1, m_dir1, m_file1, this);

    connect(m_command1, &QPushButton::clicked, this, &Form6::save);
    connect(m_command2, &QPushButton::clicked, this, &QWidget::close);
}

void Form6::save()
{
    const QString name = m_text1->text();
    if (name.isEmpty()) {
        ui::showMessage(this, QStringLiteral("请输入文件名"));
        return;
    }
    const QString path = saveFilePath(m_lists->folder(), name);
    QString error;
    // A missing callback counts as a failure and is not called. It leaves the error empty, as a
    // callback that gives no reason does, and the general message with the path then stands in.
    if (!m_saveFile || !m_saveFile(path, &error)) {
        if (error.isEmpty())
            error = QStringLiteral("无法保存文件“%1”。").arg(QDir::toNativeSeparators(path));
        ui::showMessage(this, error, QString(), QMessageBox::Warning);
        return;
    }
    close();
}
