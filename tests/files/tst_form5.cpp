// The open dialog driven like an operator: linked lists, choosing, opening through the main window's
// callback, and the messages it gives.
#include "core/paths.h"
#include "core/rut_record.h"
#include "files/form5.h"
#include "files/data_file.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>
#include "support/ui_actions.h"

#include <sys/stat.h>

using namespace testui;

namespace {

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Each test gets its own folder, made the current one because the dialog starts there.
// makeDialog() connects the dialog to two callbacks that note their calls in m_calls, and the one
// for opening really loads the file into m_record. A test can therefore check what the dialog
// asked for, in which order, and what came of it.
class Form5Test : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startsInCurrentFolderWithEveryFile();
    void openWithoutChoiceClearsChartAndAsks();
    void openChosenFile_data();
    void openChosenFile();
    void otherFolderEmptiesChoice();
    void driveNotReadyKeepsLists();
    void cancelCloses();
    void listsRegularFilesOnly();

private:
    void makeDialog();

    QTemporaryDir *m_dir = nullptr;
    QString m_previousCurrent;
    QPointer<form5> m_dialog;
    QStringList m_calls;
    bool m_openResult = true;
    RutRecord m_record;
    // These three belong to the dialog and are found anew by makeDialog(). They dangle once the
    // dialog has been discarded, so do not use them after a successful open.
    QListWidget *m_file1 = nullptr;
    QListWidget *m_dir1 = nullptr;
    QLineEdit *m_text1 = nullptr;
};

void Form5Test::init()
{
    m_previousCurrent = QDir::currentPath();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QFile::copy(QStringLiteral(RUTLAB_FIXTURES "/files/example_n1.txt"), m_dir->filePath(QStringLiteral("a.txt")));
    // The capital B tests the sort order: the list is expected to ignore case, a.txt before B.dat,
    // while plain character codes would put B first.
    QVERIFY(writeAll(m_dir->filePath(QStringLiteral("B.dat")), "not a test\r\n"));
    QVERIFY(writeAll(m_dir->filePath(QStringLiteral("noext")), ""));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    QVERIFY(writeAll(m_dir->filePath(QStringLiteral("sub/inner.txt")), ""));
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_calls.clear();
    m_openResult = true;
    m_record = RutRecord{};
}

void Form5Test::cleanup()
{
    closeMessages();
    // The dialog goes first, then the process leaves the temporary folder, and then the folder is
    // deleted. Deleting it while it is still current would leave the process without a valid
    // current folder, and Windows would refuse the removal.
    delete m_dialog;
    QDir::setCurrent(m_previousCurrent);
    delete m_dir;
    m_dir = nullptr;
}

void Form5Test::makeDialog()
{
    // The second callback returns whether the file loaded, and the dialog acts on that: it closes
    // on true and stays open on false. The error text is dropped because these tests look at the
    // result alone.
    m_dialog = new form5([this] { m_calls << QStringLiteral("clearChart"); },
                         [this](const QString &path) {
                             m_calls << QStringLiteral("open ") + path;
                             QString error;
                             return loadDataFile(m_record, path, &error);
                         });
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
    m_file1 = m_dialog->findChild<QListWidget *>(QStringLiteral("File1"));
    m_dir1 = m_dialog->findChild<QListWidget *>(QStringLiteral("Dir1"));
    m_text1 = m_dialog->findChild<QLineEdit *>(QStringLiteral("Text1"));
    QVERIFY(m_file1 && m_dir1 && m_text1);
}

void Form5Test::startsInCurrentFolderWithEveryFile()
{
    makeDialog();
    QCOMPARE(m_dialog->objectName(), QStringLiteral("form5"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("打开文件"));
    QCOMPARE(m_dialog->findChild<QPushButton *>(QStringLiteral("Command1"))->text(), QStringLiteral("打开"));
    QCOMPARE(m_dialog->findChild<QPushButton *>(QStringLiteral("Command2"))->text(), QStringLiteral("取消"));

    const QString folder = QDir::toNativeSeparators(m_dir->path());
    QCOMPARE(m_text1->text(), folder);
    QCOMPARE(texts(m_file1), (QStringList{QStringLiteral("a.txt"), QStringLiteral("B.dat"), QStringLiteral("noext")}));
    QVERIFY(itemNamed(m_dir1, QStringLiteral("sub")));
    // Folders belong in Dir1; one listed among the files could be chosen as a file to open.
    QVERIFY(!texts(m_file1).contains(QStringLiteral("sub")));

    auto *drive1 = m_dialog->findChild<QComboBox *>(QStringLiteral("Drive1"));
    QVERIFY(drive1 && drive1->count() > 0);
    QCOMPARE(drive1->itemText(0), QDir::toNativeSeparators(QStorageInfo::root().rootPath()));
    QCOMPARE(drive1->currentText(), QDir::toNativeSeparators(QStorageInfo(m_dir->path()).rootPath()));
}

void Form5Test::openWithoutChoiceClearsChartAndAsks()
{
    makeDialog();
    QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    // Without a choice the chart is cleared and the open callback is not called at all.
    QCOMPARE(m_calls, QStringList{QStringLiteral("clearChart")});
    QMessageBox *box = findMessage();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("请选择要打开的文件"));
    QVERIFY(m_dialog && m_dialog->isVisible());
}

void Form5Test::openChosenFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("byDoubleClick");
    QTest::addColumn<bool>("opens");
    QTest::newRow("test data file, 打开") << QStringLiteral("a.txt") << false << true;
    QTest::newRow("test data file, double-click") << QStringLiteral("a.txt") << true << true;
    QTest::newRow("other file, 打开") << QStringLiteral("B.dat") << false << false;
    QTest::newRow("other file, double-click") << QStringLiteral("B.dat") << true << false;
}

