// The archive and evaluation windows as the operator uses them: saved tests appear, the filter narrows as
// one types, three specimens are chosen and evaluated, and the summary PDF carries the same numbers.
#include "support/pdf_text.h"
#include "archive/archive_model.h"
#include "archive/archive_store.h"
#include "archive/archive_window.h"
#include "archive_files.h"
#include "support/ui_actions.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

// The tests share one archive, m_db, and Qt Test runs the slots in the order declared here, with
// initTestCase once at the start and cleanup after each test. What one test leaves in m_db is what
// the next one reads: openExportRemoveImport takes a test out and imports it again, so the archive
// is back at the five rows that the last test counts in its copy.
class TestArchiveWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void saveFilterChooseEvaluatePrint();
    void evaluationNeedsThreeSpecimens();
    void openExportRemoveImport();
    void brokenArchiveIsSaidAndDisabled();
    void readsAndImportsBesideABusyGlobalPool();
    void cleanup();

private:
    // Holds the files the tests write and is deleted with its contents when the test object goes.
    QTemporaryDir m_dir;
    QString m_db;
    ReportHeader m_header;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

namespace {

// Looks a widget up by object name at any depth below the window. A missing name or a wrong type
// ends the whole run through qFatal, so callers use the result without a null check.
template <typename W> W *child(QWidget *window, const char *name)
{
    W *w = window->findChild<W *>(QLatin1String(name));
    if (!w)
        qFatal("no %s", name);
    return w;
}

// The row is the one on screen, after filter and sort. visualRect answers in viewport coordinates,
// so the click has to go to the viewport and not to the table itself.
void clickRow(QTableView *table, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QRect cell = table->visualRect(table->model()->index(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cell.center());
}

// Clicks the middle of a section. Both header calls take the logical column, so an ArchiveModel
// column can be passed as it is.
void clickHeader(QTableView *table, int column)
{
    QHeaderView *header = table->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
}

// The window reads the archive on a worker thread; the table is filled when that is done.
bool loaded(ArchiveWindow *w)
{
    // qWaitFor keeps processing events, which lets the worker's result reach the window. After 10
    // s it returns false, so callers wrap the call in QVERIFY.
    return QTest::qWaitFor([w] { return !w->isLoading(); }, 10000);
}

// Gives the displayed texts of one column from top to bottom, so a comparison checks the values
// and their order together.
QStringList column(QTableView *table, int c)
{
    QStringList out;
    for (int r = 0; r < table->model()->rowCount(); ++r)
        out << table->model()->index(r, c).data().toString();
    return out;
}

} // namespace

void TestArchiveWindow::initTestCase()
{
    qunsetenv("RUTLAB_PRINT_PDF");
    m_db = path("lab.sqlite");
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(m_db, &error));
    // Four tests saved as 文件 → 保存 saves them, each recorded right after its file was written.
    const float ds[] = {1200, 1000, 1100};
    // The DS values are deliberately out of step with the specimen numbers: by DS the order is
    // A-02, A-03, A-01. A sort by one column can therefore not pass for a sort by the other.
    for (int i = 0; i < 3; ++i) {
        fixture::Specimen s;
        s.specimenNumber = QStringLiteral("A-0%1").arg(i + 1);
        s.ds = ds[i];
        const QString file = path(QStringLiteral("tests/a%1.txt").arg(i + 1));
        QDir().mkpath(path("tests"));
        QVERIFY(saveTestDataFile(file, fixture::record(s), false, &error));
        // Recorded with 1.0, the tests are listed with their DS unchanged; the import with 0.8
        // further down shows the difference.
        QVERIFY2(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    }
    fixture::Specimen other;
    other.project = QStringLiteral("另一工程");
    other.testNumber = QStringLiteral("T-77");
    other.specimenNumber = QStringLiteral("B-01");
    other.ds = 3000;
    // The second channel gives this file a second row, so four files make five rows.
    other.ds2 = 3100;
    QVERIFY(saveTestDataFile(path("tests/b.txt"), fixture::record(other), true, &error));
    QVERIFY(store.recordTestFile(path("tests/b.txt"), 1.0f, EntryOrigin::Save, &error));
    m_header = fixture::record(fixture::Specimen{}).header;
}

// Runs after failed tests too, which is why windows, message boxes and the environment variable
// are put back here and not at the end of each test.
void TestArchiveWindow::cleanup()
{
    testui::closeMessages();
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    // Delivers pending deleteLater calls at once. A window still waiting for its deletion could
    // otherwise be found by the next test, and evaluationNeedsThreeSpecimens checks that there is
    // no EvaluationWindow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qunsetenv("RUTLAB_PRINT_PDF");
}

void TestArchiveWindow::saveFilterChooseEvaluatePrint()
{
    auto *w = new ArchiveWindow(m_db);
    w->setReportHeader(m_header);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(testui::window(QStringLiteral("ArchiveWindow")), w);
    auto *table = child<QTableView>(w, "archiveTable");
    QVERIFY(loaded(w));
    auto *location = child<QLabel>(w, "archiveLocation");
    QVERIFY2(location->text().contains(QDir::toNativeSeparators(m_db)), qPrintable(location->text()));
    QCOMPARE(table->model()->rowCount(), 5);

    // Typed in lower case to show that the filter ignores case: "a-0" matches A-01 to A-03 but not
    // B-01.
    QTest::keyClicks(child<QLineEdit>(w, "archiveFilter"), QStringLiteral("a-0"));
    QCOMPARE(table->model()->rowCount(), 3);
    QVERIFY(location->text().contains(QStringLiteral("筛选出 3 个")));

    // The first click on a header sorts ascending and the second descending; a click on another
    // column starts ascending again.
    clickHeader(table, ArchiveModel::ReportedDs);
    QCOMPARE(column(table, ArchiveModel::ReportedDs), (QStringList{"1000", "1100", "1200"}));
    clickRow(table, 0); // A-02, 1000
    clickHeader(table, ArchiveModel::ReportedDs);
    QCOMPARE(column(table, ArchiveModel::ReportedDs), (QStringList{"1200", "1100", "1000"}));
    // The chosen row moved with the sort.
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    // The selection has to follow the specimen and not the row number: A-02 is at row 0 by
    // ascending DS, at row 2 by descending DS and at row 1 by specimen number.
    QCOMPARE(table->selectionModel()->selectedRows().front().row(), 2);
    clickHeader(table, ArchiveModel::SpecimenNumber);
    QCOMPARE(column(table, ArchiveModel::SpecimenNumber), (QStringList{"A-01", "A-02", "A-03"}));
    QCOMPARE(table->selectionModel()->selectedRows().front().row(), 1);

    // The plain click replaces the earlier selection of A-02, and the Shift click extends from row
    // 0 to row 2.
    clickRow(table, 0);
    clickRow(table, 2, Qt::ShiftModifier);
    QCOMPARE(table->selectionModel()->selectedRows().size(), 3);
    QTest::mouseClick(child<QPushButton>(w, "archiveEvaluate"), Qt::LeftButton);
    QWidget *eval = testui::window(QStringLiteral("EvaluationWindow"));
    QVERIFY(eval);
    // The deviations are 100, -100 and 0, so the sample standard deviation is sqrt(20000 / 2) =
    // 100 and the CV is 100 / 1100 = 9.1%. Dividing by 3 instead of 2 would give 81.6.
    QCOMPARE(child<QLabel>(eval, "evalMean")->text(), QStringLiteral("1100.0"));
    QCOMPARE(child<QLabel>(eval, "evalSd")->text(), QStringLiteral("100.0"));
    QCOMPARE(child<QLabel>(eval, "evalCv")->text(), QStringLiteral("9.1%"));
    QCOMPARE(child<QLabel>(eval, "evalVerdict")->text(), QStringLiteral("动稳定度 1100 次/mm"));

    const QString printed = path("printed.pdf");
    // With this variable set, the print button writes its pages to the named file, which the test
    // can then read.
    qputenv("RUTLAB_PRINT_PDF", printed.toLocal8Bit());
    QTest::mouseClick(child<QPushButton>(eval, "evalPrint"), Qt::LeftButton);
    QVERIFY(!testui::findMessage());
    const QString text = testui::pdfText(printed);
    QVERIFY2(text.contains(QStringLiteral("沥青混合料车辙试验动稳定度评定")), qPrintable(text));
    for (const char *expected : {"工程名称:某高速公路", "试验编号:T-01", "试件编号:A-01、A-02、A-03", "试验人:张三",
                                 "平均值:1100.0 次/mm", "标准差:100.0 次/mm", "变异系数:9.1%", "评定结果:动稳定度 1100 次/mm"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    // One table line per specimen: its DS and its final rut depth (d2 2.2 mm, last row 2.45 mm).
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The blanks around the DS keep "1100.0" from matching. The verdict line also holds " 1100 ",
    // so the final depth 2.45 is needed to pick out the specimen's own line.
    for (const char *ds : {"1000", "1100", "1200"}) {
        const auto line = std::find_if(lines.begin(), lines.end(), [ds](const QString &l) {
            return l.contains(QStringLiteral(" %1 ").arg(QLatin1String(ds))) && l.contains(QStringLiteral("2.45"));
        });
        QVERIFY2(line != lines.end(), ds);
        QVERIFY(line->contains(QStringLiteral("1.5")) && line->contains(QStringLiteral("2.2")));
    }

    qunsetenv("RUTLAB_PRINT_PDF");
    QTest::mouseClick(child<QPushButton>(eval, "evalPdf"), Qt::LeftButton);
    QFileDialog *dialog = testui::fileDialog(QStringLiteral("evalPdfDialog"));
    QVERIFY(dialog);
    // The name is given without a suffix; the file is expected as chosen.pdf.
    dialog->selectFile(path("chosen"));
    // QFileDialog declares accept() protected, while it is public in QDialog. The call is virtual,
    // so it still runs the file dialog's own version.
    static_cast<QDialog *>(dialog)->accept(); // as the operator's 保存
    QTRY_VERIFY(QFileInfo::exists(path("chosen.pdf")));
    QVERIFY(testui::pdfText(path("chosen.pdf")).contains(QStringLiteral("变异系数:9.1%")));
}

void TestArchiveWindow::evaluationNeedsThreeSpecimens()
{
    auto *w = new ArchiveWindow(m_db);
    w->show();
    auto *table = child<QTableView>(w, "archiveTable");
    QVERIFY(loaded(w));
    clickRow(table, 0);
    clickRow(table, 1, Qt::ShiftModifier);
    QTest::mouseClick(child<QPushButton>(w, "archiveEvaluate"), Qt::LeftButton);
    // The box is looked for after the click has returned, so it must be shown without blocking in
    // an event loop of its own.
    QMessageBox *box = testui::findMessage(QStringLiteral("至少需要3个试件的试验结果才能评定。"));
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), w);
    QVERIFY(!testui::window(QStringLiteral("EvaluationWindow")));
}

void TestArchiveWindow::openExportRemoveImport()
{
    auto *w = new ArchiveWindow(m_db);
    w->show();
    auto *table = child<QTableView>(w, "archiveTable");
    QSignalSpy opened(w, &ArchiveWindow::openRequested);
    QVERIFY(loaded(w));

    child<QLineEdit>(w, "archiveFilter")->insert(QStringLiteral("另一")); // as an input method commits it
    QCOMPARE(table->model()->rowCount(), 2); // both channels of B-01
    clickRow(table, 0);
    QTest::mouseClick(child<QPushButton>(w, "archiveOpen"), Qt::LeftButton);
    // One selected row means one request, carrying the absolute path of the file that both
    // channels came from.
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.front().front().toString(), QFileInfo(path("tests/b.txt")).absoluteFilePath());

