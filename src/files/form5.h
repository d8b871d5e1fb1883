#pragma once
// "打开文件": the program's own open dialog. Drive, folder and file lists; "打开" hands the chosen file's
// full path to the main window, which reads it and reports any failure itself.
#include <QWidget>
#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class LinkedFileLists;

class form5 : public QWidget {
    Q_OBJECT
public:
    // clearChart runs first on every "打开"; openFile returns false when the file could not be opened,
    // and the dialog then stays open for another choice. The dialog deletes itself when it closes.
    form5(std::function<void()> clearChart, std::function<bool(const QString &path)> openFile,
          QWidget *parent = nullptr);

private:
    void openChosen();
    void fileSelectionChanged();

    std::function<void()> m_clearChart;
    std::function<bool(const QString &)> m_openFile;
    QComboBox *m_drive1;
    QListWidget *m_dir1;
    QListWidget *m_file1;
    QPushButton *m_command1;
    QPushButton *m_command2;
    QLineEdit *m_text1;
    LinkedFileLists *m_lists;
};
