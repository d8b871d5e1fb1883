// The report header dialog driven as the operator does: it opens with the file's texts, "确定" writes the
// file the printer and the next start read, "取消" drops the edits, and texts the file cannot hold are refused.
#include "core/gbk.h"
#include "core/ui_helpers.h"
#include "report/form9.h"
#include "report/report_header.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kTenLines = QStringLiteral(RUTLAB_FIXTURES "/report/dysz_10_lines.txt");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ReportHeader filled(const QString &prefix)
{
    ReportHeader h;
    for (int i = 0; i < ReportHeader::kCount; ++i)
        h.texts[size_t(i)] = prefix + QString::number(i + 1);
    return h;
}

QLineEdit *box(QWidget *form, int n)
{
    auto *edit = form->findChild<QLineEdit *>(QStringLiteral("Text%1").arg(n));
    if (!edit)
        qFatal("Text%d missing", n);
    return edit;
}

void click(QWidget *form, const char *name)
{
    auto *button = form->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

void retype(QWidget *form, int n, const QString &text)
{
    QLineEdit *edit = box(form, n);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            // Chinese arrives from the input method as committed text.
            QInputMethodEvent commit;
            commit.setCommitString(c);
            QCoreApplication::sendEvent(edit, &commit);
        }
    }
}

QList<QMessageBox *> messages()
{
    QList<QMessageBox *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            out << box;
    return out;
}

void closeMessages()
{
    for (QMessageBox *m : messages())
        m->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool gone(QPointer<Form9> &form)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return form.isNull();
}

// The file "确定" must write: every text between quotes in code page 936, CR LF after each.
QByteArray expectedFile(const ReportHeader &h)
{
    QByteArray bytes;
    for (const QString &t : h.texts)
        bytes += "\"" + gbk::encode(t) + "\"\r\n";
    return bytes;
}

} // namespace

class TestForm9 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensWithTheFileTexts();
    void opensWithoutFileQuietly();
    void unreadableFileIsNamed();
    void confirmWritesTheFile();
    void cancelDropsTheEdits();
    void refusesTextsTheFileCannotHold_data();
    void refusesTextsTheFileCannotHold();
    void failedSaveIsReported();
    void textsOfAnyLengthAreKeptWhole();
    void headerTooLongToReadBackIsRefused();

private:
    QTemporaryDir m_dir;
    QString m_path;
    ReportHeader m_header;
    QPointer<Form9> m_form;

    void open()
    {
        m_form = new Form9(m_header, m_path);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form));
    }
};

void TestForm9::init()
{
    m_path = m_dir.filePath(QStringLiteral("dysz.txt"));
    QFile::remove(m_path);
    QVERIFY(QFile::copy(kTenLines, m_path));
    QFile(m_path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    m_header = filled(QStringLiteral("old"));
}

void TestForm9::cleanup()
{
    closeMessages();
    delete m_form;
}

void TestForm9::opensWithTheFileTexts()
{
    open();
    QCOMPARE(m_form->objectName(), QStringLiteral("Form9"));
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Form9"));
    QVERIFY(m_form->isWindow());
    QCOMPARE(box(m_form, 9)->geometry(), ui::twipsRect(5000, 720, 1500, 360));
    QCOMPARE(box(m_form, 1)->text(), QStringLiteral("工程名称"));
    QCOMPARE(box(m_form, 9)->text(), QStringLiteral("京沪高速, 第3标段"));
    QCOMPARE(box(m_form, 10)->text(), QStringLiteral(" 2024-117 "));
    QCOMPARE(m_header.headerValue(2), QStringLiteral(" 2024-117 ")); // the fields were re-read too
    for (int n = 11; n <= 18; ++n)
        QCOMPARE(box(m_form, n)->text(), QStringLiteral("old%1").arg(n)); // beyond the file's end: the fields
    QVERIFY(messages().isEmpty());
}

void TestForm9::opensWithoutFileQuietly()
{
    QFile::remove(m_path);
    m_header = ReportHeader{};
    m_header.headerLabel(1) = QStringLiteral("工程名称"); // e.g. from an opened test data file
    open();
    QCOMPARE(box(m_form, 1)->text(), QStringLiteral("工程名称"));
    for (int n = 2; n <= 18; ++n)
        QVERIFY(box(m_form, n)->text().isEmpty());
    QVERIFY(messages().isEmpty());
    QVERIFY(!QFile::exists(m_path));
}

// A header file far too large to be one: the fields keep their texts and the operator learns why the boxes
// do not show the file.
void TestForm9::unreadableFileIsNamed()
{
    QFile f(m_path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.write(QByteArray(kMaxHeaderFileSize + 1, 'x')) == kMaxHeaderFileSize + 1);
    f.close();
    open();
    QCOMPARE(box(m_form, 1)->text(), QStringLiteral("old1"));
    const QList<QMessageBox *> shown = messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first()->text().contains(QStringLiteral("报表头文件")) && shown.first()->text().contains(QStringLiteral("文件过大")),
             qPrintable(shown.first()->text()));
}

void TestForm9::confirmWritesTheFile()
{
    open();
    retype(m_form, 2, QStringLiteral("编号 A, 1"));
    retype(m_form, 11, QStringLiteral(" 右幅 "));
    retype(m_form, 18, QString());
    click(m_form, "Command1");

    ReportHeader expected = filled(QStringLiteral("old"));
    const QStringList fromFile = {QStringLiteral("工程名称"), QStringLiteral("试验编号"), QStringLiteral("试件编号"),
                                  QStringLiteral("主管意见"), QStringLiteral("监理意见"), QStringLiteral("试验员"),
                                  QStringLiteral("复核"), QStringLiteral("审核"), QStringLiteral("京沪高速, 第3标段"),
                                  QStringLiteral(" 2024-117 ")};
    for (int i = 0; i < fromFile.size(); ++i)
        expected.texts[size_t(i)] = fromFile[i];
    expected.headerLabel(2) = QStringLiteral("编号 A, 1");
    expected.headerValue(3) = QStringLiteral(" 右幅 ");
    expected.wheelPressure() = QString();
    QCOMPARE(m_header, expected);
    QCOMPARE(readAll(m_path), expectedFile(expected));
    QVERIFY(messages().isEmpty());
    QVERIFY(gone(m_form));
}

