#include "files/drive_list.h"

#include "core/ui_helpers.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QStorageInfo>
#include <algorithm>

namespace {
constexpr int kPathRole = Qt::UserRole;
const QString kIndent = QStringLiteral("  ");
} // namespace

QStringList driveRoots()
{
    const QString systemRoot = QStorageInfo::root().rootPath();
    QStringList roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        // Single files bound into the tree (as containers do) are mounts but no drives.
        const QFileInfo info(root);
        if (root.isEmpty() || (info.exists() && !info.isDir()))
            continue;
        roots << root;
    }
    roots.removeDuplicates();
    std::sort(roots.begin(), roots.end(), [&](const QString &a, const QString &b) {
        if ((a == systemRoot) != (b == systemRoot))
            return a == systemRoot;
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    for (QString &root : roots)
        root = QDir::toNativeSeparators(root);
    return roots;
}

bool driveReady(const QString &root)
{
    const QStorageInfo volume(root);
    const QFileInfo info(root);
    return volume.isValid() && volume.isReady() && info.isDir() && info.isReadable();
}

QStringList folderNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

QStringList fileNames(const QString &folder)
{
    // Regular files only: QDir lists a link to a device or a pipe as a file, and choosing one would offer
    // the reader something it refuses.
    QStringList names;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (info.isFile())
            names << info.fileName();
    return names;
}

LinkedFileLists::LinkedFileLists(QComboBox *drive, QListWidget *dir, QListWidget *file, QWidget *messageParent)
    : QObject(messageParent), m_drive(drive), m_dir(dir), m_file(file), m_messageParent(messageParent)
{
    for (const QString &root : driveRoots())
        m_drive->addItem(root, root);
    // A current folder removed meanwhile must not leave the folder empty: a name would then land in the root.
    if (!setFolder(QDir::currentPath()) && !setFolder(QDir::homePath()))
        setFolder(QDir::rootPath());
    connect(m_drive, &QComboBox::currentIndexChanged, this, &LinkedFileLists::driveChosen);
    connect(m_dir, &QListWidget::itemActivated, this, &LinkedFileLists::folderActivated);
}

bool LinkedFileLists::setFolder(const QString &path)
{
    const QDir dir(path);
    if (path.isEmpty() || !dir.exists())
        return false;
    const QString absolute = QDir::cleanPath(dir.absolutePath());

    // The folder list shows the way down from the root, then the sub-folders one level further in.
    QStringList chain;
    QDir up(absolute);
    for (;;) {
        chain.prepend(QDir::cleanPath(up.absolutePath()));
        if (up.isRoot() || !up.cdUp())
            break;
    }
    m_dir->clear();
    for (int depth = 0; depth < chain.size(); ++depth) {
        const QString &p = chain[depth];
        const QString name = depth == 0 ? QDir::toNativeSeparators(p) : QFileInfo(p).fileName();
        auto *item = new QListWidgetItem(kIndent.repeated(depth) + name, m_dir);
        item->setData(kPathRole, p);
    }
    const int depth = int(chain.size());
    for (const QString &name : folderNames(absolute)) {
        auto *item = new QListWidgetItem(kIndent.repeated(depth) + name, m_dir);
        item->setData(kPathRole, QDir(absolute).filePath(name));
    }
    m_dir->setCurrentRow(depth - 1);

    m_file->clear();
    m_file->addItems(fileNames(absolute));

    m_folder = QDir::toNativeSeparators(absolute);
    selectDriveOf(absolute);
    emit folderChanged(m_folder);
    return true;
}

QString LinkedFileLists::chosenFileName() const
{
    const auto selected = m_file->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void LinkedFileLists::driveChosen(int index)
{
    const QString root = m_drive->itemData(index).toString();
    // The folder and file lists stay on the previous folder; the answer to the message changes nothing.
    if (!driveReady(root) || !setFolder(root))
        ui::showMessage(m_messageParent, QStringLiteral("drive is not available."), QStringLiteral("klk"),
                        QMessageBox::Critical, QMessageBox::Retry | QMessageBox::Cancel);
}

void LinkedFileLists::folderActivated(QListWidgetItem *item)
{
    const QString path = item->data(kPathRole).toString();
    if (QDir::toNativeSeparators(path) == m_folder)
        return;
    if (!setFolder(path))
        setFolder(m_folder); // gone meanwhile: show what the current folder holds now
}

void LinkedFileLists::selectDriveOf(const QString &folder)
{
    const int index = m_drive->findData(QDir::toNativeSeparators(QStorageInfo(folder).rootPath()));
    if (index < 0 || index == m_drive->currentIndex())
        return;
    const bool blocked = m_drive->blockSignals(true);
    m_drive->setCurrentIndex(index);
    m_drive->blockSignals(blocked);
}
