// The archive and evaluation windows as the operator uses them: saved tests appear, the filter narrows as
// one types, three specimens are chosen and evaluated, and the summary PDF carries the same numbers.
#include "support/pdf_text.h"
#include "labui/archive_model.h"
#include "archive/archive_store.h"
#include "labui/archive_window.h"
#include "labui/chart_view.h"
#include "labui/evaluation_window.h"
#include "labui/trend_window.h"
#include "archive/archive_files.h"
#include "labui/archive_ui.h"
#include "support/ui_actions.h"
#include "support/xlsx_read.h"
#include "export/xlsx_export.h"
#include "core/results.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QComboBox>
#include <QtTest>

// Drives the archive window and the windows it opens with simulated clicks and keys, then checks
// the labels, tables, PDFs, CSV and Excel files that come out. initTestCase records four test
// files in one shared archive; some cases open that archive, others build one of their own in the
// same temporary folder, several of them through evaluateAll. Qt Test runs the slots in
// declaration order and the shared archive is altered on the way, so a case that counts its rows
// depends on its place in the list. Archives and curves are read off the window's thread, so
// checks first wait with loaded, qWaitFor or the QTRY_ macros. cleanup then clears the screen for
// the next case.
class TestArchiveWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void saveFilterChooseEvaluatePrint();
    void evaluationNeedsThreeSpecimens();
    void trendOfTheListedRows();
    void trendOfOneMixtureWithItsRequirement();
    void curveOfAGoneOrChangedFileIsSaid();
    // Qt Test pairs this with differentConditionsAreRefused by its name and runs that slot once
    // for each row added here. A renamed test function needs its _data slot renamed with it; the
    // date and screen-size cases work the same way.
    void differentConditionsAreRefused_data();
    void differentConditionsAreRefused();
    void otherProjectsNeedConfirmation();
    void versionsAndShortTestsInTheWindow();
    void untrustedDsIsRefusedInTheWindow();
    void censoredFiguresSaySo();
    void savedEvaluationReprintsTheSamePage();
    void savingRefusesWhatChangedMeanwhile();
    void reviewApproveAndReturnInTheList();
    void longTextsElidedAndWholeOnDemand();
    // Has to stay below saveFilterChooseEvaluatePrint and trendOfTheListedRows, which expect five
    // rows in the shared archive. This case removes B-01 and its two rows from it, so the cases
    // further down find three.
    void openExportRemoveImport();
    void excelExports();
    void specimenDataDialog();
    void requirementVerdictInTheEvaluation();
    void brokenArchiveIsSaidAndDisabled();
    void readsAndImportsBesideABusyGlobalPool();
    void signOffFromTheTests();
    void datesTypedKeyByKey_data();
    void datesTypedKeyByKey();
    void fitsALabPcScreen_data();
    void fitsALabPcScreen();
    void cleanup();

private:
    // One folder for the whole run, deleted with its contents when the test object goes. Cases do
    // not get a folder each, so the database, folder and output names they pick must differ from
    // one another.
    QTemporaryDir m_dir;
    // The shared archive, created by initTestCase. Cases that need other data, or that would
    // disturb it, open a separate database or work on a copy.
    QString m_db;
    // Plays the part of the main window's current header, with 张三 as the tester. Windows receive
    // it through setReportHeader; signOffFromTheTests depends on its tester differing from those
    // in its own test files.
    ReportHeader m_header;
    // Only joins the name to the folder. Subfolders such as tests have to be created by the caller
    // before a file is opened in them.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A fresh archive of these specimens (each saved with its C2), shown in a window with every row chosen
    // and 评定所选试件 pressed.
    // requirement: the least dynamic stability every entry names in its specimen data.
    ArchiveWindow *evaluateAll(const QString &name, const std::vector<fixture::Specimen> &specimens,
                               const std::vector<float> &c2 = {}, std::optional<double> requirement = std::nullopt);
};

namespace {

// Finds a descendant widget by object name and type and aborts the whole program if it is missing.
// QVERIFY cannot be used here because it returns without a value, and callers chain straight onto
// the pointer, so a null must not get out.
template <typename W> W *child(QWidget *window, const char *name)
{
    W *w = window->findChild<W *>(QLatin1String(name));
    if (!w)
        qFatal("no %s", name);
    return w;
}

// Clicks the middle of the cell in column 1, so that column has to be shown and the row scrolled
// into view. Pass ShiftModifier to extend the selection from the row clicked before; without
// modifiers the click replaces the selection.
void clickRow(QTableView *table, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QRect cell = table->visualRect(table->model()->index(row, 1));
    // Item views take mouse events on their viewport, and visualRect gives viewport coordinates,
    // so the click goes there and not to the table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cell.center());
}

// Sorts as an operator does, by a click in the middle of a header section. A first click on a
// column sorts ascending and a second one on the same column descending, as
// saveFilterChooseEvaluatePrint checks.
void clickHeader(QTableView *table, int column)
{
    QHeaderView *header = table->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
}

// The window reads the archive on a worker thread; the table is filled when that is done.
bool loaded(ArchiveWindow *w)
{
    // Pumps events while it waits, which lets the worker's result reach the window, and gives up
    // after 10 seconds. Returns at once when no read is running, so it can be called after any
    // step that might have started one.
    return QTest::qWaitFor([w] { return !w->isLoading(); }, 10000);
}

// Reads the displayed text of one column from top to bottom, in the order the model lists it, so
// sorting and filtering both show in the result. An empty table gives an empty list.
QStringList column(QTableView *table, int c)
{
    QStringList out;
    for (int r = 0; r < table->model()->rowCount(); ++r)
        out << table->model()->index(r, c).data().toString();
    return out;
}

} // namespace

// Builds the shared archive once, before the first case. Each file is written before it is
// recorded, because recordTestFile is given only the path and reads the test from there.
void TestArchiveWindow::initTestCase()
{
    // A value inherited from the shell would redirect the printing in these cases, so it is
    // dropped first.
    qunsetenv("RUTLAB_PRINT_PDF");
    m_db = path("lab.sqlite");
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(m_db, &error));
    // Four tests saved as 文件 → 保存 saves them, each recorded right after its file was written.
    const float ds[] = {1200, 1000, 1100};
    for (int i = 0; i < 3; ++i) {
        fixture::Specimen s;
        s.specimenNumber = QStringLiteral("A-0%1").arg(i + 1);
        s.ds = ds[i];
        const QString file = path(QStringLiteral("tests/a%1.txt").arg(i + 1));
        QDir().mkpath(path("tests"));
        // The consistent step makes the depths agree with the DS, following DS = 630/(d2 − d1).
        // With d2 = 2.2 mm, 1200 needs d1 = 2.2 − 0.525 = 1.675 and 1000 needs d1 = 2.2 − 0.63 =
        // 1.57; later checks use these numbers.
        QVERIFY(saveDataFile(file, fixture::record(fixture::consistent(s)), false, &error));
        QVERIFY2(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    }
    fixture::Specimen other;
    other.project = QStringLiteral("另一工程");
    other.testNumber = QStringLiteral("T-77");
    other.specimenNumber = QStringLiteral("B-01");
    other.ds = 3000;
    // The second DS belongs to the second channel, and the file is saved with both channels. This
    // one test therefore gives two rows, which is why four files make five rows in the table.
    other.ds2 = 3100;
    QVERIFY(saveDataFile(path("tests/b.txt"), fixture::record(fixture::consistent(other)), true, &error));
    QVERIFY(store.recordTestFile(path("tests/b.txt"), 1.0f, EntryOrigin::Save, &error));
    m_header = fixture::record(fixture::Specimen{}).header;
}

// Runs after each test function, and after each data row of one, including when a check has failed
// half-way and returned early. Without it a window or message left open could be found by the next
// case, which looks windows up by name.
void TestArchiveWindow::cleanup()
{
    testui::closeMessages();
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    // Windows that delete themselves through deleteLater wait for the event loop; sending the
    // deferred deletions now means they are gone before the next case starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A case that stops early may not have reached its own unset, so the print target is cleared
    // here as well.
    qunsetenv("RUTLAB_PRINT_PDF");
}

// Follows one operator from the list to paper: filter, sort, choose three specimens, evaluate,
// print, save as PDF. The order of the sort clicks matters, since each block starts from the
// selection and sort order the one before left.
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
    // A-01 to A-03 give one row each and B-01 gives two, one for each channel.
    QCOMPARE(table->model()->rowCount(), 5);

    // Typed in lower case while the specimens are A-01 to A-03, so this also shows that the filter
    // ignores case.
    QTest::keyClicks(child<QLineEdit>(w, "archiveFilter"), QStringLiteral("a-0"));
    QCOMPARE(table->model()->rowCount(), 3);
    QVERIFY(location->text().contains(QStringLiteral("筛选出 3 个")));

    clickHeader(table, ArchiveModel::ReportedDs);
    QCOMPARE(column(table, ArchiveModel::ReportedDs), (QStringList{"1000.0", "1100.0", "1200.0"}));
    clickRow(table, 0); // A-02, 1000
    clickHeader(table, ArchiveModel::ReportedDs);
    QCOMPARE(column(table, ArchiveModel::ReportedDs), (QStringList{"1200.0", "1100.0", "1000.0"}));
    // One form per column; the stored value, where the form rounds it, on hover.
    QCOMPARE(column(table, ArchiveModel::D1), (QStringList{"1.675", "1.627", "1.570"}));
    QCOMPARE(table->model()->index(1, ArchiveModel::D1).data(Qt::ToolTipRole).toString(), QStringLiteral("1.627273"));
    QVERIFY(table->model()->index(0, ArchiveModel::D1).data(Qt::ToolTipRole).isNull());
    // The channel's tooltip: each sensor's calibration when the test ran (the register was empty then).
    QCOMPARE(table->model()->index(0, ArchiveModel::Channel).data(Qt::ToolTipRole).toString(),
             QStringLiteral("位移传感器1：没有标定记录\n温度传感器1：没有标定记录"));
    // The chosen row moved with the sort.
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    // A-02 was chosen at the top of the ascending list. It has the lowest DS, so the descending
    // sort puts it at row 2, and the sort by specimen number then at row 1. A selection tied to
    // the row number would have stayed at 0 and pointed at another specimen.
    QCOMPARE(table->selectionModel()->selectedRows().front().row(), 2);
    clickHeader(table, ArchiveModel::SpecimenNumber);
    QCOMPARE(column(table, ArchiveModel::SpecimenNumber), (QStringList{"A-01", "A-02", "A-03"}));
    QCOMPARE(table->selectionModel()->selectedRows().front().row(), 1);

    clickRow(table, 0);
    clickRow(table, 2, Qt::ShiftModifier);
    QCOMPARE(table->selectionModel()->selectedRows().size(), 3);
    QTest::mouseClick(child<QPushButton>(w, "archiveEvaluate"), Qt::LeftButton);
    QWidget *eval = testui::window(QStringLiteral("EvaluationWindow"));
    QVERIFY(eval);
    // The mean of 1000, 1100 and 1200 is 1100. The deviations are −100, 0 and 100, so the standard
    // deviation with n − 1 is √(20000/2) = 100, and 100/1100 gives 9.1%. Dividing by n instead
    // would give about 81.6.
    QCOMPARE(child<QLabel>(eval, "evalMean")->text(), QStringLiteral("1100.0"));
    QCOMPARE(child<QLabel>(eval, "evalSd")->text(), QStringLiteral("100.0"));
    QCOMPARE(child<QLabel>(eval, "evalCv")->text(), QStringLiteral("9.1%"));
    QCOMPARE(child<QLabel>(eval, "evalVerdict")->text(), QStringLiteral("动稳定度 1100 次/mm"));
    // The curves are read from the files off the window's thread; printing waits for them.
    QVERIFY(QTest::qWaitFor([eval] { return child<QPushButton>(eval, "evalPrint")->isEnabled(); }, 10000));
    auto *curves = child<ChartView>(eval, "evaluationCurves");
    QVERIFY(curves->message().isEmpty());
    QStringList legend;
    // The chart is checked through its list of drawing operations rather than by pixels. Texts
    // beginning with the project name are the legend entries, and their order must be that of the
    // chosen rows.
    for (const ReportOp &op : curves->ops())
        if (op.kind == ReportOp::Kind::Text && op.text.startsWith(QStringLiteral("某高速公路")))
            legend << op.text;
    QCOMPARE(legend, (QStringList{"某高速公路 T-01 A-01 通道1", "某高速公路 T-01 A-02 通道1", "某高速公路 T-01 A-03 通道1"}));

    const QString printed = path("printed.pdf");
    // While this variable is set, the print button writes its pages to the named PDF, so the case
    // can read them back without a printer.
    qputenv("RUTLAB_PRINT_PDF", printed.toLocal8Bit());
    QTest::mouseClick(child<QPushButton>(eval, "evalPrint"), Qt::LeftButton);
    QVERIFY(!testui::findMessage());
    const QString text = testui::pdfText(printed);
    QVERIFY2(text.contains(QStringLiteral("沥青混合料车辙试验动稳定度评定")), qPrintable(text));
    // The labels are written here with the half-width colon, as they appear in the text extracted
    // from the PDF; the widgets on screen use the full-width one.
    for (const char *expected : {"工程名称:某高速公路", "试验编号:T-01", "试件编号:A-01、A-02、A-03", "试验人:张三",
                                 "平均值:1100.0 次/mm", "标准差:100.0 次/mm", "变异系数:9.1%", "评定结果:动稳定度 1100 次/mm"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    for (const QString &entry : legend)
        QVERIFY2(text.contains(entry), qPrintable(entry));
    // One table line per specimen: its d1, d2, DS and final rut depth (d2 2.2 mm, last row 2.45 mm).
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const auto &[ds, d1] : {std::pair{"1000", "1.57"}, {"1100", "1.627273"}, {"1200", "1.675"}}) {
        const auto line = std::find_if(lines.begin(), lines.end(), [ds](const QString &l) {
            // Both conditions are needed. The verdict line also holds 1100 between spaces, so the
            // final rut depth 2.45 picks out the specimen's own table line, and the spaces keep
            // 1000 from matching inside a longer number such as 1000.0.
            return l.contains(QStringLiteral(" %1 ").arg(QLatin1String(ds))) && l.contains(QStringLiteral("2.45"));
        });
        QVERIFY2(line != lines.end(), ds);
        QVERIFY2(line->contains(QLatin1String(d1)) && line->contains(QStringLiteral("2.2")), qPrintable(*line));
    }

    qunsetenv("RUTLAB_PRINT_PDF");
    QTest::mouseClick(child<QPushButton>(eval, "evalPdf"), Qt::LeftButton);
    QFileDialog *dialog = testui::fileDialog(QStringLiteral("evalPdfDialog"));
    QVERIFY(dialog);
    dialog->selectFile(path("chosen"));
    // QFileDialog overrides accept as a protected member, so it is called through QDialog, where
    // it is public. The call is virtual and still runs the file dialog's own version.
    static_cast<QDialog *>(dialog)->accept(); // as the operator's 保存
    // The name was chosen without a suffix, so the file's existence also shows that .pdf was
    // added. Writing may finish after the dialog has closed, hence the retry.
    QTRY_VERIFY(QFileInfo::exists(path("chosen.pdf")));
    QVERIFY(testui::pdfText(path("chosen.pdf")).contains(QStringLiteral("变异系数:9.1%")));
}

