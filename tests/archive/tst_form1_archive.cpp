// The lab's whole way through the main window: tests saved through 文件 → 保存 land in the archive, the
// archive window lists and filters them, three specimens are evaluated and the summary goes to PDF; the
// current test exports as PDF and CSV; an unusable archive never stops a save.
#include "support/pdf_text.h"
#include "support/ui_actions.h"
#include "app/form1.h"
#include "labui/archive_window.h"
#include "archive_files.h"
#include "labui/archive_ui.h"
#include "labui/archive_model.h"
#include "archive/archive_recorder.h"
#include "support/form1_fixture.h"
#include "labui/calibration_window.h"
#include "core/paths.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

using namespace fixture;

namespace {
template <typename T> T *in(QWidget *w, const char *name) { return w->findChild<T *>(QString::fromLatin1(name)); }

void trigger(Form1 &w, const char *name) { w.findChild<QAction *>(QString::fromLatin1(name))->trigger(); }

// A finished test in the window's record, as the acquisition would leave it; the program's C2 stays.
void loadFinishedTest(Form1 &w, const fixture::Specimen &s)
{
    const float c2 = w.record().coefC2;
    w.record() = fixture::record(s);
    w.record().coefC2 = c2;
}

// Until the archive has taken every save and open so far (it records on a thread of its own).
void settle(Form1 &w)
{
    auto *service = w.findChild<ArchiveService *>(QStringLiteral("archiveService"));
    if (service)
        QTRY_COMPARE_WITH_TIMEOUT(service->pending(), 0, 20000);
}

// Puts a finished test into the window's record and saves it through the save dialog.
void saveThroughTheDialog(Form1 &w, const fixture::Specimen &s, const QString &name)
{
    loadFinishedTest(w, s);
    trigger(w, "save");
    QWidget *d = window(QStringLiteral("Form6"));
    QVERIFY(d);
    in<QLineEdit>(d, "Text1")->setText(name);
    QTest::mouseClick(in<QPushButton>(d, "Command1"), Qt::LeftButton);
    QTRY_VERIFY(!window(QStringLiteral("Form6")));
    settle(w);
}

} // namespace

class TestForm1Archive : public QObject {
    Q_OBJECT
    QTemporaryDir m_folder;

private slots:
    void initTestCase()
    {
        QDir::setCurrent(m_folder.path()); // the dialogs start in the current folder
        qunsetenv("RUTLAB_PRINT_PDF");
    }

