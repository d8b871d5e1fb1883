#pragma once
// The linked drive, folder and file lists that the open and save dialogs share. Drives are the mounted
// volumes, the system root first; folders and files are the visible entries of the current folder.
#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QWidget;

// Root paths of the mounted volumes in native form, the system root first, the rest by name.
QStringList driveRoots();
// False when a volume cannot be listed now (no medium, gone, unreadable).
bool driveReady(const QString &root);
// The visible sub-folders and every visible regular file of a folder (links to regular files included),
// sorted by name without regard to case.
QStringList folderNames(const QString &folder);
QStringList fileNames(const QString &folder);

class LinkedFileLists : public QObject {
    Q_OBJECT
public:
    // Fills the three controls and keeps them linked; messages are shown over messageParent.
    LinkedFileLists(QComboBox *drive, QListWidget *dir, QListWidget *file, QWidget *messageParent);

    QString folder() const { return m_folder; } // native separators
    // Shows the folder in the folder and file lists; false (lists unchanged) when it cannot be listed.
    bool setFolder(const QString &path);
    // The file selected in the file list, empty when none is.
    QString chosenFileName() const;

signals:
    void folderChanged(const QString &folder);

private:
    void driveChosen(int index);
    void folderActivated(QListWidgetItem *item);
    void selectDriveOf(const QString &folder);

    QComboBox *m_drive;
    QListWidget *m_dir;
    QListWidget *m_file;
    QWidget *m_messageParent;
    QString m_folder;
};