// Opens the trend for a filtered list and then for the whole one, and compares the number of drawn
// crosses with the number of rows. It expects five rows in all, so B-01 must still be in the
// archive.
void TestArchiveWindow::trendOfTheListedRows()
{
    auto *w = new ArchiveWindow(m_db);
    w->show();
    QVERIFY(loaded(w));
    // What the filter lists, and nothing else: the chart of one mixture is the filter's business.
    for (const auto &[filter, count, title] : {std::tuple{"a-0", 3, "筛选：a-0"}, std::tuple{"", 5, "全部试件结果"}}) {
        child<QLineEdit>(w, "archiveFilter")->setText(QString::fromUtf8(filter));
        QTest::mouseClick(child<QPushButton>(w, "showTrend"), Qt::LeftButton);
        QWidget *trend = nullptr; // opens once the saved evaluations are read
        QTRY_VERIFY((trend = testui::window(QStringLiteral("trendWindow"))) != nullptr);
        QCOMPARE(child<QLabel>(trend, "trendFilter")->text(), QString::fromUtf8(title));
        const QString date = testDateText(QStringLiteral("2024-05-06"));
        // The first arg fills %1 with the count, and the second fills both places of %2. The
        // specimens share one test date, so the period starts and ends on the same day.
        QCOMPARE(child<QLabel>(trend, "trendSummary")->text(),
                 QStringLiteral("共 %1 个试件结果（%2 至 %2）").arg(count).arg(date));
        // One cross per specimen, and the legend's.
        const std::vector<ReportOp> ops = child<ChartView>(trend, "trendChart")->ops();
        // A cross is two line operations in this blue, and the legend draws one more cross. Three
        // rows give 2 × (3 + 1) = 8 lines and five rows give 12.
        QCOMPARE(std::count_if(ops.begin(), ops.end(), [](const ReportOp &op) {
                     return op.kind == ReportOp::Kind::Line && op.colour == QColor(0, 90, 220);
                 }), 2 * (count + 1));
        QVERIFY(std::any_of(ops.begin(), ops.end(), [&date](const ReportOp &op) { return op.text == date; }));
        trend->close();
        // The next round looks for trendWindow by name, so this round's window has to be gone
        // first or it could be found in place of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Draws a requirement line when the listed rows share one requirement, and none when they
// disagree. The four tests get their mixture and requirement through the store, since those are
// specimen data and are not part of the test file.
void TestArchiveWindow::trendOfOneMixtureWithItsRequirement()
{
    const QString db = path(QStringLiteral("mixtures.sqlite"));
    {
        ArchiveStore store;
        QString error;
        QVERIFY(store.open(db, &error));
        const struct { const char *specimen, *date, *mixture; double required; } tests[] = {
            {"M-1", "2025-01-10", "AC-13", 2800}, {"M-2", "2025-02-10", "AC-13", 2800},
            {"M-3", "2025-03-10", "AC-13", 2800}, {"M-4", "2025-03-12", "SMA-13", 3000}};
        for (const auto &t : tests) {
            fixture::Specimen s;
            s.specimenNumber = QString::fromUtf8(t.specimen);
            s.date = QString::fromUtf8(t.date);
            const QString file = fixture::write(path(QStringLiteral("mixtures")), s.specimenNumber + QStringLiteral(".txt"), s);
            QVERIFY2(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
        }
        const auto rows = store.specimens(&error);
        QVERIFY(rows);
        for (size_t i = 0; i < rows->size(); ++i) {
            // Rows and the table above are matched by position, so this relies on the store
            // returning the specimens in the order they were recorded, one row for each test.
            // Otherwise a mixture would land on the wrong specimen.
            SpecimenData data;
            data.mixtureType = QString::fromUtf8(tests[i].mixture);
            data.requiredDs = tests[i].required;
            QVERIFY2(store.setSpecimenData((*rows)[i].testId, data, &error), qPrintable(error));
        }
    }
    auto *w = new ArchiveWindow(db);
    w->show();
    QVERIFY(loaded(w));
    // The filter chooses the mixture; its requirement is drawn.
    QTest::keyClicks(child<QLineEdit>(w, "archiveFilter"), QStringLiteral("ac-13"));
    QCOMPARE(child<QTableView>(w, "archiveTable")->model()->rowCount(), 3);
    QTest::mouseClick(child<QPushButton>(w, "showTrend"), Qt::LeftButton);
    QWidget *trend = nullptr;
    QTRY_VERIFY((trend = testui::window(QStringLiteral("trendWindow"))) != nullptr);
    QCOMPARE(child<QLabel>(trend, "trendFilter")->text(), QStringLiteral("筛选：ac-13　混合料类型：AC-13"));
    const QString summary = child<QLabel>(trend, "trendSummary")->text();
    // The specimens keep the fixture's default DS of 900, so each of the three AC-13 ones lies
    // below 2800. SMA-13 does not contain the typed text and stays out of the count.
    QVERIFY2(summary.contains(QStringLiteral("共 3 个试件结果")) && summary.contains(QStringLiteral("要求值 ≥2800 次/mm，3 个试件低于要求值")),
             qPrintable(summary));
    std::vector<ReportOp> ops = child<ChartView>(trend, "trendChart")->ops();
    QVERIFY(std::any_of(ops.begin(), ops.end(), [](const ReportOp &op) { return op.text == QStringLiteral("要求值 ≥2800"); }));
    trend->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Both mixtures: no one requirement, and the window says why.
    child<QLineEdit>(w, "archiveFilter")->clear();
    QTest::mouseClick(child<QPushButton>(w, "showTrend"), Qt::LeftButton);
    // The pointer still holds the window closed above, so it is reset before the new one is
    // awaited.
    trend = nullptr;
    QTRY_VERIFY((trend = testui::window(QStringLiteral("trendWindow"))) != nullptr);
    QCOMPARE(child<QLabel>(trend, "trendFilter")->text(), QStringLiteral("全部试件结果"));
    QVERIFY(child<QLabel>(trend, "trendSummary")->text().contains(QStringLiteral("所列试件的要求值不同（2800、3000 次/mm），未画要求值线")));
    ops = child<ChartView>(trend, "trendChart")->ops();
    QVERIFY(std::none_of(ops.begin(), ops.end(), [](const ReportOp &op) { return op.text.startsWith(QStringLiteral("要求值 ≥")); }));
}

// Evaluates three recorded tests of which one file has since been deleted and one altered, and
// expects curves for all three, with a note naming the two that come from the archive's copy.
void TestArchiveWindow::curveOfAGoneOrChangedFileIsSaid()
{
    const QString db = path(QStringLiteral("curves.sqlite"));
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(db, &error));
    QStringList files;
    for (int i = 1; i <= 3; ++i) {
        fixture::Specimen s;
        s.specimenNumber = QStringLiteral("C-%1").arg(i);
        files << fixture::write(path(QStringLiteral("curves")), QStringLiteral("%1.txt").arg(i), s);
        QVERIFY2(store.recordTestFile(files.last(), 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    }
    store.close();
    QVERIFY(QFile::remove(files[1]));
    QFile changed(files[2]);
    QVERIFY(changed.open(QIODevice::Append));
    // Two extra bytes at the end leave the measured values as they were and still count as a
    // change, so the file is no longer taken as the one recorded.
    changed.write("\r\n");
    changed.close();

    auto *w = new ArchiveWindow(db);
    w->show();
    QVERIFY(loaded(w));
    child<QTableView>(w, "archiveTable")->selectAll();
    QTest::mouseClick(child<QPushButton>(w, "archiveEvaluate"), Qt::LeftButton);
    auto *eval = qobject_cast<EvaluationWindow *>(testui::window(QStringLiteral("EvaluationWindow")));
    QVERIFY(eval);
    QVERIFY(QTest::qWaitFor([eval] { return !eval->curvesLoading(); }, 10000));
    auto *note = child<QLabel>(eval, "evalCurvesNote");
    QVERIFY(note->isVisible());
    // The archive kept each curve when the test was recorded: it stands in, and the window says so.
    QCOMPARE(note->text(), QStringLiteral("曲线：某高速公路 T-01 C-2 通道1：试验文件已不存在，显示试验记录中保存的曲线；"
                                          "某高速公路 T-01 C-3 通道1：试验文件已改动，显示试验记录中保存的曲线"));
    const std::vector<ReportOp> ops = child<ChartView>(eval, "evaluationCurves")->ops();
    for (int i = 0; i < 3; ++i)
        QVERIFY(std::count_if(ops.begin(), ops.end(), [i](const ReportOp &op) {
                    return op.kind == ReportOp::Kind::Line && op.colour == chart::curveColour(i);
                }) > 2);
    QVERIFY(std::any_of(ops.begin(), ops.end(), [](const ReportOp &op) {
        return op.text == QStringLiteral("某高速公路 T-01 C-2 通道1");
    }));
}

// Two rows are one short of the minimum. The refusal must belong to the archive window and bear
// the program's title, and no evaluation window may open behind it.
void TestArchiveWindow::evaluationNeedsThreeSpecimens()
{
    auto *w = new ArchiveWindow(m_db);
    w->show();
    auto *table = child<QTableView>(w, "archiveTable");
    QVERIFY(loaded(w));
    clickRow(table, 0);
    clickRow(table, 1, Qt::ShiftModifier);
    QTest::mouseClick(child<QPushButton>(w, "archiveEvaluate"), Qt::LeftButton);
    QMessageBox *box = testui::findMessage(QStringLiteral("至少需要3个试件的试验结果才能评定。"));
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), w);
    QCOMPARE(box->windowTitle(), QStringLiteral("车辙")); // the program's title, as on the main window
    QVERIFY(!testui::window(QStringLiteral("EvaluationWindow")));
}

// Sets up a whole evaluation in one call: name gives both the database and the folder of test
// files, so two cases must not share it. It returns right after the click, without checking what
// came of it; the caller looks for an evaluation window, a refusal or a question. Failures abort
// through qFatal, since QVERIFY cannot be used in a function that returns a value.
ArchiveWindow *TestArchiveWindow::evaluateAll(const QString &name, const std::vector<fixture::Specimen> &specimens,
                                              const std::vector<float> &c2, std::optional<double> requirement)
{
    const QString db = path(name + QStringLiteral(".sqlite"));
    ArchiveStore store;
    QString error;
    if (!store.open(db, &error))
        qFatal("%s", qPrintable(error));
    for (size_t i = 0; i < specimens.size(); ++i) {
        fixture::Specimen s = specimens[i];
        // Numbers given by the caller are overwritten, so the specimens are S-1, S-2 and so on in
        // the order passed. Expected messages that name S-2 or S-3 mean the second or third one.
        s.specimenNumber = QStringLiteral("S-%1").arg(i + 1);
        const QString file = fixture::write(path(name), QStringLiteral("%1.txt").arg(i + 1), s);
        // A c2 list shorter than the specimens is allowed; those beyond its end get 1.0, and an
        // empty list gives 1.0 to each of them.
        if (!store.recordTestFile(file, i < c2.size() ? c2[i] : 1.0f, EntryOrigin::Save, &error))
            qFatal("%s", qPrintable(error));
    }
    if (requirement) {
        SpecimenData data;
        data.requiredDs = requirement;
        QList<qint64> tests;
        // The rows are copied to a local before the loop. Looping directly over the dereferenced
        // return value would let the temporary that owns the rows die before the first step in C++
        // standards before C++23.
        const std::vector<SpecimenRow> rows = *store.specimens(&error);
        for (const SpecimenRow &r : rows)
            tests << r.testId;
        // The field list limits the change to the requirement, so the empty members of data are
        // not meant as new values for the other specimen fields.
        if (!store.setSpecimenData(tests, data, {SpecimenField::RequiredDs}, &error))
            qFatal("%s", qPrintable(error));
    }
    store.close();
    auto *w = new ArchiveWindow(db);
    w->setReportHeader(m_header);
    w->show();
    if (!loaded(w))
        qFatal("archive not read");
    child<QTableView>(w, "archiveTable")->selectAll();
    QTest::mouseClick(child<QPushButton>(w, "archiveEvaluate"), Qt::LeftButton);
    return w;
}

// In each row the first two specimens keep the defaults of 60 ℃, 60 min and C2 = 1, and the values
// here go to the third. The named text must list both values, the common one first, so an operator
// sees what differs.
void TestArchiveWindow::differentConditionsAreRefused_data()
{
    QTest::addColumn<float>("temperature");
    QTest::addColumn<float>("minutes");
    QTest::addColumn<float>("c2");
    QTest::addColumn<QString>("named");
    QTest::newRow("60 and 70 °C") << 70.0f << 60.0f << 1.0f << QStringLiteral("试验温度（60℃、70℃）");
    QTest::newRow("60 and 45 min") << 60.0f << 45.0f << 1.0f << QStringLiteral("试验时间（60min、45min）");
    // A test under 15 minutes has a DS that is not the standard one: named, beside the working times.
    QTest::newRow("60 and 10 min") << 60.0f << 10.0f << 1.0f
                                   << QStringLiteral("试验时间（60min、10min）。\n以下试件的工作时间不足15分钟，动稳定度不是标准的"
                                                     "动稳定度，不能评定：\n某高速公路 T-01 S-3 通道1");
    QTest::newRow("C2 1.0 and 0.8") << 60.0f << 60.0f << 0.8f << QStringLiteral("C2（1、0.8）");
}

// Changes one condition of the third specimen at a time and expects the refusal to name it.
void TestArchiveWindow::differentConditionsAreRefused()
{
    QFETCH(float, temperature);
    QFETCH(float, minutes);
    QFETCH(float, c2);
    QFETCH(QString, named);
    fixture::Specimen odd;
    odd.temperature = temperature;
    odd.minutes = minutes;
    // The data tag is part of the name, which gives each data row its own database and folder.
    // Without that, the second row would add its specimens to the archive of the first.
    ArchiveWindow *w = evaluateAll(QStringLiteral("conditions-%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' ')),
                                   {fixture::Specimen{}, fixture::Specimen{}, odd}, {1.0f, 1.0f, c2});
    QMessageBox *box = testui::findMessage();
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), w);
    QVERIFY2(box->text().startsWith(QStringLiteral("所选试件的试验条件不同，不能一起评定：")), qPrintable(box->text()));
    QVERIFY2(box->text().contains(named), qPrintable(box->text()));
    QVERIFY(!testui::window(QStringLiteral("EvaluationWindow")));
}

// A test under 15 minutes has its DS marked as not standard, with the main window's words as the tooltip; an
// older version and its newer one chosen together are refused, named, before any evaluation window.
void TestArchiveWindow::versionsAndShortTestsInTheWindow()
{
    const QString db = path("versions.sqlite");
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(db, &error));
    fixture::Specimen v;
    v.specimenNumber = QStringLiteral("V-1");
    const QString file = fixture::write(path("versions"), QStringLiteral("v.txt"), fixture::consistent(v));
    QVERIFY2(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    // The path stays the same while the content changes, so recording it again makes a second
    // entry and turns the first into an older version. With the short test, that makes three rows.
    v.ds = 1050; // saved again over the same file
    fixture::write(path("versions"), QStringLiteral("v.txt"), fixture::consistent(v));
    QVERIFY2(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    fixture::Specimen shortTest;
    shortTest.specimenNumber = QStringLiteral("V-S");
    shortTest.minutes = 10;
    QVERIFY(store.recordTestFile(fixture::write(path("versions"), QStringLiteral("short.txt"), shortTest), 1.0f,
                                 EntryOrigin::Save, &error));
    store.close();

    auto *w = new ArchiveWindow(db);
    w->show();
    QVERIFY(loaded(w));
    auto *table = child<QTableView>(w, "archiveTable");
    QCOMPARE(table->model()->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        const QModelIndex ds = table->model()->index(r, ArchiveModel::ReportedDs);
        const bool isShort = table->model()->index(r, ArchiveModel::SpecimenNumber).data().toString() == QLatin1String("V-S");
        // Compares two truth values, so it fails both when the short test lacks its mark and when
        // a full-length one has it.
        QCOMPARE(ds.data().toString().endsWith(QStringLiteral("（非标准）")), isShort);
        QCOMPARE(ds.data(Qt::ToolTipRole).toString(), isShort ? shortTestNote() : QString());
    }

    table->selectAll();
    QTest::mouseClick(child<QPushButton>(w, "archiveEvaluate"), Qt::LeftButton);
    QMessageBox *box = testui::findMessage();
    QVERIFY(box);
    // One message has to carry both objections, the two versions of one file and the test that is
    // too short, so the operator learns of them together. The path and host name are put in
    // because they depend on the machine running the test.
    QVERIFY2(box->text().contains(QStringLiteral("以下试件是同一试验文件的不同版本，同一试件不能计入两次，不能一起评定：\n计算机 %1 上的文件（%2）："
                                                 "某高速公路 T-01 V-1 通道1（旧版本）、某高速公路 T-01 V-1 通道1")
                                      .arg(currentHostName(), QDir::toNativeSeparators(file))),
             qPrintable(box->text()));
    QVERIFY2(box->text().contains(QStringLiteral("不是标准的动稳定度，不能评定：\n某高速公路 T-01 V-S 通道1")), qPrintable(box->text()));
    QVERIFY(!testui::window(QStringLiteral("EvaluationWindow")));
}

// Specimens of different projects may be evaluated together, but only after a question. The case
// answers No first and expects nothing to open, then asks again and answers Yes.
void TestArchiveWindow::otherProjectsNeedConfirmation()
{
    fixture::Specimen other;
    other.project = QStringLiteral("另一工程");
    ArchiveWindow *w = evaluateAll(QStringLiteral("projects"), {fixture::Specimen{}, fixture::Specimen{}, other});
    QMessageBox *question = testui::findMessage();
    QVERIFY(question);
    QVERIFY2(question->text().contains(QStringLiteral("不同的项目（某高速公路、另一工程）")), qPrintable(question->text()));
    question->button(QMessageBox::No)->click();
    QVERIFY(!testui::window(QStringLiteral("EvaluationWindow")));

    QTest::mouseClick(child<QPushButton>(w, "archiveEvaluate"), Qt::LeftButton);
    QTRY_VERIFY((question = testui::findMessage()) != nullptr);
    question->button(QMessageBox::Yes)->click();
    QWidget *eval = testui::window(QStringLiteral("EvaluationWindow"));
    QVERIFY(eval);
    // The three specimens differ in project alone and keep the fixture's DS of 900, so the mean is
    // 900 too.
    QCOMPARE(child<QLabel>(eval, "evalVerdict")->text(), QStringLiteral("动稳定度 900 次/mm"));
}

// Here an evaluation window does open, but it shows a refusal in place of figures, because the
// stored DS of two specimens does not follow from their depths.
void TestArchiveWindow::untrustedDsIsRefusedInTheWindow()
{
    fixture::Specimen stale; // a file whose DS was not computed from its own d1 and d2
    // The depths keep their default difference of 0.7 mm, and 630/0.7 = 900, so a stored 1200
    // contradicts them. The specimen is not passed through consistent, which would make the two
    // agree.
    stale.ds = 1200;
    fixture::Specimen flat; // a legacy file: d1 = d2, yet a DS
    flat.d2 = flat.d1;
    flat.ds = 3150;
    evaluateAll(QStringLiteral("untrusted"), {fixture::Specimen{}, stale, flat});
    QWidget *eval = testui::window(QStringLiteral("EvaluationWindow"));
    QVERIFY(eval);
    QCOMPARE(child<QLabel>(eval, "evalVerdict")->text(), QStringLiteral("不能评定"));
    QCOMPARE(child<QLabel>(eval, "evalMean")->text(), QStringLiteral("—"));
    auto *reason = child<QLabel>(eval, "evalRefusal");
    QVERIFY(reason->isVisible());
    const QString text = reason->text();
    QVERIFY2(text.contains(QStringLiteral("第 2 行（试验编号 T-01，试件编号 S-2，通道 1）：文件中的动稳定度 1200 次/mm 与 630/(d2−d1) = 900 次/mm 不符")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("第 3 行")) && text.contains(QStringLiteral("没有车辙增长")), qPrintable(text));
    // The first specimen is in order, and the reasons must not name it along with the other two.
    QVERIFY(!text.contains(QStringLiteral("第 1 行")));
    QVERIFY(!child<QPushButton>(eval, "evalPrint")->isEnabled());
    QVERIFY(!child<QPushButton>(eval, "evalPdf")->isEnabled());
    QVERIFY(!child<QPushButton>(eval, "saveEvaluation")->isEnabled()); // nothing to keep of a refusal
}

// A specimen without rut growth has no finite DS, yet it may be evaluated. It enters the
// statistics as 6000, and both the window and the print must say so.
void TestArchiveWindow::censoredFiguresSaySo()
{
    fixture::Specimen a, b, flat;
    a.ds = 5800;
    b.ds = 5900;
    flat.d2 = flat.d1; // no rut growth: stored as 0
    flat.ds = 0;
    evaluateAll(QStringLiteral("censored"), {fixture::consistent(a), fixture::consistent(b), flat});
    QWidget *eval = testui::window(QStringLiteral("EvaluationWindow"));
    QVERIFY(eval);
    auto *table = child<QTableWidget>(eval, "evalTable");
    QCOMPARE(table->item(2, 5)->text(), QStringLiteral("无车辙增长"));
    // The flat specimen counts as 6000, so the mean is (5800 + 5900 + 6000)/3 = 5900. Taking its
    // stored 0 at face value would give 3900.
    QCOMPARE(child<QLabel>(eval, "evalMean")->text(), QStringLiteral("5900.0"));
    auto *note = child<QLabel>(eval, "evalCensored");
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("平均值、标准差和变异系数中，1 个无车辙增长的试件按6000计"));

    QVERIFY(QTest::qWaitFor([eval] { return child<QPushButton>(eval, "evalPrint")->isEnabled(); }, 10000));
    const QString printed = path("censored.pdf");
    qputenv("RUTLAB_PRINT_PDF", printed.toLocal8Bit());
    QTest::mouseClick(child<QPushButton>(eval, "evalPrint"), Qt::LeftButton);
    QVERIFY(!testui::findMessage());
    const QString text = testui::pdfText(printed);
    QVERIFY2(text.contains(QStringLiteral("（平均值、标准差和变异系数中，1 个无车辙增长的试件按6000计）")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("无车辙增长")));
    QVERIFY(!text.contains(QStringLiteral(">6000")));
}

namespace {

// The reason typed into the removal question <name>Dialog, then 删除.
void removeWithReason(const QString &name, const QString &reason)
{
    QWidget *question = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (question = testui::window(name + QStringLiteral("Dialog"))) != nullptr; }, 5000));
    auto *text = question->findChild<QLineEdit *>(name + QStringLiteral("Reason"));
    QPushButton *remove = question->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(!remove->isEnabled());
    text->insert(reason); // as an input method commits it
    QVERIFY(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
}

