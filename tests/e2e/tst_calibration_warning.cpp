// A test started against the simulator while displacement sensor 1's calibration has expired: the operator is
// told in a box that holds nothing up and in the status bar, the controller gets exactly the commands of
// any test at the same times, and the saved test's entry names the expired certificate.
#include "app/form1.h"
#include "archive/archive_recorder.h"
#include "archive/archive_store.h"
#include "core/paths.h"
#include "e2e/sim_world.h"
#include "lab/archive_record.h"
#include "support/ui_actions.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QThreadPool>

using namespace e2e;

class TestCalibrationWarning : public QObject {
    Q_OBJECT
private slots:
    void expiredCalibrationIsToldNotRefused();
};

void TestCalibrationWarning::expiredCalibrationIsToldNotRefused()
{
    Simulator sim(kRate);
    QVERIFY2(!sim.pty().isEmpty(), "the simulator did not report its pseudo-terminal");
    DemoWorld world(sim.pty()); // both second channels on
    QVERIFY(world.isValid());
    const QString archive = qEnvironmentVariable("RUTLAB_ARCHIVE");

    // The register: displacement 1 expired a month ago, the other sensors in force with this table file.
    QFile tableFile(paths::tableFilePath());
    QVERIFY(tableFile.open(QIODevice::ReadOnly));
    const QByteArray table = sha256Hex(tableFile.readAll());
    const QDate today = QDate::currentDate();
    const QString expiredText = QStringLiteral("标定已过期（证书 JZ-OLD，有效期至 %1）").arg(today.addDays(-30).toString(Qt::ISODate));
    {
        ArchiveStore store;
        QString error;
        QVERIFY2(store.open(archive, &error), qPrintable(error));
        auto add = [&](calibration::Sensor sensor, const QString &certificate, QDate from, QDate until) {
            calibration::Record r;
            r.sensor = sensor;
            r.certificate = certificate;
            r.calibratedOn = from;
            r.validUntil = until;
            r.by = QStringLiteral("省计量院");
            r.tableSha256 = calibration::isDisplacement(sensor) ? table : QByteArray();
            r.reason = QStringLiteral("年度标定");
            return store.addCalibration(r, &error).has_value();
        };
        QVERIFY2(add(calibration::Sensor::Displacement1, QStringLiteral("JZ-OLD"), today.addDays(-395), today.addDays(-30)), qPrintable(error));
        QVERIFY2(add(calibration::Sensor::Displacement2, QStringLiteral("JZ-2"), today.addDays(-10), today.addDays(355)), qPrintable(error));
        QVERIFY2(add(calibration::Sensor::Temperature1, QStringLiteral("WD-1"), today.addDays(-10), today.addDays(355)), qPrintable(error));
        QVERIFY2(add(calibration::Sensor::Temperature2, QStringLiteral("WD-2"), today.addDays(-10), today.addDays(355)), qPrintable(error));
    }

    Form1 w;
    w.show();
    const RutRecord &r = w.record();
    const QString setPoint = command({24, 21, 79, 0, 0});
    QTRY_COMPARE_WITH_TIMEOUT(sim.commands(), QStringList{setPoint}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QLineEdit *>(QStringLiteral("Text3"))->text().isEmpty(), 10000);
    // The register is read at start-up on the archive's threads; its copy reaches the window with the next events.
    QVERIFY(archivePool()->waitForDone(10000));
    QTest::qWait(100);

    QElapsedTimer settling;
    settling.start();
    clickOption(w.findChild<QRadioButton *>(QStringLiteral("Option7")));
    auto *box = qobject_cast<QMessageBox *>(testui::window(QStringLiteral("calibrationWarning")));
    QVERIFY(box);
    QVERIFY2(box->text().contains(QStringLiteral("位移传感器1：") + expiredText), qPrintable(box->text()));
    QVERIFY2(!box->text().contains(QStringLiteral("位移传感器2")) && !box->text().contains(QStringLiteral("温度传感器")),
             qPrintable(box->text()));
    QVERIFY(!box->isModal());
    QVERIFY2(w.statusBar()->currentMessage().contains(expiredText), qPrintable(w.statusBar()->currentMessage()));

    // The box stays open: the test settles and runs as any other, with the same commands.
    QTRY_VERIFY_WITH_TIMEOUT(r.testRunning, 30000);
    const qint64 settledMs = settling.elapsed();
    QVERIFY2(settledMs >= qint64(0.9 * 10000 / kTimeScale), qPrintable(QString::number(settledMs)));
    QCOMPARE(sim.commands(), (QStringList{setPoint, command({30, 170, 0, 0, 0}), command({27, 170, 0, 0, 0})}));
    QTRY_VERIFY_WITH_TIMEOUT(!r.testRunning, kTestWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sim.commands(),
                              (QStringList{setPoint, command({30, 170, 0, 0, 0}), command({27, 170, 0, 0, 0}),
                                           command({30, 85, 0, 0, 0}), command({27, 85, 0, 0, 0})}),
                              10000);
    QVERIFY(testui::window(QStringLiteral("calibrationWarning")));
    testui::closeMessages();

    // The entry keeps what was in force when the test ran, sensor by sensor.
    const std::optional<std::vector<SpecimenRow>> rows = savedRows(w, QStringLiteral("calibrated"), archive);
    QVERIFY(rows && rows->size() == 2);
    QCOMPARE(calibration::displacementText(rows->at(0).calibration, 1), expiredText);
    QCOMPARE(calibration::displacementText(rows->at(1).calibration, 2),
             QStringLiteral("在有效期内（证书 JZ-2，有效期至 %1）").arg(today.addDays(355).toString(Qt::ISODate)));
    QVERIFY2(calibration::snapshotSummary(rows->at(0).calibration).contains(QStringLiteral("温度传感器2：在有效期内（证书 WD-2")),
             qPrintable(rows->at(0).calibration));
    testui::closeMessages();
    w.exitProgram();
    testui::closeMessages();
}

QTEST_MAIN(TestCalibrationWarning)
#include "tst_calibration_warning.moc"
