// A build without a code page 936 conversion (a Qt without ICU, no Windows code page): the program says so
// at start-up, reads no Chinese text as something else, and refuses to save instead of writing '?'.
#include "app/form1.h"
#include "core/gbk.h"
#include "files/data_file.h"
#include "report/report_header.h"
#include "support/form1_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

using namespace fixture;

namespace {
const QString kStartUpText =
    QStringLiteral("本程序缺少代码页 936（GBK）的编码转换：文件中的中文无法正确读出，也不能保存试验文件和报表头。");
}

class TestForm1NoCp936 : public QObject {
    Q_OBJECT
    QTemporaryDir m_folder;
private slots:
    void initTestCase()
    {
        // Read once, at the first conversion: nothing has converted yet.
        qputenv("RUTLAB_NO_CP936", "1");
        QVERIFY(!gbk::available());
        QDir::setCurrent(m_folder.path()); // the save dialog starts in the current folder
    }

    void startUpSaysSoAndTheSaveIsRefused()
    {
        World world;
        Form1 w;
        w.show();
        QVERIFY(findMessage(kStartUpText));
        closeMessages();

        w.record().header.headerValue(2) = QStringLiteral("试验单位");
        w.findChild<QAction *>(QStringLiteral("save"))->trigger();
        QWidget *d = window(QStringLiteral("Form6"));
        QVERIFY(d);
        d->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("t1"));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        QMessageBox *box = findMessage();
        QVERIFY(box);
        QVERIFY2(box->text().contains(QStringLiteral("代码页 936（GBK）")), qPrintable(box->text()));
        QVERIFY(!QFile::exists(m_folder.filePath(QStringLiteral("t1.txt"))));
        QVERIFY(window(QStringLiteral("Form6"))); // the dialog stays for another try
    }

    // Even all-ASCII texts: the header file is GBK, and a half-working save would be a surprise later.
    void reportHeaderIsNotSaved()
    {
        const QString path = m_folder.filePath(QStringLiteral("dysz.txt"));
        fixture::writeFile(path, "\"\xCA\xD4\xD1\xE9\"\r\n");
        ReportHeader header;
        QString error;
        QVERIFY(!saveReportHeader(header, path, &error));
        QVERIFY2(error.contains(QStringLiteral("代码页 936（GBK）")), qPrintable(error));
        QCOMPARE(fixture::readFile(path), QByteArray("\"\xCA\xD4\xD1\xE9\"\r\n"));
    }

    // Chinese bytes never pass for Latin-1 letters: a test data file with them is refused, not opened garbled.
    void chineseTextIsNotReadAsSomethingElse()
    {
        QCOMPARE(gbk::decode("a\xCA\xD4\r\n"), QStringLiteral("a\uFFFD\uFFFD\r\n"));
        QCOMPARE(gbk::encode(QStringLiteral("a试")), QByteArray("a?"));
        QVERIFY(gbk::canEncode(QStringLiteral("AC-13 60")));
        QVERIFY(!gbk::canEncode(QStringLiteral("试验")));
        QFile file(QStringLiteral(RUTLAB_FIXTURES "/files/example_n1.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString error;
        QVERIFY(!parseDataFile(file.readAll(), &error));
        QVERIFY2(error.contains(QStringLiteral("GBK")), qPrintable(error));
    }
};

QTEST_MAIN(TestForm1NoCp936)
#include "tst_form1_no_cp936.moc"