// Takes the texts of a row from left to right. Each cell must have an item set, since the pointer
// returned by item is used unchecked.
QStringList rowTexts(QTableWidget *table, int row)
{
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out << table->item(row, c)->text();
    return out;
}

} // namespace

// 保存评定 keeps the evaluation under a number; 已存评定… lists it, and its reprint is the page printed when it
// was saved even after a C2 correction of one of its specimens. Its specimens cannot be removed until the
// evaluation is, with a reason.
void TestArchiveWindow::savedEvaluationReprintsTheSamePage()
{
    std::vector<fixture::Specimen> specimens(3);
    for (int i = 0; i < 3; ++i) {
        // Stabilities of 1000, 1100 and 1200 in order of specimen number, so the mean is 1100 with
        // the depths computed to match.
        specimens[size_t(i)].ds = float(1000 + 100 * i);
        specimens[size_t(i)] = fixture::consistent(specimens[size_t(i)]);
    }
    // These two variables stand in for the PC and the login that the archive writes into its
    // records. They show up later as wang@lab-pc-3 in the history and in the list of evaluations.
    qputenv("RUTLAB_HOST_NAME", "lab-pc-3");
    qputenv("RUTLAB_OS_USER", "wang");
    ArchiveWindow *w = evaluateAll(QStringLiteral("saved"), specimens);
    auto *eval = static_cast<EvaluationWindow *>(testui::window(QStringLiteral("EvaluationWindow")));
    QVERIFY(eval);
    QVERIFY(QTest::qWaitFor([eval] { return !eval->curvesLoading(); }, 10000)); // printing waits for the chart
    const QString printed = path("saved-before.pdf");
    qputenv("RUTLAB_PRINT_PDF", printed.toLocal8Bit());
    QTest::mouseClick(child<QPushButton>(eval, "evalPrint"), Qt::LeftButton);
    qunsetenv("RUTLAB_PRINT_PDF");
    // Kept from before saving: this print must have no evaluation number, while the one made after
    // saving must have it.
    const QString before = testui::pdfText(printed);
    QVERIFY2(before.contains(QStringLiteral("平均值:1100.0 次/mm")), qPrintable(before));

    auto *save = child<QPushButton>(eval, "saveEvaluation");
    QCOMPARE(save->text(), QStringLiteral("保存评定"));
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    auto *number = child<QLabel>(eval, "evalSavedNumber");
    QTRY_VERIFY2(number->text().contains(QStringLiteral("PJ-")), qPrintable(number->text()));
    QVERIFY(!testui::findMessage());
    // Takes what follows the last full-width colon, so 已保存，评定编号：PJ-… leaves just the number. The
    // rest of the case looks for that number in prints, history, list and messages.
    const QString saved = number->text().section(QStringLiteral("："), -1);
    QVERIFY2(number->text().startsWith(QStringLiteral("已保存，评定编号：PJ-")), qPrintable(number->text()));
    QVERIFY(!save->isEnabled()); // one evaluation, one record
    // Printed once saved, the report carries the evaluation's number; its reprint is that page.
    const QString printedSaved = path("saved-numbered.pdf");
    qputenv("RUTLAB_PRINT_PDF", printedSaved.toLocal8Bit());
    QTest::mouseClick(child<QPushButton>(eval, "evalPrint"), Qt::LeftButton);
    qunsetenv("RUTLAB_PRINT_PDF");
    const QString numbered = testui::pdfText(printedSaved);
    QVERIFY2(numbered.contains(QStringLiteral("评定编号:") + saved) && !before.contains(QStringLiteral("评定编号")), qPrintable(numbered));
    // Each test's validity as recorded; a reprint reads it from the entries, which keep it unchanged.
    QVERIFY2(QString(numbered).remove(QLatin1Char(' ')).contains(QStringLiteral("试验有效性:1有效、2有效、3有效、均未核对")),
             qPrintable(numbered));
    qunsetenv("RUTLAB_HOST_NAME");
    qunsetenv("RUTLAB_OS_USER");
    eval->close();

    // Another PC corrects the C2 of the first specimen afterwards.
    const QString db = path("saved.sqlite");
    {
        ArchiveStore store;
        QString error;
        QVERIFY(store.open(db, &error));
        // Changes an input of the evaluation after it was saved. If the reprint worked from the
        // entries' present C2, its figures would change and the comparison with the earlier page
        // further down would fail.
        QVERIFY(store.correctC2({w->model()->rowAt(0).testId}, 0.8f, QStringLiteral("试件系数录错"), &error));
    }
    w->reload();
    QVERIFY(loaded(w));

    // The entry's history notes the evaluation it went into.
    clickRow(child<QTableView>(w, "archiveTable"), 2);
    QTest::mouseClick(child<QPushButton>(w, "entryHistory"), Qt::LeftButton);
    QWidget *history = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (history = testui::window(QStringLiteral("entryHistoryDialog"))) != nullptr; }, 5000));
    const QStringList logged = testui::texts(child<QListWidget>(history, "entryHistoryList"));
    QCOMPARE(logged.size(), 2); // its recording, then the evaluation
    QVERIFY2(logged[1].contains(QStringLiteral("wang@lab-pc-3  保存评定：") + saved), qPrintable(logged[1]));
    history->close();

    QTest::mouseClick(child<QPushButton>(w, "showEvaluations"), Qt::LeftButton);
    QWidget *dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (dialog = testui::window(QStringLiteral("evaluationsDialog"))) != nullptr; }, 5000));
    auto *list = child<QTableWidget>(dialog, "evaluationsList");
    QTRY_COMPARE(list->rowCount(), 1);
    const QStringList cells = rowTexts(list, 0);
    QCOMPARE(cells[0], saved);
    QVERIFY2(cells[2].contains(QStringLiteral("T-01 S-1 通道1")), qPrintable(cells[2]));
    // Compares the cells from the fourth on: mean, verdict, requirement, who saved it, and state.
    // The dash stands for the requirement, since none was set for these specimens.
    QCOMPARE(cells.mid(3), (QStringList{QStringLiteral("1100.0"), QStringLiteral("动稳定度 1100 次/mm"),
                                        QStringLiteral("—"), QStringLiteral("wang@lab-pc-3"), QStringLiteral("待复核")}));

    QTest::mouseClick(child<QPushButton>(dialog, "reprintEvaluation"), Qt::LeftButton);
    QFileDialog *file = testui::fileDialog(QStringLiteral("evaluationReprintDialog"));
    QVERIFY(file);
    file->selectFile(path("saved-after"));
    static_cast<QDialog *>(file)->accept(); // as the operator's 保存
    QTRY_VERIFY(QFileInfo::exists(path("saved-after.pdf")));
    // The whole text of the page is compared with the print made once the evaluation had its
    // number, so any figure recomputed from the corrected C2 would show.
    QCOMPARE(testui::pdfText(path("saved-after.pdf")), numbered);

    // 趋势… marks the saved evaluation's mean beside the listed rows.
    QTest::mouseClick(child<QPushButton>(w, "showTrend"), Qt::LeftButton);
    TrendWindow *trendWindow = nullptr;
    QTRY_VERIFY((trendWindow = qobject_cast<TrendWindow *>(testui::window(QStringLiteral("trendWindow")))) != nullptr);
    QCOMPARE(trendWindow->data().means.size(), size_t(1));
    QCOMPARE(trendWindow->data().means[0].mean, 1100.0);
    trendWindow->close();

    // A specimen of it cannot be removed: the message names the evaluation.
    dialog->close();
    clickRow(child<QTableView>(w, "archiveTable"), 1);
    QTest::mouseClick(child<QPushButton>(w, "archiveRemove"), Qt::LeftButton);
    removeWithReason(QStringLiteral("archiveRemove"), QStringLiteral("重复"));
    QMessageBox *refused = nullptr;
    // Typing a reason is not enough: the refusal comes after the question is confirmed, when the
    // store is asked to remove the entry. The row count checked below shows that nothing was
    // removed.
    QTRY_VERIFY((refused = testui::findMessage()) != nullptr);
    QVERIFY2(refused->text().contains(saved) && refused->text().contains(QStringLiteral("请先删除这些评定")),
             qPrintable(refused->text()));
    testui::closeMessages();
    QVERIFY(loaded(w));
    QCOMPARE(child<QTableView>(w, "archiveTable")->model()->rowCount(), 3);

    // Removed with a reason, the evaluation leaves the list and its specimens may go.
    QTest::mouseClick(child<QPushButton>(w, "showEvaluations"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return (dialog = testui::window(QStringLiteral("evaluationsDialog"))) != nullptr; }, 5000));
    list = child<QTableWidget>(dialog, "evaluationsList");
    QTRY_COMPARE(list->rowCount(), 1);
    QTest::mouseClick(child<QPushButton>(dialog, "removeEvaluation"), Qt::LeftButton);
    removeWithReason(QStringLiteral("evaluationRemove"), QStringLiteral("评定有误"));
    QTRY_COMPARE(list->rowCount(), 0);
    QVERIFY(!child<QPushButton>(dialog, "reprintEvaluation")->isEnabled());
    dialog->close();
    clickRow(child<QTableView>(w, "archiveTable"), 1);
    QTest::mouseClick(child<QPushButton>(w, "archiveRemove"), Qt::LeftButton);
    removeWithReason(QStringLiteral("archiveRemove"), QStringLiteral("重复"));
    // The same removal that was refused above goes through once the evaluation is gone, which
    // shows that the evaluation was what held the specimens.
    QTRY_COMPARE(child<QTableView>(w, "archiveTable")->model()->rowCount(), 2);
    QVERIFY(!testui::findMessage());
}

