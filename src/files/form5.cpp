/*
 * Shows linked drive, folder and file lists and passes the chosen file's full path to a callback.
 * Selecting a file writes its path into the text box, which only displays: openChosen takes folder
 * and name from the lists again. The button and a double-click share that method, and the window
 * closes only when the callback reports success.
 */
#include "files/form5.h"

#include "core/paths.h"
#include "core/ui_helpers.h"
#include "files/drive_list.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

form5::form5(std::function<void()> clearChart, std::function<bool(const QString &)> openFile, QWidget *parent)
    : QWidget(parent, Qt::Window), m_clearChart(std::move(clearChart)), m_openFile(std::move(openFile))
{
    setObjectName(QStringLiteral("form5"));
    setWindowTitle(QStringLiteral("打开文件"));
    // Qt defers this deletion to the event loop, so openChosen can call close() from its own slot.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(ui::songFont(9));
    ui::placeTwips(this, 1575, 3060, 5070, 4200);

    m_drive1 = ui::control<QComboBox>(this, "Drive1", 360, 240, 2175, 300);
    m_dir1 = ui::control<QListWidget>(this, "Dir1", 360, 720, 2175, 2190);
    m_file1 = ui::control<QListWidget>(this, "File1", 3000, 120, 1815, 2430);
    m_command1 = ui::control<QPushButton>(this, "Command1", 3000, 2760, 735, 375);
    m_command2 = ui::control<QPushButton>(this, "Command2", 4080, 2760, 735, 375);
    m_text1 = ui::control<QLineEdit>(this, "Text1", 120, 3480, 4575, 495);
    m_command1->setText(QStringLiteral("打开"));
    m_command2->setText(QStringLiteral("取消"));

    m_lists = new LinkedFileLists(m_drive1, m_dir1, m_file1, this);
    // Until a file is selected, the box shows the starting folder.
    m_text1->setText(m_lists->folder());

    // The path shown belongs to the folder just left, so it is cleared.
    connect(m_lists, &LinkedFileLists::folderChanged, m_text1, &QLineEdit::clear);
    connect(m_file1, &QListWidget::itemSelectionChanged, this, &form5::fileSelectionChanged);
    // A double-click opens the file just as "打开" does.
    connect(m_file1, &QListWidget::itemDoubleClicked, this, &form5::openChosen);
    connect(m_command1, &QPushButton::clicked, this, &form5::openChosen);
    connect(m_command2, &QPushButton::clicked, this, &QWidget::close);
}

void form5::fileSelectionChanged()
{
    const QString name = m_lists->chosenFileName();
    // When a selection vanishes there is no name to join, and the box keeps its text.
    if (!name.isEmpty())
        m_text1->setText(paths::joinPath(m_lists->folder(), name));
}

void form5::openChosen()
{
    const QString name = m_lists->chosenFileName();
    if (name.isEmpty()) {
        // With no file chosen the chart is cleared here and the opener is not called. The test is
        // needed because calling an empty std::function throws.
        if (m_clearChart)
            m_clearChart();
        ui::showMessage(this, QStringLiteral("请选择要打开的文件"));
        return;
    }
    // A file is chosen: the opener clears the chart only once the file has been read in full, so a bad
    // file leaves the curves on screen as they were.
    if (m_openFile && m_openFile(paths::joinPath(m_lists->folder(), name)))
        close();
}
