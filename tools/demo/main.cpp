// rutlab-demo: one standard test driven the way an operator drives the program, for machines without a
// person in front of them (a headless demo, a quick check of a real rig). It starts the program exactly as
// rutlab-app does, waits for frames, selects the start option, waits for the natural end, saves the test
// through the save dialog, prints the report and takes a picture of the main window, then leaves through
// the exit menu. Whatever the controller is (the simulator or a real machine) stays outside: the port is
// the one the program itself chooses.
#include "app/form1.h"
#include "core/paths.h"
#include "core/rut_record.h"
#include "run/live_chart.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

void say(const QString &text) { std::fprintf(stderr, "rutlab-demo: %s\n", qUtf8Printable(text)); }

QWidget *topLevel(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

QMessageBox *visibleMessage()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

class Operator {
public:
    Operator(Form1 &w, QString outDir, QString name, QString openFile)
        : m_w(w), m_outDir(std::move(outDir)), m_name(std::move(name)), m_openFile(std::move(openFile))
    {
    }

    int run()
    {
        const bool ran = m_openFile.isEmpty() ? startUp() && runTest() : settle() && open();
        const bool done = ran && save() && print() && screenshot();
        // Out through the exit menu in any case: it tells the controller to shut down.
        leave();
        if (!done)
            return 1;
        std::printf("test data file: %s\n", qUtf8Printable(m_dataFile));
        std::printf("report: %s\n", qUtf8Printable(m_reportPages.join(QStringLiteral(", "))));
        std::printf("screenshot: %s\n", qUtf8Printable(m_screenshot));
        std::fflush(stdout);
        return 0;
    }

private:
    template <typename T> T *child(const char *name) const { return m_w.findChild<T *>(QString::fromLatin1(name)); }
    QString text(const char *name) const { return child<QLineEdit>(name)->text(); }

    // Lets the program run until done() holds. A message box that nobody expects ends the wait: the operator
    // would have to read it, so the demo stops and repeats it.
    bool waitUntil(const std::function<bool()> &done, qint64 timeoutMs, const QString &what)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (QMessageBox *box = visibleMessage()) {
                say(QStringLiteral("stopped while %1: the program says \"%2\"").arg(what, box->text()));
                return false;
            }
            if (clock.elapsed() > timeoutMs) {
                say(QStringLiteral("gave up after %1 s while %2").arg(clock.elapsed() / 1000).arg(what));
                // What was on the screen then, so a hang under another platform can be told apart.
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->isVisible())
                        say(QStringLiteral("  open: %1 \"%2\" %3").arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle(), w->objectName()));
                return false;
            }
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
            if (m_progress)
                m_progress();
        }
        return true;
    }

    // Lets the deferred start-up jobs run; false when the program has something to say at start.
    bool settle()
    {
        QEventLoop settle;
        QTimer::singleShot(paths::scaledInterval(300), &settle, &QEventLoop::quit);
        settle.exec();
        if (QMessageBox *box = visibleMessage()) {
            say(QStringLiteral("the program says \"%1\" at start").arg(box->text()));
            return false;
        }
        // A missing conversion table opens the table editor at start; the demo goes on with the default
        // table, as an operator who closes the editor would.
        if (QWidget *editor = topLevel(QStringLiteral("Form3"))) {
            say(QStringLiteral("no conversion table in %1: using the default table").arg(paths::tableFilePath()));
            editor->close();
        }
        return true;
    }

    bool startUp()
    {
        if (!settle())
            return false;
        say(QStringLiteral("waiting for frames from the controller on COM%1").arg(m_w.link().portNumber()));
        return waitUntil([this] { return !text("Text1").isEmpty(); }, 30000, QStringLiteral("waiting for the first frame"));
    }

    // A saved test shown again, as 文件 → 打开 shows it (where no controller can send frames).
    bool open()
    {
        say(QStringLiteral("opening %1").arg(m_openFile));
        if (!m_w.openTestDataFile(m_openFile)) {
            if (QMessageBox *box = visibleMessage())
                say(QStringLiteral("the program says \"%1\"").arg(box->text()));
            say(QStringLiteral("cannot open %1").arg(m_openFile));
            return false;
        }
        return true;
    }

    bool runTest()
    {
        RutRecord &r = m_w.record();
        const double scale = paths::timeScale();
        const qint64 modelMs = qint64((r.testMinutes * 60.0 + 10.0) * 1000.0 / scale);
        say(QStringLiteral("starting a %1-minute test at %2 °C (time scale %3: about %4 s)")
                .arg(r.testMinutes).arg(r.testTemperature).arg(scale).arg((modelMs + 999) / 1000));
        child<QRadioButton>("Option7")->click();
        bool sampling = false;
        int reported = 0;
        m_progress = [&] {
            sampling = sampling || r.testRunning != 0;
            const int tenMinutes = int(r.elapsedSeconds / 600.0f);
            if (r.testRunning && tenMinutes > reported) {
                reported = tenMinutes;
                say(QStringLiteral("test time %1, rut depth %2 mm").arg(text("Text6"), text("Text3")));
            }
        };
        const bool ended = waitUntil([&] { return sampling && !r.testRunning && child<QRadioButton>("Option8")->isChecked(); },
                                     modelMs * 4 + 120000, QStringLiteral("waiting for the end of the test"));
        m_progress = nullptr;
        if (!ended)
            return false;
        say(QStringLiteral("test ended after %1 samples: DS1 = %2, DS2 = %3")
                .arg(int(r.lastSampleIndex) + 1)
                .arg(text("Text8").isEmpty() ? QStringLiteral("-") : text("Text8"),
                     text("Text10").isEmpty() ? QStringLiteral("-") : text("Text10")));
        return true;
    }

    bool save()
    {
        // The save dialog's lists start at the program's current folder.
        if (!QDir::setCurrent(m_outDir)) {
            say(QStringLiteral("cannot use the folder %1").arg(m_outDir));
            return false;
        }
        child<QAction>("save")->trigger();
        QWidget *dialog = topLevel(QStringLiteral("Form6"));
        if (!dialog) {
            say(QStringLiteral("the save dialog did not open"));
            return false;
        }
        dialog->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(m_name);
        dialog->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
        if (!waitUntil([] { return !topLevel(QStringLiteral("Form6")); }, 10000, QStringLiteral("saving")))
            return false;
        m_dataFile = QDir(m_outDir).absoluteFilePath(m_name + QStringLiteral(".txt"));
        if (!QFileInfo::exists(m_dataFile)) {
            say(QStringLiteral("the save dialog closed but %1 is missing").arg(m_dataFile));
            return false;
        }
        return true;
    }

    bool print()
    {
        const QString pdf = QDir(m_outDir).absoluteFilePath(m_name + QStringLiteral("-report.pdf"));
        const QString pdf2 = QDir(m_outDir).absoluteFilePath(m_name + QStringLiteral("-report-2.pdf"));
        QFile::remove(pdf);
        QFile::remove(pdf2);
        const QByteArray before = qgetenv("RUTLAB_PRINT_PDF");
        qputenv("RUTLAB_PRINT_PDF", QFile::encodeName(pdf));
        child<QAction>("print")->trigger();
        if (before.isEmpty())
            qunsetenv("RUTLAB_PRINT_PDF");
        else
            qputenv("RUTLAB_PRINT_PDF", before);
        if (QMessageBox *box = visibleMessage()) {
            say(QStringLiteral("printing failed: %1").arg(box->text()));
            return false;
        }
        for (const QString &page : {pdf, pdf2})
            if (QFileInfo::exists(page))
                m_reportPages << page;
        if (m_reportPages.isEmpty()) {
            say(QStringLiteral("no report page was written"));
            return false;
        }
        return true;
    }

    // Presses the chart at the end time in both plots, so the picture carries the read-outs at t2.
    void showReadout()
    {
        LiveChart *chart = m_w.chart();
        const RutRecord &r = m_w.record();
        const double span = r.chartSpanMinutes > 0 ? r.chartSpanMinutes : 60.0;
        const double xTwips = 760.0 + r.testMinutes * 60.0 * 3.0 * 60.0 / span - 15.0;
        for (const double yTwips : {6000.0, 1800.0}) {
            const QPointF at(xTwips / 15.0, yTwips / 15.0);
            QMouseEvent press(QEvent::MouseButtonPress, at, chart->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(chart, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, chart->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(chart, &release);
        }
        QCoreApplication::processEvents();
    }

    bool screenshot()
    {
        showReadout();
        // A screen smaller than the window (the offscreen platform's 800 x 600) would cut the chart off.
        if (m_w.width() < m_w.minimumSizeHint().width() || m_w.height() < m_w.minimumSizeHint().height()) {
            m_w.showNormal();
            m_w.resize(m_w.minimumSizeHint().expandedTo(m_w.size()));
            QCoreApplication::processEvents();
        }
        m_screenshot = QDir(m_outDir).absoluteFilePath(m_name + QStringLiteral("-screen.png"));
        if (!m_w.grab().save(m_screenshot)) {
            say(QStringLiteral("cannot write %1").arg(m_screenshot));
            return false;
        }
        return true;
    }

    void leave()
    {
        child<QAction>("exit")->trigger();
        QCoreApplication::processEvents();
    }

    Form1 &m_w;
    QString m_outDir, m_name, m_openFile;
    QString m_dataFile, m_screenshot;
    QStringList m_reportPages;
    std::function<void()> m_progress;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rutlab"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs one standard test in the program like an operator: start, natural end, save, print, screenshot, exit.\n"
        "The port, settings and data folder are the program's own (RUTLAB_COM<n>, RUTLAB_SETTINGS_DIR, RUTLAB_DRIVE_C);\n"
        "RUTLAB_TIME_SCALE speeds the program's timers up."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the test data file, report and screenshot (default: current folder)."),
                                       QStringLiteral("folder"), QDir::currentPath());
    const QCommandLineOption nameOption(QStringLiteral("save-as"), QStringLiteral("Name typed into the save dialog, without .txt (default: test-<date>-<time>; not --name, which Qt takes for X11)."),
                                        QStringLiteral("name"), QDateTime::currentDateTime().toString(QStringLiteral("'test-'yyyyMMdd-hhmmss")));
    const QCommandLineOption openOption(QStringLiteral("open"), QStringLiteral("Instead of running a test, open this test data file as 文件 → 打开 does, then save, print and picture it."),
                                        QStringLiteral("file"));
    parser.addOptions({outOption, nameOption, openOption});
    parser.process(app);

    const QString outDir = QDir(parser.value(outOption)).absolutePath();
    if (!QDir().mkpath(outDir)) {
        say(QStringLiteral("cannot create %1").arg(outDir));
        return 1;
    }
    Form1 w;
    w.show();
    const QString openFile = parser.isSet(openOption) ? QFileInfo(parser.value(openOption)).absoluteFilePath() : QString();
    return Operator(w, outDir, parser.value(nameOption), openFile).run();
}