// 已存评定… as three people at their PCs: wang saved two evaluations; li reviews the first (wang may not),
// zhao approves it (li may not), and li returns the second with a reason. Each click shows the new state and
// leaves only the steps it allows; the approved one's reprint no longer says 未批准.
void TestArchiveWindow::reviewApproveAndReturnInTheList()
{
    const QString db = path("review.sqlite");
    qputenv("RUTLAB_HOST_NAME", "lab-pc-3");
    qputenv("RUTLAB_OS_USER", "wang");
    {
        ArchiveStore store;
        QString error;
        QVERIFY(store.open(db, &error));
        for (int i = 0; i < 3; ++i) {
            fixture::Specimen s;
            s.specimenNumber = QStringLiteral("S-%1").arg(i + 1);
            s.ds = float(1000 + 100 * i);
            QVERIFY(store.recordTestFile(fixture::write(path("review"), QStringLiteral("%1.txt").arg(i), fixture::consistent(s)), 1.0f,
                                         EntryOrigin::Save, &error));
        }
        const std::vector<SpecimenRow> rows = *store.specimens(&error);
        // The same rows are saved twice, which gives two evaluations with equal figures. Which of
        // them the list puts first makes no difference to the steps below.
        for (int i = 0; i < 2; ++i)
            QVERIFY2(store.saveEvaluation(rows, {}, QStringLiteral("2026-12-15"), std::nullopt, &error), qPrintable(error));
    }
    auto *w = new ArchiveWindow(db);
    // The case closes this window itself at the end, and this attribute makes closing delete it
    // too.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QVERIFY(loaded(w));
    QTest::mouseClick(child<QPushButton>(w, "showEvaluations"), Qt::LeftButton);
    QWidget *dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (dialog = testui::window(QStringLiteral("evaluationsDialog"))) != nullptr; }, 5000));
    auto *list = child<QTableWidget>(dialog, "evaluationsList");
    QTRY_COMPARE(list->rowCount(), 2);
    auto *review = child<QPushButton>(dialog, "reviewEvaluation");
    auto *approve = child<QPushButton>(dialog, "approveEvaluation");
    auto *giveBack = child<QPushButton>(dialog, "returnEvaluation");
    auto *remove = child<QPushButton>(dialog, "removeEvaluation");
    // The state is read from the last column, and the header check on the next line fails if a
    // column is ever added after it.
    const int state = list->columnCount() - 1;
    QCOMPARE(list->horizontalHeaderItem(state)->text(), QStringLiteral("状态"));
    // The four values stand for review, approve, return and remove, in that order, in each of the
    // comparisons below.
    auto enabled = [&] {
        return QList<bool>{review->isEnabled(), approve->isEnabled(), giveBack->isEnabled(), remove->isEnabled()};
    };
    auto refusedWith = [](const QString &why) {
        QMessageBox *box = nullptr;
        const bool shown = QTest::qWaitFor([&] { return (box = testui::findMessage()) != nullptr; }, 5000);
        const QString text = shown ? box->text() : QString();
        testui::closeMessages();
        return text.contains(why) ? QString() : text;
    };
    list->selectRow(0);
    QCOMPARE(list->item(0, state)->text(), QStringLiteral("待复核"));
    // A newly saved evaluation can be reviewed, returned or removed, but approval stays closed
    // until a review is recorded.
    QCOMPARE(enabled(), (QList<bool>{true, false, true, true}));

    QTest::mouseClick(review, Qt::LeftButton); // by wang, who saved it
    QCOMPARE(refusedWith(QStringLiteral("复核人不能是保存评定的人")), QString());
    QCOMPARE(list->item(0, state)->text(), QStringLiteral("待复核"));
    // The user is switched by environment variable while the window stays open. The next click is
    // accepted where the last one was refused, so the name has to be read at each step and not
    // kept from when the window opened.
    qputenv("RUTLAB_OS_USER", "li");
    list->selectRow(0);
    QTest::mouseClick(review, Qt::LeftButton);
    QTRY_COMPARE(list->item(0, state)->text(), QStringLiteral("已复核"));
    list->selectRow(0);
    // After the review the first two values swap: reviewing is done and approving is open.
    // Returning and removing are still possible until it is approved.
    QCOMPARE(enabled(), (QList<bool>{false, true, true, true}));
    QTest::mouseClick(approve, Qt::LeftButton); // by li, who reviewed it
    QCOMPARE(refusedWith(QStringLiteral("批准人不能是复核人")), QString());
    qputenv("RUTLAB_OS_USER", "zhao");
    list->selectRow(0);
    QTest::mouseClick(approve, Qt::LeftButton);
    QTRY_COMPARE(list->item(0, state)->text(), QStringLiteral("已批准"));
    QVERIFY2(list->item(0, state)->toolTip().contains(QStringLiteral("批准:zhao@lab-pc-3")), qPrintable(list->item(0, state)->toolTip()));
    list->selectRow(0);
    QCOMPARE(enabled(), (QList<bool>{false, false, false, false})); // an approved one is kept as it is

    QTest::mouseClick(child<QPushButton>(dialog, "reprintEvaluation"), Qt::LeftButton);
    QFileDialog *file = testui::fileDialog(QStringLiteral("evaluationReprintDialog"));
    QVERIFY(file);
    file->selectFile(path("review-approved"));
    static_cast<QDialog *>(file)->accept();
    QTRY_VERIFY(QFileInfo::exists(path("review-approved.pdf")));
    const QString printed = testui::pdfText(path("review-approved.pdf"));
    // The reprint must show the sign-off as it now stands, with the reviewer's name, although the
    // evaluation was saved before either step took place.
    QVERIFY2(printed.contains(QStringLiteral("评定状态:已批准")) && printed.contains(QStringLiteral("复核:li@lab-pc-3"))
                 && !printed.contains(QStringLiteral("未批准")),
             qPrintable(printed));

    // The second one returned by li, with a reason; it goes no further.
    qputenv("RUTLAB_OS_USER", "li");
    list->selectRow(1);
    QTest::mouseClick(giveBack, Qt::LeftButton);
    QWidget *question = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (question = testui::window(QStringLiteral("evaluationReturnDialog"))) != nullptr; }, 5000));
    // The standard Ok button is fetched by role; its caption is 退回, and it stays disabled until a
    // reason is entered.
    QPushButton *ok = question->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QCOMPARE(ok->text(), QStringLiteral("退回"));
    QVERIFY(!ok->isEnabled());
    question->findChild<QLineEdit *>(QStringLiteral("evaluationReturnReason"))->insert(QStringLiteral("试件编号有误"));
    QTest::mouseClick(ok, Qt::LeftButton);
    QTRY_COMPARE(list->item(1, state)->text(), QStringLiteral("已退回"));
    list->selectRow(1);
    // A returned evaluation can only be removed; it cannot be reviewed, approved or returned
    // again.
    QCOMPARE(enabled(), (QList<bool>{false, false, false, true}));
    QVERIFY(!testui::findMessage());
    qunsetenv("RUTLAB_HOST_NAME");
    qunsetenv("RUTLAB_OS_USER");
    dialog->close();

    // The trend marks the approved one's mean, not the returned one's: that is no result.
    QTest::mouseClick(child<QPushButton>(w, "showTrend"), Qt::LeftButton);
    TrendWindow *trendWindow = nullptr;
    QTRY_VERIFY((trendWindow = qobject_cast<TrendWindow *>(testui::window(QStringLiteral("trendWindow")))) != nullptr);
    // Both evaluations have the same mean, so the number of marks is what tells them apart: one,
    // although two are saved.
    QCOMPARE(trendWindow->data().means.size(), size_t(1));
    trendWindow->close();
    w->close();
}

