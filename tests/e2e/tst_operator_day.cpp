// The operator's day, end to end against the controller simulator on a pseudo-terminal: a standard test to
// its natural end, saved through the save dialog, the program left and started again, the test opened
// through the open dialog, its results and curves back on the screen, the report printed. The controller
// must have received exactly the commands of that day, and the report must carry the saved results.
#include "app/form1.h"
#include "core/numbers.h"
#include "e2e/sim_world.h"
#include "run/live_chart.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace e2e;

namespace {

// Second channels on, COM2, a stored zero correction of 2.0 and C2 = 0.8: the start-up set-point must still
// carry no correction, and the report must apply C2 to the saved dynamic stability.
const QByteArray kDayIni = "[Record]\r\nvalue=1\r\nvalue1=1\r\nvalue2=2\r\nvalue3=2\r\nvalue4=0\r\nvalue5=2\r\n";

QWidget *window(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

QString visibleMessage()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box->text();
    return {};
}

QString text(const Form1 &w, const char *name) { return w.findChild<QLineEdit *>(QString::fromLatin1(name))->text(); }

// The share of the pixels of one colour in a that have a pixel of that colour in b at most tol pixels away.
double sharedShare(const QImage &a, const QImage &b, QRgb colour, int tol)
{
    long all = 0, shared = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != colour)
                continue;
            ++all;
            bool found = false;
            for (int dy = -tol; dy <= tol && !found; ++dy)
                for (int dx = -tol; dx <= tol && !found; ++dx)
                    found = b.valid(x + dx, y + dy) && b.pixel(x + dx, y + dy) == colour;
            shared += found;
        }
    return all ? double(shared) / double(all) : 0.0;
}

int pixelsOf(const QImage &img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

// The results line and the sample rows of a saved test, read here on their own, as plain comma lists.
struct SavedTest {
    QList<QByteArray> lines;
    QList<float> results;
    float field(int n) const { return results.value(n - 1); }
};

SavedTest readSaved(const QString &path)
{
    QFile f(path);
    SavedTest s;
    if (!f.open(QIODevice::ReadOnly))
        return s;
    s.lines = f.readAll().split('\n');
    if (s.lines.size() > 1)
        for (const QByteArray &v : s.lines[1].trimmed().split(','))
            s.results << v.toFloat();
    return s;
}

QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
}

// How the report prints a number: its print form without the blanks around it (".8", "2.366").
QString printed(float v) { return num::printForm(v).trimmed(); }

} // namespace

class TestOperatorDay : public QObject {
    Q_OBJECT
private slots:
    void operatorsDay();
};