    void cleanup()
    {
        closeMessages();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() != QLatin1String("Form1"))
                top->close();
        qunsetenv("RUTLAB_PRINT_PDF");
        qunsetenv("RUTLAB_TIME_SCALE");
    }

    void saveArchiveFilterEvaluatePrint()
    {
        World world;
        Form1 w;
        w.show();
        QCOMPARE(w.record().coefC2, 0.8f); // no system.ini: C2 = 0.8, reported DS = stored × 0.8
        const float stored[] = {1500, 1250, 1375};
        for (int i = 0; i < 3; ++i) {
            fixture::Specimen s;
            s.specimenNumber = QStringLiteral("A-0%1").arg(i + 1);
            s.ds = stored[i];
            saveThroughTheDialog(w, fixture::consistent(s), QStringLiteral("a%1").arg(i + 1));
        }
        fixture::Specimen other;
        other.project = QStringLiteral("另一工程");
        other.specimenNumber = QStringLiteral("B-01");
        saveThroughTheDialog(w, other, QStringLiteral("b"));
        saveThroughTheDialog(w, other, QStringLiteral("b")); // the same file again: still one entry
        QVERIFY(!findMessage());

        trigger(w, "archiveBrowse");
        auto *archive = qobject_cast<ArchiveWindow *>(window(QStringLiteral("ArchiveWindow")));
        QVERIFY(archive);
        QVERIFY(QTest::qWaitFor([archive] { return !archive->isLoading(); }, 10000));
        auto *table = in<QTableView>(archive, "archiveTable");
        QCOMPARE(table->model()->rowCount(), 4);
        QTest::keyClicks(in<QLineEdit>(archive, "archiveFilter"), QStringLiteral("A-0"));
        QCOMPARE(table->model()->rowCount(), 3);
        table->selectAll();
        QTest::mouseClick(in<QPushButton>(archive, "archiveEvaluate"), Qt::LeftButton);
        QWidget *eval = window(QStringLiteral("EvaluationWindow"));
        QVERIFY(eval);
        QCOMPARE(in<QLabel>(eval, "evalMean")->text(), QStringLiteral("1100.0"));
        QCOMPARE(in<QLabel>(eval, "evalSd")->text(), QStringLiteral("100.0"));
        QCOMPARE(in<QLabel>(eval, "evalCv")->text(), QStringLiteral("9.1%"));
        QCOMPARE(in<QLabel>(eval, "evalVerdict")->text(), QStringLiteral("动稳定度 1100 次/mm"));

        const QString summary = m_folder.filePath(QStringLiteral("summary.pdf"));
        qputenv("RUTLAB_PRINT_PDF", summary.toLocal8Bit());
        QVERIFY(QTest::qWaitFor([eval] { return in<QPushButton>(eval, "evalPrint")->isEnabled(); }, 10000));
        QTest::mouseClick(in<QPushButton>(eval, "evalPrint"), Qt::LeftButton);
        const QString text = testui::pdfText(summary);
        for (const char *expected : {"试件编号:A-01、A-02、A-03", "平均值:1100.0 次/mm", "标准差:100.0 次/mm",
                                     "变异系数:9.1%", "评定结果:动稳定度 1100 次/mm"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
    }

    // 试验记录 → 标定记录 opens the register of the archive the program uses, the table file it reads preset.
    void calibrationRegisterFromTheMenu()
    {
        World world;
        Form1 w;
        w.show();
        trigger(w, "archiveCalibrations");
        auto *register_ = qobject_cast<CalibrationWindow *>(window(QStringLiteral("CalibrationWindow")));
        QVERIFY(register_);
        QVERIFY(QTest::qWaitFor([register_] { return !register_->isBusy(); }, 10000));
        QCOMPARE(in<QLineEdit>(register_, "calibrationTableFile")->text(), QDir::toNativeSeparators(paths::tableFilePath()));
        QVERIFY2(in<QLabel>(register_, "calibrationStatus")->text().contains(QStringLiteral("共 0 条标定记录")),
                 qPrintable(in<QLabel>(register_, "calibrationStatus")->text()));
        trigger(w, "archiveCalibrations"); // the same window again
        QCOMPARE(w.findChildren<CalibrationWindow *>().size(), qsizetype(1));
    }

    // 文件 → 打开 records a file not yet known; the archive window's 打开 shows it again, and is refused
    // with its message while a test is under way.
    void openRecordsAndArchiveOpens()
    {
        World world;
        fixture::write(m_folder.path(), QStringLiteral("made-elsewhere.txt"), fixture::Specimen{});
        Form1 w;
        w.show();
        trigger(w, "open");
        QWidget *d = window(QStringLiteral("form5"));
        QVERIFY(d);
        auto *list = in<QListWidget>(d, "File1");
        const auto items = list->findItems(QStringLiteral("made-elsewhere.txt"), Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        list->setCurrentItem(items.first());
        QTest::mouseClick(in<QPushButton>(d, "Command1"), Qt::LeftButton);
        QTRY_VERIFY(!window(QStringLiteral("form5")));
        settle(w);

        trigger(w, "archiveBrowse");
        auto *archive = qobject_cast<ArchiveWindow *>(window(QStringLiteral("ArchiveWindow")));
        QVERIFY(QTest::qWaitFor([archive] { return !archive->isLoading(); }, 10000));
        auto *table = in<QTableView>(archive, "archiveTable");
        QCOMPARE(table->model()->rowCount(), 1);
        w.record().lastSampleIndex = 0;
        w.record().fileLoaded = 0;
        table->selectRow(0);
        QTest::mouseClick(in<QPushButton>(archive, "archiveOpen"), Qt::LeftButton);
        QTRY_VERIFY(w.record().fileLoaded);
        QCOMPARE(w.record().header.headerValue(3), QStringLiteral("A-01"));
    }

    void exportsOfTheCurrentTest()
    {
        World world;
        Form1 w;
        w.show();
        fixture::Specimen s;
        s.ds2 = 700;
        loadFinishedTest(w, s);

        trigger(w, "exportCsv");
        QFileDialog *csvDialog = testui::fileDialog(QStringLiteral("exportCsvDialog"));
        QVERIFY(csvDialog);
        csvDialog->selectFile(m_folder.filePath(QStringLiteral("rows")));
        static_cast<QDialog *>(csvDialog)->accept();
        const QString csvPath = m_folder.filePath(QStringLiteral("rows.csv"));
        QTRY_VERIFY(QFileInfo::exists(csvPath));
        const QByteArray csv = readFile(csvPath);
        QVERIFY(csv.startsWith("\xEF\xBB\xBF")); // UTF-8 with a byte-order mark
        QCOMPARE(csv.count("\r\n"), 1 + s.rows);

        trigger(w, "exportPdf");
        QFileDialog *pdfDialog = testui::fileDialog(QStringLiteral("exportPdfDialog"));
        QVERIFY(pdfDialog);
        pdfDialog->selectFile(m_folder.filePath(QStringLiteral("report")));
        static_cast<QDialog *>(pdfDialog)->accept();
        const QString pdf = m_folder.filePath(QStringLiteral("report.pdf"));
        QTRY_VERIFY(QFileInfo::exists(pdf));
        QVERIFY(testui::pdfText(pdf).contains(QStringLiteral("DS=(t2-t1)*42/(d2-d1)*C1*C2= 720")));
        QVERIFY(!findMessage());
    }

    // An archive that cannot be used: the file is saved anyway, and the operator is told once. Once it can
    // be used again, the retry sends what waited and the status bar no longer says that entries wait.
    void unusableArchiveNeverStopsASave()
    {
        World world;
        qputenv("RUTLAB_TIME_SCALE", "30"); // the retry every second instead of every 30 s
        const QString folderAsArchive = m_folder.filePath(QStringLiteral("not-a-database"));
        QVERIFY(QDir().mkpath(folderAsArchive));
        qputenv("RUTLAB_ARCHIVE", folderAsArchive.toLocal8Bit());
        Form1 w;
        w.show();
        saveThroughTheDialog(w, fixture::Specimen{}, QStringLiteral("kept"));
        QVERIFY(QFileInfo::exists(m_folder.filePath(QStringLiteral("kept.txt"))));
        QVERIFY(findMessage());
        closeMessages();
        fixture::Specimen other;
        other.testNumber = QStringLiteral("T-02");
        saveThroughTheDialog(w, other, QStringLiteral("kept-too"));
        QVERIFY(QFileInfo::exists(m_folder.filePath(QStringLiteral("kept-too.txt"))));
        QVERIFY(!findMessage());
        // Told again at this save, quietly: both entries wait on this PC.
        const QString note = w.statusBar()->currentMessage();
        QVERIFY2(note.contains(QStringLiteral("2 个试验记录等待上传")), qPrintable(note));

        QVERIFY(QDir(folderAsArchive).removeRecursively()); // the archive file can be made now
        QTRY_VERIFY_WITH_TIMEOUT(!w.statusBar()->currentMessage().contains(QStringLiteral("等待上传")), 20000);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("已上传 2 个试验记录。"));
        ArchiveStore archive;
        QString error;
        QVERIFY2(archive.open(folderAsArchive, &error), qPrintable(error));
        QCOMPARE(archive.entryCount(&error), 2);
        QVERIFY(!findMessage());
    }

    // 试验记录 → 导入试验文件 asks which C2 the new entries get, preset to the program's C2.
    void importAsksForC2()
    {
        World world;
        const QString folder = m_folder.filePath(QStringLiteral("old-tests"));
        fixture::Specimen s;
        s.ds = 2350.746f;
        fixture::write(folder, QStringLiteral("1.txt"), s);
        Form1 w;
        w.show();
        trigger(w, "archiveImport");
        archive_ui::chooseFolder(folder);
        QString question, preset;
        archive_ui::answerC2(QStringLiteral("archiveImportC2"), "c2One", &question, &preset);
        QCOMPARE(preset, QStringLiteral("c2EightTenths")); // no system.ini: C2 = 0.8
        QVERIFY(question.contains(QStringLiteral("已在试验记录中的文件保留原来的C2")));
        QTRY_VERIFY(findMessage());
        closeMessages();
        auto *archive = qobject_cast<ArchiveWindow *>(window(QStringLiteral("ArchiveWindow")));
        QVERIFY(QTest::qWaitFor([archive] { return !archive->isLoading() && archive->model()->rowCount() == 1; }, 10000));
        QCOMPARE(archive->model()->rowAt(0).c2, 1.0);
        QCOMPARE(float(*archive->model()->rowAt(0).reportedDs), 2350.746f);

        // Corrected afterwards in the archive window: C2 0.8, and the cell says it was corrected.
        in<QTableView>(archive, "archiveTable")->selectRow(0);
        QTest::mouseClick(in<QPushButton>(archive, "archiveCorrectC2"), Qt::LeftButton);
        archive_ui::answerC2(QStringLiteral("archiveCorrectC2Dialog"), "c2EightTenths", nullptr, nullptr, QStringLiteral("现场芯样"));
        QVERIFY(QTest::qWaitFor([archive] { return !archive->isLoading() && archive->model()->rowAt(0).c2 != 1.0; }, 10000));
        QCOMPARE(float(*archive->model()->rowAt(0).reportedDs), 1880.597f);
        ArchiveModel *model = archive->model();
        QCOMPARE(model->data(model->index(0, ArchiveModel::C2)).toString(), QStringLiteral("0.8（已更正）"));
        QVERIFY(model->data(model->index(0, ArchiveModel::C2), Qt::ToolTipRole).toString().contains(QStringLiteral("C2 由 1 改为 0.8")));
    }
};

QTEST_MAIN(TestForm1Archive)
#include "tst_form1_archive.moc"