// A specimen corrected by another PC after the window read it: the evaluation shown is no longer what the
// archive holds, so it is not saved, and the operator is told to evaluate again.
void TestArchiveWindow::savingRefusesWhatChangedMeanwhile()
{
    std::vector<fixture::Specimen> specimens(3);
    for (int i = 0; i < 3; ++i) {
        specimens[size_t(i)].ds = float(1000 + 100 * i);
        specimens[size_t(i)] = fixture::consistent(specimens[size_t(i)]);
    }
    ArchiveWindow *w = evaluateAll(QStringLiteral("changed"), specimens);
    QWidget *eval = testui::window(QStringLiteral("EvaluationWindow"));
    QVERIFY(eval);
    {
        ArchiveStore store;
        QString error;
        QVERIFY(store.open(path("changed.sqlite"), &error));
        // The evaluation window already shows figures worked out with C2 = 1 for this specimen. A
        // second store on the same file plays the other PC, and it is closed at the end of the
        // block before the save is tried.
        QVERIFY(store.correctC2({w->model()->rowAt(1).testId}, 0.8f, QStringLiteral("试件系数录错"), &error));
    }
    auto *save = child<QPushButton>(eval, "saveEvaluation");
    // Saved with the tests' own header, so only once their files are read.
    QVERIFY(QTest::qWaitFor([save] { return save->isEnabled(); }, 10000));
    QTest::mouseClick(save, Qt::LeftButton);
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = testui::findMessage()) != nullptr);
    QVERIFY2(box->text().contains(QStringLiteral("已更改")) && box->text().contains(QStringLiteral("请重新评定")),
             qPrintable(box->text()));
    QVERIFY(child<QLabel>(eval, "evalSavedNumber")->text().isEmpty());
    // The button stays enabled and no number is shown, so the window does not pretend the
    // evaluation was kept. The archive is then opened again to see that none was stored.
    QVERIFY(save->isEnabled());
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(path("changed.sqlite"), &error));
    QCOMPARE(store.evaluations(&error)->size(), size_t(0));
}

void TestArchiveWindow::longTextsElidedAndWholeOnDemand()
{
    // A damaged or strange file with a 1 MB header cell: the table lays out the start of it, the tooltip
    // gives it (up to a size a tooltip can show, with its length), the model keeps it whole.
    fixture::Specimen huge;
    huge.project = QString(1000000, QLatin1Char('X'));
    // 301 characters: more than a cell shows but few enough for a tooltip to give whole, in
    // contrast to the million of the project name.
    huge.testNumber = QStringLiteral("长") + QString(300, QChar(0x7F16));
    const QString db = path("long.sqlite");
    {
        ArchiveStore store;
        QString error;
        QVERIFY(store.open(db, &error));
        QVERIFY2(store.recordTestFile(fixture::write(path("long"), QStringLiteral("x.txt"), huge), 1.0f, EntryOrigin::Save,
                                      &error),
                 qPrintable(error));
    }
    auto *w = new ArchiveWindow(db);
    w->show();
    QVERIFY(loaded(w));
    QAbstractItemModel *model = child<QTableView>(w, "archiveTable")->model();
    const QModelIndex project = model->index(0, ArchiveModel::Project);
    const QString shown = project.data().toString();
    QCOMPARE(shown, QString(ArchiveModel::kCellChars, QLatin1Char('X')) + QStringLiteral("…"));
    const QString tip = project.data(Qt::ToolTipRole).toString();
    QVERIFY(tip.startsWith(QString(ArchiveModel::kToolTipChars, QLatin1Char('X')) + QStringLiteral("…")));
    // Only the end of the tooltip goes into the failure text, which keeps the log readable when
    // the strings are this long.
    QVERIFY2(tip.endsWith(QStringLiteral("（共 1000000 个字符）")), qPrintable(tip.right(40)));
    QCOMPARE(project.data(ArchiveModel::WholeTextRole).toString(), huge.project);
    // A text a little too long for a cell comes whole in its tooltip; a short one needs none.
    const QModelIndex test = model->index(0, ArchiveModel::TestNumber);
    // The displayed text is cut to kCellChars characters plus one for the ellipsis.
    QCOMPARE(test.data().toString().size(), ArchiveModel::kCellChars + 1);
    QCOMPARE(test.data(Qt::ToolTipRole).toString(), huge.testNumber);
    QVERIFY(model->index(0, ArchiveModel::SpecimenNumber).data(Qt::ToolTipRole).isNull());
    QCOMPARE(model->index(0, ArchiveModel::Channel).data().toInt(), 1);
}

