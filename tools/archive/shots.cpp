// Pictures of the archive and evaluation windows for the README: a small archive of six saved tests in a
// temporary folder, both windows shown offscreen and grabbed.
//
//   rutlab-archive-shots OUTPUT_FOLDER
#include "archive/archive_model.h"
#include "archive/archive_store.h"
#include "archive/archive_window.h"
#include "files/test_data_file.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

namespace {

TestRecord demoTest(const QString &specimen, float d1, float d2, float ds, float ds2)
{
    TestRecord r;
    r.testMinutes = 60;
    r.testTemperature = 60;
    r.chartSpanMinutes = 60;
    const int n = 1800;
    for (int i = 0; i < n; ++i) {
        const float f = float(i) / float(n - 1);
        r.samples[size_t(i)] = {f * d2, f * (d2 + 0.1f), 60.0f, 59.9f, float(i), 2.0f * float(i)};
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
    r.testDate = QStringLiteral("2024-05-06");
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
    const Demo demos[] = {{"A-01", 1.812f, 2.412f, 1050, 1016.129f}, {"A-02", 1.745f, 2.315f, 1105.263f, 1050},
                          {"A-03", 1.903f, 2.488f, 1076.923f, 1135.135f}};
    for (const Demo &d : demos) {
        const QString file = work.filePath(QStringLiteral("%1.txt").arg(QLatin1String(d.specimen)));
        saveTestDataFile(file, demoTest(QLatin1String(d.specimen), d.d1, d.d2, d.ds, d.ds2), true, &error);
        store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error);
    }
    // What the lab filled in: the mixture and its requirement.
    SpecimenData data;
    data.mixtureType = QStringLiteral("AC-20C");
    data.requiredDs = 1000;
    data.source = SpecimenSource::LabMoulded;
    QList<qint64> tests;
    if (const auto rows = store.specimens(&error))
        for (const SpecimenRow &r : *rows)
            if (!tests.contains(r.testId))
                tests << r.testId;
    store.setSpecimenData(tests, data, {SpecimenField::MixtureType, SpecimenField::RequiredDs, SpecimenField::Source}, &error);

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
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("EvaluationWindow") && w->isVisible()) {
            QApplication::processEvents();
            w->grab().save(out.filePath(QStringLiteral("evaluation-window.png")));
            std::printf("%s\n%s\n", qPrintable(out.filePath(QStringLiteral("archive-window.png"))),
                        qPrintable(out.filePath(QStringLiteral("evaluation-window.png"))));
            return 0;
        }
    std::fputs("rutlab-archive-shots: the evaluation window did not open\n", stderr);
    return 1;
}
