#pragma once
// "保存": the program's own save dialog. The typed name always gets ".txt" appended and an existing file
// of that name is replaced without a question.
#include <QWidget>
#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class LinkedFileLists;

// The folder, one separator unless the folder already ends with one (a root), the name and ".txt".
QString saveFilePath(const QString &folder, const QString &name);

class Form6 : public QWidget {
    Q_OBJECT
public:
    // saveFile returns false with a message when the file could not be written; the dialog then shows the
    // message and stays open. The dialog deletes itself when it closes.
    explicit Form6(std::function<bool(const QString &path, QString *error)> saveFile, QWidget *parent = nullptr);

private:
    void save();

    std::function<bool(const QString &, QString *)> m_saveFile;
    QComboBox *m_drive1;
    QListWidget *m_dir1;
    QListWidget *m_file1;
    QLineEdit *m_text1;
    QPushButton *m_command1;
    QPushButton *m_command2;
    LinkedFileLists *m_lists;
};