// Works through the actions on one entry of the shared archive: open, export, correct C2, read the
// history, remove, and import again. The effects on B-01 stay in the archive afterwards.
void TestArchiveWindow::openExportRemoveImport()
{
    auto *w = new ArchiveWindow(m_db);
    w->show();
    auto *table = child<QTableView>(w, "archiveTable");
    // Connected before the button is pressed, because a spy records only what is emitted after it
    // was created. The window merely asks for the file to be opened, so the signal is the thing to
    // check.
    QSignalSpy opened(w, &ArchiveWindow::openRequested);
    QVERIFY(loaded(w));

    child<QLineEdit>(w, "archiveFilter")->insert(QStringLiteral("另一")); // as an input method commits it
    QCOMPARE(table->model()->rowCount(), 2); // both channels of B-01
    clickRow(table, 0);
    QTest::mouseClick(child<QPushButton>(w, "archiveOpen"), Qt::LeftButton);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.front().front().toString(), QFileInfo(path("tests/b.txt")).absoluteFilePath());

    QTest::mouseClick(child<QPushButton>(w, "archiveExport"), Qt::LeftButton);
    QFileDialog *dialog = testui::fileDialog(QStringLiteral("archiveExportDialog"));
    QVERIFY(dialog);
    dialog->selectFile(path("listed.csv"));
    static_cast<QDialog *>(dialog)->accept(); // as the operator's 保存
    QTRY_VERIFY(QFileInfo::exists(path("listed.csv")));
    const QByteArray csv = fixture::readAll(path("listed.csv"));
    // These three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding; without it the Chinese text could be read in the PC's local code page.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(csv.count("\r\n"), 3); // the header and the two listed rows
    QVERIFY(csv.contains(",3000,") && csv.contains(",3100,"));
    testui::closeMessages();

    // A correction of C2 asks for its reason as a removal does, takes none that is empty, and shows in the
    // entry's history with who made it and why.
    qputenv("RUTLAB_OS_USER", "wang");
    clickRow(table, 1);
    QTest::mouseClick(child<QPushButton>(w, "archiveCorrectC2"), Qt::LeftButton);
    QWidget *correction = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (correction = testui::window(QStringLiteral("archiveCorrectC2Dialog"))) != nullptr; }, 5000));
    auto *c2Reason = correction->findChild<QLineEdit *>(QStringLiteral("c2Reason"));
    QVERIFY(c2Reason);
    QPushButton *correct = correction->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    testui::clickOption(correction->findChild<QRadioButton *>(QStringLiteral("c2EightTenths")));
    QVERIFY(!correct->isEnabled());
    // Blanks alone do not count as a reason, so the button must stay disabled after they are
    // typed.
    QTest::keyClicks(c2Reason, QStringLiteral("   "));
    QVERIFY(!correct->isEnabled());
    QTest::mouseClick(correct, Qt::LeftButton); // disabled: nothing happens
    QVERIFY(correction->isVisible());
    QCOMPARE(w->model()->rowAt(1).c2, 1.0);
    c2Reason->clear();
    c2Reason->insert(QStringLiteral("现场芯样")); // as an input method commits it
    QVERIFY(correct->isEnabled());
    QTest::mouseClick(correct, Qt::LeftButton);
    // The C2 was set as a float, and 0.8f widened to double is about 0.8000000119. QCOMPARE allows
    // doubles a far smaller difference than that, so a plain 0.8 would not match.
    QTRY_COMPARE(w->model()->rowAt(1).c2, double(0.8f)); // corrected and read again
    QVERIFY(loaded(w));
    clickRow(table, 1);
    QTest::mouseClick(child<QPushButton>(w, "entryHistory"), Qt::LeftButton);
    QWidget *history = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (history = testui::window(QStringLiteral("entryHistoryDialog"))) != nullptr; }, 5000));
    auto *lines = history->findChild<QListWidget *>(QStringLiteral("entryHistoryList"));
    QCOMPARE(lines->count(), 2);
    QVERIFY2(lines->item(0)->text().contains(QStringLiteral("记入试验记录（")), qPrintable(lines->item(0)->text()));
    QVERIFY2(lines->item(1)->text().contains(QStringLiteral("wang@"))
                 && lines->item(1)->text().endsWith(QStringLiteral("更正C2：1 → 0.8  原因：现场芯样")),
             qPrintable(lines->item(1)->text()));
    QVERIFY(history->findChild<QLabel *>(QStringLiteral("entryHistoryTitle"))->text().contains(QStringLiteral("T-77")));
    history->close();
    qunsetenv("RUTLAB_OS_USER");

    // Removal asks for a reason and takes none that is empty; the test file stays.
    clickRow(table, 1);
    QTest::mouseClick(child<QPushButton>(w, "archiveRemove"), Qt::LeftButton);
    QWidget *question = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (question = testui::window(QStringLiteral("archiveRemoveDialog"))) != nullptr; }, 5000));
    QVERIFY(question->findChild<QLabel *>(QStringLiteral("archiveRemoveQuestion"))->text().contains(QStringLiteral("试验文件本身不会被删除")));
    auto *reason = question->findChild<QLineEdit *>(QStringLiteral("archiveRemoveReason"));
    QPushButton *remove = question->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(!remove->isEnabled());
    QTest::keyClicks(reason, QStringLiteral("   "));
    QVERIFY(!remove->isEnabled());
    reason->clear();
    reason->insert(QStringLiteral("试件编号录错")); // as an input method commits it
    QVERIFY(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    // The filter still lists just B-01. One row was chosen, but removal works on the test, so the
    // rows of both channels go and the list is empty.
    QTRY_COMPARE(table->model()->rowCount(), 0);
    QVERIFY(loaded(w));
    child<QLineEdit>(w, "archiveFilter")->clear();
    QCOMPARE(table->model()->rowCount(), 3);
    QVERIFY(QFileInfo::exists(path("tests/b.txt")));
    {
        ArchiveStore store;
        QString error;
        QVERIFY(store.open(m_db, &error));
        QCOMPARE(store.entryCount(&error), 3);
    }

    // Importing the folder again leaves the removed test hidden (counted as known) and adds nothing.
    w->setImportC2(0.8f);
    QDir().mkpath(path("broken"));
    QFile cut(path("broken/cut.txt"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // Cutting 40 bytes off the end of a valid file gives one that starts correctly and is
    // incomplete, so the import gets past the first lines before it refuses the file.
    cut.write(fixture::bytes(fixture::Specimen{}).chopped(40));
    cut.close();
    QFile nul(path("broken/nul.txt")); // a NUL in the text its reason quotes
    QVERIFY(nul.open(QIODevice::WriteOnly));
    // The length 5 is passed because the literal contains a NUL, at which the plain constructor
    // would stop after the 1. The five bytes are 1, NUL, x, CR and LF; mid(3) drops the original
    // first line, a one-digit flag with its line end.
    nul.write(QByteArray("1\0x\r\n", 5) + fixture::bytes(fixture::Specimen{}).mid(3));
    nul.close();
    const ImportResult result = w->importFolders({path("tests"), path("broken")});
    QCOMPARE(result.added, 0);
    // Three entries still listed and the removed B-01 make four known files. The two broken ones
    // are counted neither as added nor as known.
    QCOMPARE(result.known, 4);
    QMessageBox *summary = testui::findMessage(importSummary(result));
    QVERIFY(summary);
    // The file not taken is named with its reason in the box's details.
    QVERIFY2(summary->text().contains(QStringLiteral("2 个试验文件无法导入")), qPrintable(summary->text()));
    const QStringList details = summary->detailedText().split(QLatin1Char('\n'));
    QCOMPARE(details.size(), 2);
    // Only the start of this reason is given, so the line is searched for by its beginning. The
    // other reason is compared whole below, including the NUL made visible as \x00.
    QVERIFY2(details.filter(QDir::toNativeSeparators(cut.fileName()) + QStringLiteral("：文件不完整")).size() == 1,
             qPrintable(summary->detailedText()));
    QVERIFY2(details.contains(QDir::toNativeSeparators(nul.fileName())
                              + QStringLiteral("：第 1 行应为通道 2 标志（0 或 1），却是“1\\x00x”，不是试验数据文件。")),
             qPrintable(summary->detailedText()));
    QVERIFY(loaded(w));
    QCOMPARE(table->model()->rowCount(), 3);
    QTest::keyClicks(child<QLineEdit>(w, "archiveFilter"), QStringLiteral("T-77"));
    // B-01's file was in the imported folder, and yet searching for its test number finds nothing:
    // a removed entry does not come back through an import.
    QCOMPARE(table->model()->rowCount(), 0);
}

// 导出Excel… writes the listed rows, 导出试验数据Excel… the chosen test's samples from its file (refused for
// several tests, and for a file overwritten since), and the evaluation window its table and figures.
void TestArchiveWindow::excelExports()
{
    if (!xlsx::isAvailable())
        QSKIP("built without libxlsxwriter");
    auto *w = new ArchiveWindow(m_db);
    w->show();
    auto *table = child<QTableView>(w, "archiveTable");
    QVERIFY(loaded(w));
    QTest::keyClicks(child<QLineEdit>(w, "archiveFilter"), QStringLiteral("a-0"));
    QCOMPARE(table->model()->rowCount(), 3);

    QTest::mouseClick(child<QPushButton>(w, "exportXlsx"), Qt::LeftButton);
    QFileDialog *dialog = testui::fileDialog(QStringLiteral("exportXlsxDialog"));
    QVERIFY(dialog);
    dialog->selectFile(path("listed"));
    static_cast<QDialog *>(dialog)->accept(); // as the operator's 保存
    const QString listed = path("listed.xlsx");
    QTRY_VERIFY(testui::findMessage(QStringLiteral("已导出 3 个试件结果到 %1").arg(QDir::toNativeSeparators(listed))));
    testui::closeMessages();
    std::vector<xlsxread::Sheet> sheets = xlsxread::read(listed);
    QCOMPARE(sheets.size(), size_t(1));
    QCOMPARE(sheets[0].rowCount(), 4); // the header and the three listed rows
    QCOMPARE(sheets[0].frozenRows, 1);
    QStringList specimens;
    // Sheet rows count from 1 and row 1 holds the titles, so the three specimens are in rows 2 to
    // 4. The cell types are checked as well, since numbers or dates written as text could not be
    // calculated with in Excel.
    for (int r = 2; r <= 4; ++r) {
        specimens << sheets[0].cell(QStringLiteral("E%1").arg(r)).text();
        QCOMPARE(sheets[0].cell(QStringLiteral("K%1").arg(r)).type, QStringLiteral("number"));
        QCOMPARE(sheets[0].cell(QStringLiteral("B%1").arg(r)).type, QStringLiteral("date"));
    }
    specimens.sort();
    QCOMPARE(specimens, (QStringList{"A-01", "A-02", "A-03"}));

    // Several tests chosen: which samples is not clear.
    clickRow(table, 0);
    clickRow(table, 1, Qt::ShiftModifier);
    QTest::mouseClick(child<QPushButton>(w, "exportSamplesXlsx"), Qt::LeftButton);
    QVERIFY(testui::findMessage(QStringLiteral("请选择一个要导出试验数据的试验。")));
    testui::closeMessages();

    clickRow(table, 0);
    // A copy of the row, taken while it is the one chosen. Its path and specimen number are used
    // to overwrite the file, and later to put it back.
    const SpecimenRow chosen = w->model()->rowAt(0);
    QTest::mouseClick(child<QPushButton>(w, "exportSamplesXlsx"), Qt::LeftButton);
    dialog = testui::fileDialog(QStringLiteral("exportSamplesXlsxDialog"));
    QVERIFY(dialog);
    dialog->selectFile(path("samples"));
    static_cast<QDialog *>(dialog)->accept();
    QTRY_VERIFY(testui::findMessage(QStringLiteral("已导出试验数据到 %1").arg(QDir::toNativeSeparators(path("samples.xlsx")))));
    testui::closeMessages();
    sheets = xlsxread::read(path("samples.xlsx"));
    QCOMPARE(sheets.size(), size_t(1));
    QCOMPARE(sheets[0].name, QStringLiteral("试验数据"));
    // The frozen rows end with the column titles, so this is the sheet row of the titles, and the
    // first sample is in the next one.
    const int titles = sheets[0].frozenRows;
    QCOMPARE(sheets[0].cell(QStringLiteral("B%1").arg(titles)).text(), QStringLiteral("时间(s)"));
    // The fixture's 12 sample rows right below the titles, and nothing after them.
    QCOMPARE(sheets[0].cell(QStringLiteral("A%1").arg(titles + 12)).number(), 11.0);
    QVERIFY(sheets[0].cell(QStringLiteral("A%1").arg(titles + 13)).type.isEmpty());
    QCOMPARE(sheets[0].cell(QStringLiteral("C%1").arg(titles + 12)).number(), 2.45); // the last rut depth
    QVERIFY(sheets[0].cell(QStringLiteral("B1")).text().startsWith(chosen.project));

    // The file overwritten with another test since it was recorded: its samples are not this entry's.
    const QByteArray original = fixture::readAll(chosen.path);
    fixture::Specimen other;
    // The replacement keeps the path and specimen number and differs in its measured depth, so the
    // refusal has to come from the content of the file.
    other.specimenNumber = chosen.specimenNumber;
    other.d2 = 3.0f;
    QVERIFY(QFile::remove(chosen.path));
    fixture::write(QFileInfo(chosen.path).path(), QFileInfo(chosen.path).fileName(), other);
    // The export from the first round is deleted, otherwise the check that no file was written
    // could not tell an old one from a new one.
    QFile::remove(path("samples.xlsx"));
    QTest::mouseClick(child<QPushButton>(w, "exportSamplesXlsx"), Qt::LeftButton);
    dialog = testui::fileDialog(QStringLiteral("exportSamplesXlsxDialog"));
    QVERIFY(dialog);
    dialog->selectFile(path("samples"));
    static_cast<QDialog *>(dialog)->accept();
    QMessageBox *refused = nullptr;
    QTRY_VERIFY((refused = testui::findMessage()) != nullptr);
    QVERIFY2(refused->text().contains(QStringLiteral("已被改写")), qPrintable(refused->text()));
    QVERIFY(!QFileInfo::exists(path("samples.xlsx")));
    testui::closeMessages();
    // Puts the original bytes back. The evaluation below and later cases use the shared archive,
    // whose entry would otherwise refer to a changed file.
    QFile restore(chosen.path);
    QVERIFY(restore.open(QIODevice::WriteOnly));
    restore.write(original);
    restore.close();

    // The evaluation window's table and figures.
    clickRow(table, 0);
    clickRow(table, 2, Qt::ShiftModifier);
    QTest::mouseClick(child<QPushButton>(w, "archiveEvaluate"), Qt::LeftButton);
    QWidget *eval = testui::window(QStringLiteral("EvaluationWindow"));
    QVERIFY(eval);
    QTest::mouseClick(child<QPushButton>(eval, "exportEvaluationXlsx"), Qt::LeftButton);
    dialog = testui::fileDialog(QStringLiteral("exportEvaluationXlsxDialog"));
    QVERIFY(dialog);
    dialog->selectFile(path("evaluation"));
    static_cast<QDialog *>(dialog)->accept();
    QTRY_VERIFY(testui::findMessage(QStringLiteral("已导出评定结果到 %1").arg(QDir::toNativeSeparators(path("evaluation.xlsx")))));
    sheets = xlsxread::read(path("evaluation.xlsx"));
    QCOMPARE(sheets.size(), size_t(1));
    QHash<QString, xlsxread::Cell> figures;
    for (int r = 1; r <= sheets[0].rowCount() + 2; ++r)
        figures.insert(sheets[0].cell(QStringLiteral("A%1").arg(r)).text(), sheets[0].cell(QStringLiteral("B%1").arg(r)));
    QCOMPARE(figures.value(QStringLiteral("平均值(次/mm)")).type, QStringLiteral("number"));
    QCOMPARE(figures.value(QStringLiteral("平均值(次/mm)")).number(), 1100.0);
    QCOMPARE(figures.value(QStringLiteral("标准差(次/mm)")).number(), 100.0);
    // The coefficient is a number with the percent sign in its label, so the cell holds 9.1 and
    // neither 0.091 nor a text.
    QCOMPARE(figures.value(QStringLiteral("变异系数(%)")).number(), 9.1);
    QCOMPARE(figures.value(QStringLiteral("评定结果")).text(), QStringLiteral("动稳定度 1100 次/mm"));
    QCOMPARE(figures.value(QStringLiteral("评定日期")).type, QStringLiteral("date"));
    QCOMPARE(figures.value(QStringLiteral("评定日期")).number(), xlsxread::serial(QDate::currentDate()));
}

// 试件信息…: a wrong number keeps the dialog open with the reason; saved fields show as columns and in the
// entry's history; with two tests chosen, a field that differs stays as it is unless typed.
void TestArchiveWindow::specimenDataDialog()
{
    const QString db = path("specimen-data.sqlite");
    {
        ArchiveStore store;
        QString error;
        QVERIFY(store.open(db, &error));
        for (int i = 0; i < 2; ++i) {
            fixture::Specimen s;
            s.testNumber = QStringLiteral("SD-%1").arg(i);
            QVERIFY(store.recordTestFile(fixture::write(path("sd"), QStringLiteral("%1.txt").arg(i), s), 1.0f,
                                         EntryOrigin::Save, &error));
        }
    }
    auto *w = new ArchiveWindow(db);
    w->show();
    auto *table = child<QTableView>(w, "archiveTable");
    QVERIFY(loaded(w));
    QCOMPARE(table->model()->headerData(ArchiveModel::Mixture, Qt::Horizontal).toString(), QStringLiteral("混合料类型"));
    // Returns the dialog once it is on screen and aborts if it does not appear within 5 seconds,
    // since a lambda that returns a pointer cannot use QVERIFY.
    auto openDialog = [&]() -> QWidget * {
        QTest::mouseClick(child<QPushButton>(w, "editSpecimenData"), Qt::LeftButton);
        QWidget *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = testui::window(QStringLiteral("specimenDataDialog"))) != nullptr; }, 5000))
            qFatal("no specimen data dialog");
        return dialog;
    };
    auto save = [](QWidget *dialog) {
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    };

    clickRow(table, 0);
    QWidget *dialog = openDialog();
    QTest::keyClicks(child<QLineEdit>(dialog, "specimenMixtureType"), QStringLiteral("AC-13"));
    auto *required = child<QLineEdit>(dialog, "specimenRequiredDs");
    QTest::keyClicks(required, QStringLiteral("28OO")); // letters O for zeros
    save(dialog);
    auto *problem = child<QLabel>(dialog, "specimenDataError");
    QVERIFY(problem->isVisible());
    QVERIFY2(problem->text().contains(QStringLiteral("动稳定度要求（次/mm）应为数字")), qPrintable(problem->text()));
    QVERIFY(dialog->isVisible());
    required->clear();
    QTest::keyClicks(required, QStringLiteral("2800"));
    auto *source = child<QComboBox>(dialog, "specimenSource");
    // The source starts out blank, so two steps down are needed to reach the second real choice.
    QTest::keyClick(source, Qt::Key_Down); // 室内成型
    QTest::keyClick(source, Qt::Key_Down); // 现场芯样
    save(dialog);
    // The list is read again after saving, hence the retry. The second test was not chosen and
    // must keep an empty mixture.
    QTRY_COMPARE(column(table, ArchiveModel::Mixture), (QStringList{"AC-13", ""}));
    QVERIFY(loaded(w));
    QCOMPARE(column(table, ArchiveModel::RequiredDs), (QStringList{"≥2800", ""}));
    QCOMPARE(w->model()->rowAt(0).specimenData.source, std::optional<SpecimenSource>(SpecimenSource::FieldCore));

    // Both tests: the mixture differs and shows empty; only the binder is typed, so only it changes.
    clickRow(table, 0);
    clickRow(table, 1, Qt::ShiftModifier);
    dialog = openDialog();
    QVERIFY(child<QLabel>(dialog, "specimenDataNote")->text().contains(QStringLiteral("2 个试验")));
    auto *mixture = child<QLineEdit>(dialog, "specimenMixtureType");
    QCOMPARE(mixture->text(), QString());
    // An empty field could mean no value or different values. For the differing mixture the
    // placeholder text marks the second meaning, and leaving the field alone must not erase AC-13
    // from the first test.
    QVERIFY(!mixture->placeholderText().isEmpty());
    child<QLineEdit>(dialog, "specimenBinder")->insert(QStringLiteral("SBS改性沥青")); // as an input method commits it
    save(dialog);
    QTRY_COMPARE(w->model()->rowAt(1).specimenData.binder, QStringLiteral("SBS改性沥青"));
    QVERIFY(loaded(w));
    QCOMPARE(w->model()->rowAt(0).specimenData.binder, QStringLiteral("SBS改性沥青"));
    QCOMPARE(column(table, ArchiveModel::Mixture), (QStringList{"AC-13", ""}));
    QCOMPARE(*w->model()->rowAt(0).specimenData.requiredDs, 2800.0);

    // The first test's history: each changed field once, in Chinese.
    clickRow(table, 0);
    QTest::mouseClick(child<QPushButton>(w, "entryHistory"), Qt::LeftButton);
    QWidget *history = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (history = testui::window(QStringLiteral("entryHistoryDialog"))) != nullptr; }, 5000));
    const QStringList lines = testui::texts(history->findChild<QListWidget *>(QStringLiteral("entryHistoryList")));
    // The recording, then mixture, source and requirement from the first save, and the binder from
    // the second. The mixture is not listed again, because the second save left it unchanged.
    QCOMPARE(lines.size(), 5); // its recording first
    QVERIFY2(lines[1].contains(QStringLiteral("更正混合料类型：（空） → AC-13")), qPrintable(lines[1]));
    QVERIFY2(lines[3].contains(QStringLiteral("更正动稳定度要求（次/mm）：（空） → 2800")), qPrintable(lines[3]));
    QVERIFY2(lines[4].contains(QStringLiteral("更正沥青：（空） → SBS改性沥青")), qPrintable(lines[4]));
    // Typing the mixture filters on it.
    child<QLineEdit>(w, "archiveFilter")->insert(QStringLiteral("ac-13"));
    QCOMPARE(table->model()->rowCount(), 1);
}

