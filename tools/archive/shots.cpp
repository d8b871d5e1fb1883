// Pictures of the archive, evaluation and trend windows for the README: a small archive of saved tests in a
// temporary folder, the windows shown offscreen and grabbed, and the evaluation report as a PDF
// (docs/make-images renders it).
//
//   rutlab-archive-shots OUTPUT_FOLDER
#include "labui/archive_model.h"
#include "archive/archive_store.h"
#include "labui/archive_window.h"
#include "labui/evaluation_window.h"
#include "files/data_file.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {

RutRecord demoTest(const QString &specimen, float d1, float d2, float ds, float ds2,
                    const QString &date = QStringLiteral("2024-05-06"))
{
    RutRecord r;
    r.testMinutes = 60;
    r.testTemperature = 60;
    r.chartSpanMinutes = 60;
    // A rut as a wheel-tracking test makes one: quick compaction in the first minutes, then steady growth,
    // through d1 at 45 min and d2 at 60 min.
    const double tau = 6;
    const double e45 = 1 - std::exp(-45 / tau), e60 = 1 - std::exp(-60 / tau);
    const double k = (double(d2) - double(d1) * e60 / e45) / (60 - 45 * e60 / e45);
    const double a = (double(d1) - 45 * k) / e45;
    const int n = 1801;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * i / 60.0;
        const double depth = a * (1 - std::exp(-t / tau)) + k * t;
        r.samples[size_t(i)] = {float(depth), float(depth + 0.1 * (1 - std::exp(-t / tau))), 60.0f, 59.9f, float(i),
                                2.0f * float(i)};
    }
    r.sampleIndex = r.lastSampleIndex = float(n - 1);
    r.disp1AtT1 = d1;
    r.disp1AtT2 = d2;
    r.dynStability1 = ds;
    r.disp2AtT1 = d1 + 0.1f;
    r.disp2AtT2 = d2 + 0.1f;
    r.dynStability2 = ds2;
    const QStringList labels = {"工程名称", "试验编号", "试件编号", "试验人", "审核人", " ", " ", " "};
    for (int k = 1; k <= 8; ++k)
        r.header.headerLabel(k) = labels[k - 1];
    r.header.headerValue(1) = QStringLiteral("京港高速公路改建工程");
    r.header.headerValue(2) = QStringLiteral("CZ-2024-018");
    r.header.headerValue(3) = specimen;
    r.header.headerValue(4) = QStringLiteral("张三");
    r.header.specimenSize() = QStringLiteral("300×300×50mm");
    r.testDate = date;
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: rutlab-archive-shots OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir work;
    const QString db = work.filePath(QStringLiteral("archive.sqlite"));
    ArchiveStore store;
    QString error;
    if (!store.open(db, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    struct Demo { const char *specimen; float d1, d2, ds, ds2; };
    const Demo demos[] = {{"A-01", 3.512f, 4.112f, 1050, 1016.129f}, {"A-02", 3.445f, 4.015f, 1105.263f, 1050},
                          {"A-03", 3.603f, 4.188f, 1076.923f, 1135.135f}};
    for (const Demo &d : demos) {
        const QString file = work.filePath(QStringLiteral("%1.txt").arg(QLatin1String(d.specimen)));
        saveDataFile(file, demoTest(QLatin1String(d.specimen), d.d1, d.d2, d.ds, d.ds2), true, &error);
        store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error);
    }
    // Earlier tests of the same mixture over a season, for the trend: one pair a month, one above 6000.
    struct Earlier { const char *specimen, *date; float d1, d2, ds, ds2; };
    const Earlier earlier[] = {{"B-01", "2024-01-15", 3.1f, 3.6f, 1260, 1200},   {"B-02", "2024-02-20", 3.2f, 3.75f, 1145.455f, 1100},
                               {"B-03", "2024-03-18", 2.4f, 2.9f, 1260, 7000},    {"B-04", "2024-04-10", 3.3f, 3.9f, 1050, 990},
                               {"B-05", "2024-06-12", 3.4f, 4.05f, 969.231f, 940}};
    for (const Earlier &d : earlier) {
        const QString file = work.filePath(QStringLiteral("%1.txt").arg(QLatin1String(d.specimen)));
        saveDataFile(file, demoTest(QLatin1String(d.specimen), d.d1, d.d2, d.ds, d.ds2, QLatin1String(d.date)), true, &error);
        store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error);
    }
    // All of one mixture with its requirement, as the lab fills it in.
    SpecimenData mixture;
    mixture.mixtureType = QStringLiteral("AC-20");
    mixture.requiredDs = 1000;
    mixture.source = SpecimenSource::LabMoulded;
    if (const auto rows = store.specimens(&error))
        for (const SpecimenRow &r : *rows)
            store.setSpecimenData(r.testId, mixture, &error);

    ArchiveWindow window(db);
    window.setReportHeader(demoTest(QStringLiteral("A-01"), 0, 0, 0, 0).header);
    window.resize(1480, 420);
    window.show();
    while (window.isLoading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    auto *table = window.findChild<QTableView *>(QStringLiteral("archiveTable"));
    window.findChild<QLineEdit *>(QStringLiteral("archiveFilter"))->setText(QStringLiteral("A-0"));
    table->sortByColumn(0, Qt::AscendingOrder);
    // The channel-1 specimens of the three tests, as the operator would choose them with Ctrl.
    for (int row = 0; row < table->model()->rowCount(); ++row)
        if (table->model()->index(row, ArchiveModel::Channel).data().toInt() == 1)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::processEvents();
    window.grab().save(out.filePath(QStringLiteral("archive-window.png")));

    QMetaObject::invokeMethod(window.findChild<QWidget *>(QStringLiteral("archiveEvaluate")), "click");
    QApplication::processEvents();
    EvaluationWindow *evaluation = window.findChild<EvaluationWindow *>(QStringLiteral("EvaluationWindow"));
    if (!evaluation || !evaluation->isVisible()) {
        std::fputs("rutlab-archive-shots: the evaluation window did not open\n", stderr);
        return 1;
    }
    // The curves are read off the window's thread; the picture and the report wait for them.
    while (evaluation->curvesLoading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QApplication::processEvents();
    evaluation->grab().save(out.filePath(QStringLiteral("evaluation-window.png")));
    if (!evaluation->printSummary(out.filePath(QStringLiteral("evaluation-report.pdf")), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    // The trend of the mixture.
    window.findChild<QLineEdit *>(QStringLiteral("archiveFilter"))->setText(QStringLiteral("AC-20"));
    QMetaObject::invokeMethod(window.findChild<QWidget *>(QStringLiteral("showTrend")), "click");
    // It opens once the saved evaluations are read, off the window's thread.
    QWidget *trend = nullptr;
    QElapsedTimer waited;
    waited.start();
    while (!(trend = window.findChild<QWidget *>(QStringLiteral("trendWindow"))) && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    if (!trend) {
        std::fputs("rutlab-archive-shots: the trend window did not open\n", stderr);
        return 1;
    }
    trend->resize(900, 520);
    QApplication::processEvents();
    trend->grab().save(out.filePath(QStringLiteral("trend-window.png")));
    for (const char *name : {"archive-window.png", "evaluation-window.png", "evaluation-report.pdf", "trend-window.png"})
        std::printf("%s\n", qPrintable(out.filePath(QLatin1String(name))));
    return 0;
}