    QTest::mouseClick(child<QPushButton>(w, "archiveExport"), Qt::LeftButton);
    QFileDialog *dialog = testui::fileDialog(QStringLiteral("archiveExportDialog"));
    QVERIFY(dialog);
    dialog->selectFile(path("listed.csv"));
    static_cast<QDialog *>(dialog)->accept(); // as the operator's 保存
    QTRY_VERIFY(QFileInfo::exists(path("listed.csv")));
    const QByteArray csv = fixture::readAll(path("listed.csv"));
    // The UTF-8 byte order mark tells programs that read the table how its Chinese text is
    // encoded.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(csv.count("\r\n"), 3); // the header and the two listed rows
    QVERIFY(csv.contains(",3000,") && csv.contains(",3100,"));
    testui::closeMessages();

    clickRow(table, 1);
    QTest::mouseClick(child<QPushButton>(w, "archiveRemove"), Qt::LeftButton);
    QMessageBox *question = testui::findMessage();
    QVERIFY(question);
    QVERIFY(question->text().contains(QStringLiteral("试验文件本身不会被删除")));
    question->button(QMessageBox::Yes)->click();
    QVERIFY(loaded(w));
    // One row was selected, yet both are gone: removal takes out the whole test with its two
    // channels. With the filter cleared, the three A specimens remain.
    QCOMPARE(table->model()->rowCount(), 0);
    child<QLineEdit>(w, "archiveFilter")->clear();
    QCOMPARE(table->model()->rowCount(), 3);
    // Removal touches the archive alone. The import below depends on the file still being there.
    QVERIFY(QFileInfo::exists(path("tests/b.txt")));

