// The save dialog driven like an operator: the name it builds, where the file lands, what happens to an
// existing file, and what the operator sees when the save fails.
#include "core/paths.h"
#include "core/rut_record.h"
#include "files/form6.h"
#include "files/data_file.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#include "support/ui_actions.h"

using namespace testui;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// sampleIndex is the last index in use, not a count, so 3 goes with the four samples 0 to 3.
// Sample 2, for example, becomes {1, 0, 60, 0, 2, 1800}.
RutRecord smallTest()
{
    RutRecord r;
    r.sampleIndex = 3;
    r.testMinutes = 60;
    r.testTemperature = 60;
    for (size_t i = 0; i <= 3; ++i)
        r.samples[i] = {float(i) * 0.5f, 0, 60, 0, float(i), float(i * 900)};
    r.testDate = QStringLiteral("2024-05-06");
    return r;
}

} // namespace

// The dialog builds the path and hands it to a callback, which notes it in m_paths and really
// saves m_record. Tests compare three things: the path asked for, the bytes on disk, and whether
// the dialog closed or stayed with a message. init() makes a folder holding old.txt and an empty
// sub, and makes it the current one.
class Form6Test : public QObject {
    Q_OBJECT
private slots:
    void savePath_data();
    void savePath();
    void init();
    void cleanup();
    void startsEmptyInCurrentFolder();
    void emptyNameAsks();
    void savesUnderTypedNamePlusTxt_data();
    void savesUnderTypedNamePlusTxt();
    void replacesExistingFileWithoutAsking();
    void savesInChosenFolder();
    void removedCurrentFolderFallsBackToHome();
    void failedSaveKeepsDialogAndFile_data();
    void failedSaveKeepsDialogAndFile();

private:
    void makeDialog();
    void saveAs(const QString &name);

    QTemporaryDir *m_dir = nullptr;
    QString m_previousCurrent;
    QPointer<Form6> m_dialog;
    // Built once per test object and not reset in init(), so a test that changed it would affect
    // the tests after it.
    RutRecord m_record = smallTest();
    QStringList m_paths;
};

void Form6Test::savePath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    const QString sep = paths::separator();
#ifdef Q_OS_WIN
    const QString root = QStringLiteral("C:\\");
#else
    const QString root = QStringLiteral("/");
#endif
    const QString data = root + QStringLiteral("data");
    // A root path already ends in a separator, so none is added: / and abc give /abc.txt, while
    // /data and abc give /data/abc.txt.
    QTest::newRow("root: no doubled separator") << root << QStringLiteral("abc") << root + QStringLiteral("abc.txt");
    QTest::newRow("folder") << data << QStringLiteral("abc") << data + sep + QStringLiteral("abc.txt");
    QTest::newRow("folder ending in a separator") << data + sep << QStringLiteral("abc") << data + sep + QStringLiteral("abc.txt");
    // The extension is added even when the name already has it, so the name that was typed can be
    // recovered by dropping the last four characters.
    QTest::newRow("name ending in .txt") << data << QStringLiteral("abc.txt") << data + sep + QStringLiteral("abc.txt.txt");
}

void Form6Test::savePath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(saveFilePath(folder, name), path);
}

void Form6Test::init()
{
    m_previousCurrent = QDir::currentPath();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QVERIFY(writeAll(m_dir->filePath(QStringLiteral("old.txt")), "old\r\n"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_paths.clear();
}

void Form6Test::cleanup()
{
    closeMessages();
    delete m_dialog;
    QDir::setCurrent(m_previousCurrent);
    // A test may have made the folder read-only. Without write permission its files could not be
    // removed, so the permissions come back before m_dir is deleted.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    delete m_dir;
    m_dir = nullptr;
}

void Form6Test::makeDialog()
{
    // The error pointer is passed on to saveDataFile(), which gives the dialog a text to show when
    // the save fails.
    m_dialog = new Form6([this](const QString &path, QString *error) {
        m_paths << path;
        return saveDataFile(path, m_record, false, error);
    });
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
}

void Form6Test::saveAs(const QString &name)
{
    auto *text1 = m_dialog->findChild<QLineEdit *>(QStringLiteral("Text1"));
    QVERIFY(text1);
    text1->setFocus();
    // Goes character by character because a name can mix both ways of typing: in 车辙 试验1 the blank
    // and the 1 arrive as key presses, the other four characters as committed text.
    for (const QChar c : name) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(text1, QString(c));
        } else { // typed through the input method, as Chinese is
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(text1, &commit);
        }
    }
    // Makes sure the whole name arrived in order before saving; otherwise a typing problem would
    // look like a wrong path.
    QCOMPARE(text1->text(), name);
    QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
}