void TestForm9::cancelDropsTheEdits()
{
    const QByteArray before = readAll(m_path);
    open();
    const ReportHeader opened = m_header;
    retype(m_form, 1, QStringLiteral("项目"));
    click(m_form, "Command2");
    QCOMPARE(m_header, opened);
    QCOMPARE(m_header.headerLabel(1), QStringLiteral("工程名称"));
    QCOMPARE(readAll(m_path), before);
    QVERIFY(gone(m_form));
}

void TestForm9::refusesTextsTheFileCannotHold_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("named");
    QTest::newRow("double quote in a caption") << 5 << QStringLiteral("监理\"意见\"") << true << QStringLiteral("第 5 行的名称");
    QTest::newRow("line break in an entry") << 12 << QStringLiteral("同意\n签字") << false << QStringLiteral("第 4 行的内容");
    QTest::newRow("character outside code page 936") << 17 << QStringLiteral("300*300*50 😀") << false << QStringLiteral("试件尺寸");
    // Code page 936 has codes for these, but not ones the test data file reader takes back as them: a test
    // saved with them in its header would not open again.
    QTest::newRow("private-use character U+E76C") << 9 << QStringLiteral("京港澳") + QChar(0xE76C) << false << QStringLiteral("第 1 行的内容");
    QTest::newRow("private-use character U+F8F5 (byte 0xFF)") << 2 << QString(QChar(0xF8F5)) << false << QStringLiteral("第 2 行的名称");
}

void TestForm9::refusesTextsTheFileCannotHold()
{
    QFETCH(int, n);
    QFETCH(QString, text);
    QFETCH(bool, typed);
    QFETCH(QString, named);
    const QByteArray before = readAll(m_path);
    open();
    const ReportHeader opened = m_header;
    retype(m_form, 1, QStringLiteral("项目")); // an acceptable edit in another box
    if (typed)
        retype(m_form, n, text);
    else
        box(m_form, n)->setText(text);
    QCOMPARE(box(m_form, n)->text(), text);
    click(m_form, "Command1");

    const QList<QMessageBox *> shown = messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first()->text().contains(named), qPrintable(shown.first()->text()));
    QCOMPARE(readAll(m_path), before);
    QCOMPARE(m_header, opened); // nothing taken over while the dialog refuses
    QVERIFY(m_form && m_form->isVisible());
    QCOMPARE(box(m_form, 1)->text(), QStringLiteral("项目")); // the operator's edits stay to be corrected
}

void TestForm9::failedSaveIsReported()
{
    m_path = m_dir.filePath(QStringLiteral("qumo/cz/dysz.txt")); // the folder is missing
    open();
    retype(m_form, 1, QStringLiteral("项目"));
    click(m_form, "Command1");

    const QList<QMessageBox *> shown = messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first()->text().contains(QStringLiteral("未能保存")), qPrintable(shown.first()->text()));
    QCOMPARE(m_header.headerLabel(1), QStringLiteral("项目")); // in use for this run, e.g. by the next print
    QVERIFY(m_form && m_form->isVisible()); // open, so "确定" can be tried again
    QVERIFY(!QFile::exists(m_path));
}

// The header texts have no length limit: a 40 000-character text read from the file or pasted into a box
// is written back whole (the line edits cut it to 32 767 before).
void TestForm9::textsOfAnyLengthAreKeptWhole()
{
    ReportHeader longOnes = filled(QStringLiteral("f"));
    longOnes.headerValue(1) = QString(40000, QLatin1Char('x')) + QStringLiteral("尾");
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(formatReportHeader(longOnes));
    file.close();
    open();
    QCOMPARE(box(m_form, 9)->text(), longOnes.headerValue(1));
    const QString pasted = QStringLiteral("粘贴") + QString(50000, QLatin1Char('y'));
    box(m_form, 17)->setFocus();
    box(m_form, 17)->selectAll();
    box(m_form, 17)->insert(pasted); // what a paste does
    click(m_form, "Command1");

    longOnes.specimenSize() = pasted;
    QVERIFY(messages().isEmpty());
    QCOMPARE(m_header, longOnes);
    QCOMPARE(readAll(m_path), expectedFile(longOnes));
}

// Each text may be as long as the operator likes, but a file that the next start could not read (it reads
// at most kMaxHeaderFileSize bytes) is refused with a message rather than saved and lost.
void TestForm9::headerTooLongToReadBackIsRefused()
{
    const QByteArray before = readAll(m_path);
    open();
    const ReportHeader opened = m_header;
    box(m_form, 9)->setText(QString(int(kMaxHeaderFileSize / 2), QLatin1Char('a')));
    box(m_form, 10)->setText(QString(int(kMaxHeaderFileSize / 2), QLatin1Char('b')));
    click(m_form, "Command1");

    const QList<QMessageBox *> shown = messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first()->text().contains(QStringLiteral("太长")), qPrintable(shown.first()->text()));
    QCOMPARE(m_header, opened);
    QCOMPARE(readAll(m_path), before);
    QVERIFY(m_form && m_form->isVisible());
    QCOMPARE(box(m_form, 9)->text().size(), kMaxHeaderFileSize / 2); // kept to be shortened, not cut
}

QTEST_MAIN(TestForm9)
#include "tst_form9.moc"