    // Importing the folder again brings the removed test back and nothing else.
    w->setImportC2(0.8f);
    const ImportResult result = w->importFolders({path("tests")});
    // The counts are of tests and not of rows: B-01 is one added test although it brings two rows,
    // and the three A files are already known.
    QCOMPARE(result.added, 1);
    QCOMPARE(result.known, 3);
    QVERIFY(testui::findMessage(importSummary(result)));
    QVERIFY(loaded(w));
    QCOMPARE(table->model()->rowCount(), 5);
    QTest::keyClicks(child<QLineEdit>(w, "archiveFilter"), QStringLiteral("T-77"));
    // The import factor of 0.8 shows in the returned rows: 3000 × 0.8 = 2400 and 3100 × 0.8 =
    // 2480.
    QCOMPARE(column(table, ArchiveModel::ReportedDs), (QStringList{"2400", "2480"}));
}

void TestArchiveWindow::brokenArchiveIsSaidAndDisabled()
{
    QFile broken(path("broken.sqlite"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    auto *w = new ArchiveWindow(broken.fileName());
    w->show();
    QMessageBox *box = nullptr;
    // The archive is read on a worker thread, so the message can arrive after show() has returned.
    QTRY_VERIFY((box = testui::findMessage()) != nullptr);
    QVERIFY(box->text().contains(QStringLiteral("已损坏或不是试验记录库")));
    QCOMPARE(box->parentWidget(), w);
    QVERIFY(!w->isArchiveOpen());
    QVERIFY(child<QLabel>(w, "archiveLocation")->text().contains(QStringLiteral("无法使用")));
    for (const char *name : {"archiveOpen", "archiveEvaluate", "archiveExport", "archiveRemove"})
        QVERIFY2(!child<QPushButton>(w, name)->isEnabled(), name);
    // A file that cannot be read as an archive has to stay byte for byte as it was, neither
    // repaired nor replaced by an empty archive.
    QCOMPARE(fixture::readAll(broken.fileName()), QByteArray(4096, 'x'));
}

// Qt's global pool is the painter's (the raster engine waits for it): with every thread of it busy, the
// archive is still read for the window and folders are still imported, on threads of the archive's own.
void TestArchiveWindow::readsAndImportsBesideABusyGlobalPool()
{
    QThreadPool *global = QThreadPool::globalInstance();
    QSemaphore release;
    QAtomicInt started;
    const int threads = global->maxThreadCount();
    // Each task takes a pool thread and holds it until the semaphore is released. The tasks refer
    // to local variables of this function, so they must end before it does.
    for (int i = 0; i < threads; ++i)
        global->start([&] {
            started.fetchAndAddRelaxed(1);
            release.acquire();
        });
    QTRY_COMPARE(started.loadRelaxed(), threads);
    // Declared after the semaphore and the counter, it is destroyed before them, and waitForDone
    // lets the tasks finish while both still exist.
    struct Release { // the pool is freed also when a check fails half-way
        QSemaphore &s;
        int n;
        ~Release() { s.release(n); QThreadPool::globalInstance()->waitForDone(); }
    } releaseAtEnd{release, threads};

    const QString db = path("busy-pool.sqlite");
    // Works on a copy, so that the sixth test added below does not reach the shared archive.
    QFile::copy(m_db, db);
    auto *w = new ArchiveWindow(db); // not shown: painting would wait for the busy pool
    QVERIFY(loaded(w));
    QCOMPARE(w->model()->rowCount(), 5);
    fixture::Specimen s;
    s.testNumber = QStringLiteral("T-busy");
    fixture::write(path("busy-import"), QStringLiteral("t.txt"), s);
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(db, &error));
    // Calls the import directly on a store of the test's own. Were its work queued on the global
    // pool, the call would never return, since those threads are held until this function ends.
    QCOMPARE(::importFolders(store, {path("busy-import")}, ImportOptions{}).added, 1);
    // The import did not go through the window, so it is told to read the archive again.
    w->reload();
    QVERIFY(loaded(w));
    QCOMPARE(w->model()->rowCount(), 6);
    // Deleted while the pool is still held, so closing down must not wait for the global pool
    // either.
    delete w;
}

QTEST_MAIN(TestArchiveWindow)
#include "tst_archive_window.moc"