// The evaluation states 符合 / 不符合 against the requirement the specimens name, or one typed for it, in
// the window and on the printed summary.
void TestArchiveWindow::requirementVerdictInTheEvaluation()
{
    std::vector<fixture::Specimen> three(3);
    const float ds[] = {1000, 1100, 1200};
    for (int i = 0; i < 3; ++i) {
        three[size_t(i)].ds = ds[i];
        three[size_t(i)] = fixture::consistent(three[size_t(i)]);
    }
    // The empty braces leave C2 at 1.0 for the three specimens, and 1000 is entered as the
    // requirement each of them names.
    evaluateAll(QStringLiteral("required"), three, {}, 1000);
    QWidget *eval = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (eval = testui::window(QStringLiteral("EvaluationWindow"))) != nullptr; }, 5000));
    auto *verdict = child<QLabel>(eval, "evalRequirement");
    // The mean is 1100: enough for 1000, and too little for the 1200 typed next. The typed value
    // takes precedence over the specimens' own, and the verdict follows without a further click.
    QCOMPARE(verdict->text(), QStringLiteral("符合（要求 ≥1000 次/mm）"));
    auto *typed = child<QLineEdit>(eval, "evaluationRequirement");
    QTest::keyClicks(typed, QStringLiteral("1200"));
    QCOMPARE(verdict->text(), QStringLiteral("不符合（要求 ≥1200 次/mm）"));

    const QString printed = path("required.pdf");
    qputenv("RUTLAB_PRINT_PDF", printed.toLocal8Bit());
    QVERIFY(QTest::qWaitFor([eval] { return child<QPushButton>(eval, "evalPrint")->isEnabled(); }, 10000));
    QTest::mouseClick(child<QPushButton>(eval, "evalPrint"), Qt::LeftButton);
    QVERIFY(!testui::findMessage());
    const QString text = testui::pdfText(printed);
    QVERIFY2(text.contains(QStringLiteral("评定结果:动稳定度 1100 次/mm")) && text.contains(QStringLiteral("技术要求:不符合（要求 ≥1200 次/mm）")),
             qPrintable(text));

    // A requirement that is no number judges nothing and says why; cleared, the specimens' own counts again.
    typed->clear();
    QTest::keyClicks(typed, QStringLiteral("12OO"));
    QVERIFY2(verdict->text().contains(QStringLiteral("应为数字")), qPrintable(verdict->text()));
    QCOMPARE(static_cast<EvaluationWindow *>(eval)->requirement().state, evaluation::RequirementState::None);
    typed->clear();
    QCOMPARE(verdict->text(), QStringLiteral("符合（要求 ≥1000 次/mm）"));
}