void Form6Test::startsEmptyInCurrentFolder()
{
    makeDialog();
    QCOMPARE(m_dialog->objectName(), QStringLiteral("Form6"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("保存"));
    QCOMPARE(m_dialog->findChild<QPushButton *>(QStringLiteral("Command1"))->text(), QStringLiteral("保存"));
    QCOMPARE(m_dialog->findChild<QPushButton *>(QStringLiteral("Command2"))->text(), QStringLiteral("取消"));
    QVERIFY(m_dialog->findChild<QLineEdit *>(QStringLiteral("Text1"))->text().isEmpty());
    // sub is missing from the file list because folders are shown in Dir1.
    QCOMPARE(texts(m_dialog->findChild<QListWidget *>(QStringLiteral("File1"))), QStringList{QStringLiteral("old.txt")});
}

void Form6Test::emptyNameAsks()
{
    makeDialog();
    QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QVERIFY(findMessage());
    QCOMPARE(findMessage()->text(), QStringLiteral("请输入文件名"));
    // The name is checked before the callback is used, so nothing reaches the disk.
    QVERIFY(m_paths.isEmpty());
    QVERIFY(m_dialog && m_dialog->isVisible());
}

void Form6Test::savesUnderTypedNamePlusTxt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain name") << QStringLiteral("abc") << QStringLiteral("abc.txt");
    QTest::newRow("name already ending in .txt") << QStringLiteral("abc.txt") << QStringLiteral("abc.txt.txt");
    QTest::newRow("Chinese name with a blank") << QStringLiteral("车辙 试验1") << QStringLiteral("车辙 试验1.txt");
}

void Form6Test::savesUnderTypedNamePlusTxt()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    makeDialog();
    saveAs(name);
    const QString path = paths::joinPath(QDir::toNativeSeparators(m_dir->path()), fileName);
    QCOMPARE(m_paths, QStringList{path});
    // The file must match the formatter's output byte for byte. The false here has to stay the
    // same as the one passed to saveDataFile() in makeDialog().
    QCOMPARE(readAll(m_dir->filePath(fileName)), formatDataFile(m_record, false));
    QVERIFY(!findMessage());
    QTRY_VERIFY(m_dialog.isNull());
}

void Form6Test::replacesExistingFileWithoutAsking()
{
    makeDialog();
    saveAs(QStringLiteral("old"));
    QVERIFY(!findMessage());
    QCOMPARE(readAll(m_dir->filePath(QStringLiteral("old.txt"))), formatDataFile(m_record, false));
    QTRY_VERIFY(m_dialog.isNull());
}

void Form6Test::savesInChosenFolder()
{
    makeDialog();
    auto *dir1 = m_dialog->findChild<QListWidget *>(QStringLiteral("Dir1"));
    QListWidgetItem *sub = itemNamed(dir1, QStringLiteral("sub"));
    QVERIFY(sub);
    // The position is worked out before any click, because entering the folder refills the list
    // and sub may then no longer point to an item.
    const QPoint at = dir1->visualItemRect(sub).center();
    QTest::mouseClick(dir1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(dir1->viewport(), Qt::LeftButton, {}, at);
    // old.txt has gone from the list, which shows that the dialog really moved into the empty sub
    // before the name is typed.
    QVERIFY(texts(m_dialog->findChild<QListWidget *>(QStringLiteral("File1"))).isEmpty());

    saveAs(QStringLiteral("abc"));
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("sub/abc.txt"))));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("abc.txt"))));
}

void Form6Test::removedCurrentFolderFallsBackToHome()
{
#ifdef Q_OS_WIN
    QSKIP("Windows keeps a folder in use");
#else
    // With no folder the built path would be the root's: a typed name must never land there.
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // On Unix a process may remove its own current folder and is then left without a valid one.
    // That is the state in which the dialog is created below.
    const QString gone = m_dir->filePath(QStringLiteral("sub"));
    QVERIFY(QDir::setCurrent(gone));
    QVERIFY(QDir(gone).removeRecursively());

    makeDialog();
    saveAs(QStringLiteral("abc"));
    // Restored before the comparisons, because a failing one returns at once and would leave later
    // tests with a HOME that no longer exists.
    qputenv("HOME", previousHome);
    QCOMPARE(m_paths, QStringList{paths::joinPath(QDir::toNativeSeparators(home.path()), QStringLiteral("abc.txt"))});
    QVERIFY(QFile::exists(home.filePath(QStringLiteral("abc.txt"))));
#endif
}

void Form6Test::failedSaveKeepsDialogAndFile_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<QString>("name");
    QTest::newRow("over a file in a read-only folder") << true << QStringLiteral("old");
    QTest::newRow("new file in a read-only folder") << true << QStringLiteral("new");
    // Fails for root too: the folder part of the name is a file.
    QTest::newRow("folder part is a file") << false << QStringLiteral("old.txt/abc");
}

void Form6Test::failedSaveKeepsDialogAndFile()
{
    QFETCH(bool, readOnlyFolder);
    QFETCH(QString, name);
#ifdef Q_OS_UNIX
    // Permission bits do not stop root, so the save would succeed and the test would fail for the
    // wrong reason.
    if (readOnlyFolder && geteuid() == 0)
        QSKIP("root writes into read-only folders");
#else
    if (readOnlyFolder)
        QSKIP("a folder's permission bits do not keep new files out on Windows");
#endif

    makeDialog();
    // Done after the dialog is up, so just the save meets the read-only folder. Read and execute
    // stay set so that the folder can still be listed for the checks below.
    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    saveAs(name);

    QMessageBox *box = findMessage();
    QVERIFY(box);
    QVERIFY2(box->text().contains(QFileInfo(m_paths.value(0)).fileName()), qPrintable(box->text()));
    QCoreApplication::processEvents();
    QVERIFY(m_dialog && m_dialog->isVisible());
    QCOMPARE(readAll(m_dir->filePath(QStringLiteral("old.txt"))), QByteArray("old\r\n"));
    // Hidden files are included so that a temporary file left behind by a failed save would show.
    // sub is a folder and is not listed.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.txt")});
}

QTEST_MAIN(Form6Test)
#include "tst_form6.moc"