void Form5Test::openChosenFile()
{
    QFETCH(QString, name);
    QFETCH(bool, byDoubleClick);
    QFETCH(bool, opens);
    makeDialog();

    const QString path = paths::joinPath(QDir::toNativeSeparators(m_dir->path()), name);
    // A single click puts the full path into Text1 and opens nothing, as the later check of
    // m_calls for one open call confirms.
    click(m_file1, itemNamed(m_file1, name));
    QCOMPARE(m_text1->text(), path);

    // The double-click follows the single click above, so the dialog receives a full series of
    // mouse events. It must still lead to one open call, not two.
    if (byDoubleClick)
        doubleClick(m_file1, itemNamed(m_file1, name));
    else
        QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);

    // With a file chosen the opener alone decides about the chart (it clears it once the file is good).
    QCOMPARE(m_calls, (QStringList{QStringLiteral("open ") + path}));
    QCOMPARE(m_record.fileLoaded, opens ? RutRecord::kYes : int16_t(0));
    if (opens) {
        // The dialog is deleted later from the event loop, so the check is repeated while events
        // run, until the pointer is null or the time is up.
        QTRY_VERIFY(m_dialog.isNull()); // closed and discarded
    } else {
        // Gives queued events a turn first, so that a close that was merely posted would show in
        // the next check.
        QCoreApplication::processEvents();
        QVERIFY(m_dialog && m_dialog->isVisible()); // another file can be chosen
    }
}

void Form5Test::otherFolderEmptiesChoice()
{
    makeDialog();
    click(m_file1, itemNamed(m_file1, QStringLiteral("a.txt")));
    QVERIFY(!m_text1->text().isEmpty());

    doubleClick(m_dir1, itemNamed(m_dir1, QStringLiteral("sub")));
    QCOMPARE(texts(m_file1), QStringList{QStringLiteral("inner.txt")});
    // Leaving the folder drops the old choice. If the path of a.txt stayed in the box, the button
    // would open a file that the list no longer shows.
    QVERIFY(m_text1->text().isEmpty());

    QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QVERIFY(findMessage());
    QCOMPARE(findMessage()->text(), QStringLiteral("请选择要打开的文件"));
    QCOMPARE(m_calls, QStringList{QStringLiteral("clearChart")});
    closeMessages();

    // Back up through the folder's own entry in the way down from the root.
    doubleClick(m_dir1, itemNamed(m_dir1, QFileInfo(m_dir->path()).fileName()));
    QCOMPARE(texts(m_file1), (QStringList{QStringLiteral("a.txt"), QStringLiteral("B.dat"), QStringLiteral("noext")}));
}

void Form5Test::driveNotReadyKeepsLists()
{
    makeDialog();
    auto *drive1 = m_dialog->findChild<QComboBox *>(QStringLiteral("Drive1"));
    const QStringList filesBefore = texts(m_file1);
    const QStringList foldersBefore = texts(m_dir1);
    // A volume that went away after the list was filled, like a drive without its medium.
    const QString gone = m_dir->filePath(QStringLiteral("unplugged"));
    // The path was never created, so switching to it fails. Adding an entry does not select it;
    // the change of index on the next line is what makes the dialog react.
    drive1->addItem(gone, gone);
    drive1->setCurrentIndex(drive1->count() - 1);

    QMessageBox *box = findMessage();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("drive is not available."));
    QCOMPARE(box->windowTitle(), QStringLiteral("klk"));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->standardButtons(), QMessageBox::Retry | QMessageBox::Cancel);
    QTest::mouseClick(box->button(QMessageBox::Retry), Qt::LeftButton);

    // After Retry both lists still show the folder from before, while the drive box keeps the
    // entry that failed.
    QCOMPARE(texts(m_file1), filesBefore);
    QCOMPARE(texts(m_dir1), foldersBefore);
    QCOMPARE(drive1->currentText(), gone);
}

void Form5Test::cancelCloses()
{
    makeDialog();
    QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    QTRY_VERIFY(m_dialog.isNull());
    // Unlike opening without a choice, cancelling must leave the chart alone.
    QVERIFY(m_calls.isEmpty());
}

// Links to devices and pipes are not offered: choosing one would hand the reader a terminal or a pipe.
void Form5Test::listsRegularFilesOnly()
{
    // /dev/zero never ends, so a reader that runs to the end of the file would not finish. The
    // links are made before the dialog because it fills its list when it is created.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_dir->filePath(QStringLiteral("zero.txt"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/ptmx"), m_dir->filePath(QStringLiteral("tty.txt"))));
    // Opening a pipe that has no writer normally blocks the reader, which would freeze the window.
    // The pipe is tried directly and through a link.
    QCOMPARE(mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("pipe.txt"))).constData(), 0600), 0);
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("pipe.txt")), m_dir->filePath(QStringLiteral("pipelink.txt"))));
    // A link to a regular file stays in the list: what counts is the target, not the fact that it
    // is a link.
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("a.txt")), m_dir->filePath(QStringLiteral("c.txt"))));
    makeDialog();
    QCOMPARE(texts(m_file1), (QStringList{QStringLiteral("a.txt"), QStringLiteral("B.dat"), QStringLiteral("c.txt"), QStringLiteral("noext")}));
}

QTEST_MAIN(Form5Test)
#include "tst_form5.moc"