// A file that is no database must be reported, switch the actions off, and come through untouched.
void TestArchiveWindow::brokenArchiveIsSaidAndDisabled()
{
    QFile broken(path("broken.sqlite"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // 4096 bytes of x lack the header that every non-empty SQLite database begins with, so opening
    // it as one has to fail.
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    auto *w = new ArchiveWindow(broken.fileName());
    w->show();
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = testui::findMessage()) != nullptr);
    QVERIFY(box->text().contains(QStringLiteral("已损坏或不是试验记录库")));
    QCOMPARE(box->parentWidget(), w);
    QVERIFY(!w->isArchiveOpen());
    QVERIFY(child<QLabel>(w, "archiveLocation")->text().contains(QStringLiteral("无法使用")));
    for (const char *name : {"archiveOpen", "archiveEvaluate", "archiveExport", "exportXlsx", "exportSamplesXlsx", "archiveRemove"})
        QVERIFY2(!child<QPushButton>(w, name)->isEnabled(), name);
    // The operator's file must be left byte for byte as it was, and not replaced by a fresh
    // archive.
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
    for (int i = 0; i < threads; ++i)
        global->start([&] {
            started.fetchAndAddRelaxed(1);
            release.acquire();
        });
    // Goes on only when each blocking task is actually running; until then a free thread could
    // still serve the archive and the case would prove nothing.
    QTRY_COMPARE(started.loadRelaxed(), threads);
    struct Release { // the pool is freed also when a check fails half-way
        QSemaphore &s;
        int n;
        // Waits for the tasks as well as releasing them, because they hold references to the
        // semaphore and the counter in this function. The guard is declared after both, so it is
        // destroyed first and they are still alive when the tasks finish.
        ~Release() { s.release(n); QThreadPool::globalInstance()->waitForDone(); }
    } releaseAtEnd{release, threads};

    const QString db = path("busy-pool.sqlite");
    // A copy, because the import below adds an entry that the shared archive should not get.
    QFile::copy(m_db, db);
    auto *w = new ArchiveWindow(db); // not shown: painting would wait for the busy pool
    QVERIFY(loaded(w));
    const int before = w->model()->rowCount(); // the lab's rows as the cases before left them
    QVERIFY(before >= 3);
    fixture::Specimen s;
    s.testNumber = QStringLiteral("T-busy");
    fixture::write(path("busy-import"), QStringLiteral("t.txt"), s);
    ArchiveStore store;
    QString error;
    QVERIFY(store.open(db, &error));
    QCOMPARE(::importFolders(store, {path("busy-import")}, ImportOptions{}).added, 1);
    w->reload();
    QVERIFY(loaded(w));
    QCOMPARE(w->model()->rowCount(), before + 1);
    // Deleted by hand before the guard at the top of the function frees the pool, so the window's
    // whole life falls within the time the pool is busy.
    delete w;
}

// Who tested is printed as the tests' files name them, not as the program's header names someone now; a
// row where the files differ lists everyone and the window says so.
void TestArchiveWindow::signOffFromTheTests()
{
    std::vector<fixture::Specimen> specimens(3);
    for (int i = 0; i < 3; ++i) {
        specimens[size_t(i)].ds = float(1000 + 100 * i);
        // Two files name 李四 and one names 王五, so the expected line also shows that a repeated name
        // is printed once.
        specimens[size_t(i)].tester = i < 2 ? QStringLiteral("李四") : QStringLiteral("王五");
        specimens[size_t(i)] = fixture::consistent(specimens[size_t(i)]);
    }
    // A precondition of the case: if the current header named one of the two testers, the check
    // that 张三 is not printed would mean nothing.
    QCOMPARE(m_header.headerValue(4), QStringLiteral("张三")); // the main window's header of now
    evaluateAll(QStringLiteral("signoff"), specimens);
    auto *eval = static_cast<EvaluationWindow *>(testui::window(QStringLiteral("EvaluationWindow")));
    QVERIFY(eval);
    QVERIFY(QTest::qWaitFor([eval] { return !eval->curvesLoading(); }, 10000));
    auto *note = child<QLabel>(eval, "evalCurvesNote");
    QVERIFY2(note->text().contains(QStringLiteral("所选试验文件的试验人不同")), qPrintable(note->text()));
    const QString printed = path("signoff.pdf");
    qputenv("RUTLAB_PRINT_PDF", printed.toLocal8Bit());
    QTest::mouseClick(child<QPushButton>(eval, "evalPrint"), Qt::LeftButton);
    qunsetenv("RUTLAB_PRINT_PDF");
    const QString text = testui::pdfText(printed);
    QVERIFY2(text.contains(QStringLiteral("试验人:李四、王五")) && !text.contains(QStringLiteral("张三")), qPrintable(text));
}

// The found lists give the test numbers expected for the full text, in any order, since both sides
// are sorted before the comparison. The forms include the dash, the slash and Chinese, and
// 2026/12/1 must find the 1st alone and not the 17th.
void TestArchiveWindow::datesTypedKeyByKey_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found"); // test numbers listed once the whole text is typed
    QTest::newRow("month") << "2026-12" << QStringList{"D-1217", "D-1201"};
    QTest::newRow("month, slashes") << "2026/7" << QStringList{"D-0719", "D-0702"};
    QTest::newRow("day") << "2026-7-19" << QStringList{"D-0719"};
    QTest::newRow("day, slashes") << "2026/12/1" << QStringList{"D-1201"};
    QTest::newRow("month, Chinese") << "2026年7月" << QStringList{"D-0719", "D-0702"};
    QTest::newRow("year") << "2025/" << QStringList{"D-2025"};
}

// A date typed key by key: every step lists what its text means so far, never nothing while entries of
// that date exist, whatever form the file wrote its date in ("17 Dec 2026" from a PC set to English).
void TestArchiveWindow::datesTypedKeyByKey()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    // Each data row gets its own database, with the blanks of its tag turned into underscores, so
    // the five entries are not recorded again on top of those of the row before.
    const QString db = path(QStringLiteral("dates-%1.sqlite").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    {
        ArchiveStore store;
        QString error;
        QVERIFY(store.open(db, &error));
        const std::pair<const char *, const char *> tests[] = {{"D-1217", "17 Dec 2026"}, {"D-1201", "2026/12/1"},
                                                               {"D-0719", "2026-07-19"}, {"D-0702", "2026年7月2日"},
                                                               {"D-2025", "2025/12/17"}};
        for (const auto &[number, date] : tests) {
            fixture::Specimen s;
            s.testNumber = QString::fromUtf8(number);
            s.date = QString::fromUtf8(date);
            const QString file = path(QStringLiteral("dates/%1.txt").arg(s.testNumber));
            QDir().mkpath(path("dates"));
            QVERIFY(saveDataFile(file, fixture::record(fixture::consistent(s)), false, &error));
            QVERIFY2(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
        }
    }
    auto *w = new ArchiveWindow(db);
    w->show();
    QVERIFY(loaded(w));
    auto *table = child<QTableView>(w, "archiveTable");
    auto *filter = child<QLineEdit>(w, "archiveFilter");
    QCOMPARE(table->model()->rowCount(), 5);
    // Taken while the filter is still empty, so it holds all five rows as the basis for the
    // comparison at each key.
    const std::vector<SpecimenRow> all = w->model()->listedRows();
    for (int i = 1; i <= typed.size(); ++i) {
        filter->insert(typed.mid(i - 1, 1)); // as a key or an input method puts it in
        // Each step lists what its whole text finds among all rows ("2026-1" is January, "2026/" the year).
        ArchiveModel fresh;
        fresh.setRows(all);
        // A new model filters the complete set with the whole text typed so far. The window must
        // agree with it even where a longer text finds more: 2026-1 means January and finds
        // nothing, while 2026-12 has to bring the December rows back.
        fresh.setFilterText(filter->text());
        QCOMPARE(table->model()->rowCount(), fresh.rowCount());
        const QChar last = filter->text().back();
        // A text that ends in a digit may be half a number, like 2026-1 on the way to 2026-12, and
        // may list nothing. After a separator, or once the whole text is in, there has to be at
        // least one row.
        if (!last.isDigit() || i == typed.size())
            QVERIFY2(table->model()->rowCount() > 0, qPrintable(filter->text()));
    }
    QCOMPARE(filter->text(), typed);
    QStringList listed = column(table, ArchiveModel::TestNumber);
    listed.sort();
    found.sort();
    QCOMPARE(listed, found);
    // Every date reads in one form, the stored English one included.
    const QStringList dates = column(table, ArchiveModel::Date);
    for (const QString &d : dates)
        QVERIFY2(!d.contains(QStringLiteral("Dec")) && d.contains(QStringLiteral("26")) == typed.startsWith(QStringLiteral("2026")), qPrintable(d));
    delete w;
}

void TestArchiveWindow::fitsALabPcScreen_data()
{
    QTest::addColumn<QString>("location");
    QTest::newRow("archive file") << QString();
    // A server archive adds 上传未发送的记录; nothing listens on port 1, so it opens as unusable at once.
    QTest::newRow("server") << "postgresql://rutlab@127.0.0.1:1/rutlab";
}

// A lab PC's 1024×768 screen shows the whole archive window with every action on it, however long the
// archive's name.
void TestArchiveWindow::fitsALabPcScreen()
{
    QFETCH(QString, location);
    // A folder name of 120 letters makes the location label very long; the window must not grow
    // wider to fit it.
    const QString longName = path(QStringLiteral("%1/lab.sqlite").arg(QString(120, QLatin1Char('x'))));
    QDir().mkpath(QFileInfo(longName).path());
    QFile::copy(m_db, longName);
    auto *w = new ArchiveWindow(location.isEmpty() ? longName : location);
    const QSize screen(1024, 768);
    // The size hint is checked on its own: a layout that needs more than the screen could not be
    // made smaller by the operator, whatever size the window opens with.
    QVERIFY2(w->minimumSizeHint().width() <= screen.width() && w->minimumSizeHint().height() <= screen.height(),
             qPrintable(QStringLiteral("%1×%2").arg(w->minimumSizeHint().width()).arg(w->minimumSizeHint().height())));
    QVERIFY(w->width() <= screen.width() && w->height() <= screen.height());
    // Leaves 1008 × 728 for the window itself, the size at which the buttons are measured below.
    w->resize(screen - QSize(16, 40)); // less the frame and the task bar
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(loaded(w));
    const QList<QPushButton *> buttons = w->findChildren<QPushButton *>();
    // Makes sure the loop has buttons to check, since with an empty list it would pass without
    // testing anything.
    QVERIFY(buttons.size() >= 12);
    for (QPushButton *b : buttons) {
        // Maps the button into the window's coordinates, as buttons nested in inner widgets report
        // positions relative to their own parent.
        const QRect r(b->mapTo(w, QPoint(0, 0)), b->size());
        QVERIFY2(w->rect().contains(r), qPrintable(b->text()));
        QVERIFY2(b->width() >= b->minimumSizeHint().width(), qPrintable(b->text())); // caption not cut
    }
    delete w;
}

// Supplies main with a QApplication, which widgets need. The generated moc file is included after
// it because a class with Q_OBJECT defined in a .cpp file needs its meta-object code compiled
// where the class is visible.
QTEST_MAIN(TestArchiveWindow)
#include "tst_archive_window.moc"