void TestOperatorDay::operatorsDay()
{
    Simulator sim(kRate);
    QVERIFY2(!sim.pty().isEmpty(), "the simulator did not report its pseudo-terminal");
    DemoWorld world(sim.pty(), kDayIni);
    QVERIFY(world.isValid());
    const QString setPoint = command({24, 21, 79, 0, 0}); // 60 °C, no zero correction yet at start-up
    const QString exitCommand = command({32, 85, 0, 0, 0});
    const QString savedPath = world.work.filePath(QStringLiteral("day.txt"));
    const QString pdf = world.work.filePath(QStringLiteral("day-report.pdf"));
    const QString pdf2 = world.work.filePath(QStringLiteral("day-report-2.pdf"));

    RutRecord ran;
    QImage liveChart;
    QString ds1, ds2;
    {
        Form1 w;
        w.show();
        const RutRecord &r = w.record();
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands(), QStringList{setPoint}, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!text(w, "Text3").isEmpty(), 10000);
        QCOMPARE(r.tempZeroCorr, 2.0f); // read after the set-point went out

        clickOption(w.findChild<QRadioButton *>(QStringLiteral("Option7")));
        QTRY_VERIFY_WITH_TIMEOUT(r.testRunning, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!r.testRunning, kTestWaitMs);
        QVERIFY2(visibleMessage().isEmpty(), qPrintable(visibleMessage()));
        ds1 = text(w, "Text8");
        ds2 = text(w, "Text10");
        QVERIFY(!ds1.isEmpty() && !ds2.isEmpty());

        // Save through the dialog: the name gets ".txt".
        w.findChild<QAction *>(QStringLiteral("save"))->trigger();
        QWidget *save = window(QStringLiteral("Form6"));
        QVERIFY(save);
        save->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("day"));
        QTest::mouseClick(save->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        QTRY_VERIFY(!window(QStringLiteral("Form6")));
        QVERIFY2(visibleMessage().isEmpty(), qPrintable(visibleMessage()));
        QVERIFY(QFile::exists(savedPath));

        ran = r;
        liveChart = w.chart()->surface().copy();
        w.findChild<QAction *>(QStringLiteral("exit"))->trigger();
        QVERIFY(!w.isVisible());
    }

    // The file holds the finished test: flag, results, every row as the program kept it, eighteen strings.
    const int last = int(ran.lastSampleIndex);
    QVERIFY(last > 10);
    const SavedTest saved = readSaved(savedPath);
    QCOMPARE(saved.lines.size(), last + 21 + 1); // every line ends with CR LF
    QCOMPARE(saved.lines[0], QByteArray("1\r"));
    QCOMPARE(saved.results.size(), 10);
    const QList<float> expectedResults{ran.lastSampleIndex, ran.disp1AtT1, ran.disp1AtT2, ran.dynStability1, ran.disp2AtT1,
                                       ran.disp2AtT2, ran.dynStability2, 60.0f, 60.0f, 60.0f};
    QCOMPARE(saved.results, expectedResults);
    QCOMPARE(num::text(saved.field(4)), ds1);
    QCOMPARE(num::text(saved.field(7)), ds2);

    {
        Form1 w; // the program started again: settings read anew, an empty record
        w.show();
        RutRecord &r = w.record();
        QCOMPARE(r.lastSampleIndex, 0.0f);
        QCOMPARE(r.sampleIndex, 0.0f);
        QCOMPARE(int(r.fileLoaded), 0);
        QCOMPARE(r.coefC2, 0.8f);
        QCOMPARE(r.tempZeroCorr, 2.0f);
        QVERIFY(!w.findChild<QLabel *>(QStringLiteral("Label4"))->isHidden()); // "位移2" from the settings
        QCOMPARE(text(w, "Text8"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands().size(), 7, 10000);

        w.findChild<QAction *>(QStringLiteral("open"))->trigger();
        QWidget *open = window(QStringLiteral("form5"));
        QVERIFY(open);
        auto *files = open->findChild<QListWidget *>(QStringLiteral("File1"));
        const auto items = files->findItems(QStringLiteral("day.txt"), Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        files->setCurrentItem(items.first());
        QTest::mouseClick(open->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        QTRY_VERIFY(!window(QStringLiteral("form5")));
        QVERIFY2(visibleMessage().isEmpty(), qPrintable(visibleMessage()));

        // Results and rows come back as they were saved.
        QCOMPARE(text(w, "Text8"), ds1);
        QCOMPARE(text(w, "Text10"), ds2);
        QCOMPARE(r.lastSampleIndex, ran.lastSampleIndex);
        QCOMPARE(r.disp1AtT1, ran.disp1AtT1);
        QCOMPARE(r.disp2AtT2, ran.disp2AtT2);
        for (int k = 0; k <= last; ++k)
            QVERIFY2(r.samples[size_t(k)] == ran.samples[size_t(k)], qPrintable(QStringLiteral("row %1").arg(k)));
        QVERIFY(!w.chart()->label(QStringLiteral("Label25"))->isHidden());

        // The replay draws what the live chart showed at the end of the test: the same red curves (rut depth 1,
        // temperature) and green ones (rut depth 2, axes), each pixel within two pixels of its live twin.
        const QImage replay = w.chart()->surface();
        QVERIFY(pixelsOf(replay, chart::kRed) > 1000);
        for (const QRgb colour : {chart::kRed, chart::kGreen}) {
            const double replayInLive = sharedShare(replay, liveChart, colour, 2);
            const double liveInReplay = sharedShare(liveChart, replay, colour, 2);
            QVERIFY2(replayInLive > 0.97 && liveInReplay > 0.97,
                     qPrintable(QStringLiteral("colour %1: %2 / %3").arg(colour, 0, 16).arg(replayInLive).arg(liveInReplay)));
        }

        qputenv("RUTLAB_PRINT_PDF", QFile::encodeName(pdf));
        w.findChild<QAction *>(QStringLiteral("print"))->trigger();
        qunsetenv("RUTLAB_PRINT_PDF");
        QVERIFY2(visibleMessage().isEmpty(), qPrintable(visibleMessage()));
        QVERIFY(QFile::exists(pdf));
        QVERIFY(QFile::exists(pdf2)); // the file holds the second channel

        w.findChild<QAction *>(QStringLiteral("exit"))->trigger();
        QVERIFY(!w.isVisible());
    }

    // The day as the controller saw it: set-point at start-up; start, with temperature control switched on
    // after it; at the natural end stop, then temperature control off; shutdown when the program is left;
    // the set-point again when it starts anew (still without the stored zero correction); shutdown at the end.
    // Saving, opening and printing send nothing.
    const QStringList day{setPoint,
                          command({30, 170, 0, 0, 0}),
                          command({27, 170, 0, 0, 0}),
                          command({30, 85, 0, 0, 0}),
                          command({27, 85, 0, 0, 0}),
                          exitCommand,
                          setPoint,
                          exitCommand};
    QTRY_COMPARE_WITH_TIMEOUT(sim.commands(), day, 10000);

    // The report carries the saved results: d1 and d2 as saved, the dynamic stability times C2 = 0.8.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    const struct {
        QString pdf;
        int d1, d2, ds;
    } pages[] = {{pdf, 2, 3, 4}, {pdf2, 5, 6, 7}};
    for (const auto &page : pages) {
        const QString t = pdfText(page.pdf);
        const QStringList wanted{QStringLiteral("d1=") + printed(saved.field(page.d1)) + QStringLiteral("mm"),
                                 QStringLiteral("d2=") + printed(saved.field(page.d2)) + QStringLiteral("mm"),
                                 QStringLiteral("C2=.8"),
                                 QStringLiteral("DS=(t2-t1)*42/(d2-d1)*C1*C2=") + printed(num::roundTo(saved.field(page.ds) * 0.8f, 3))};
        for (const QString &item : wanted)
            QVERIFY2(t.contains(item), qPrintable(QStringLiteral("%1 lacks %2").arg(QFileInfo(page.pdf).fileName(), item)));
    }
}

QTEST_MAIN(TestOperatorDay)
#include "tst_operator_day.moc"
