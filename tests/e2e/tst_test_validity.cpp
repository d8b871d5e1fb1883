// Tests run against the simulator with the faults a lab meets (the chamber off its temperature for five
// minutes, the line silent for two minutes, a test stopped at 50 minutes), saved the operator's way: the
// archive judges each from its samples and keeps the verdict and its reasons with the entry.
#include "app/form1.h"
#include "archive/archive_recorder.h"
#include "archive/archive_store.h"
#include "e2e/sim_world.h"
#include "lab/archive_record.h"
#include "support/ui_actions.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

using namespace e2e;

class TestTestValidity : public QObject {
    Q_OBJECT
private slots:
    void faultsAreJudged_data();
    void faultsAreJudged();
};

// The plant holds 60 °C without noise, so a clean test is judged valid and a fault is the only finding.
const QStringList kSteady{"--temp", "60", "--temp-noise", "0"};

void TestTestValidity::faultsAreJudged_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<double>("stopAtMinutes"); // 0: runs to its working time
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason"); // the start of the first reason

    QTest::newRow("no fault") << QStringList{} << 0.0 << QStringLiteral("有效") << QString();
    QTest::newRow("chamber 1.5 °C off for 5 minutes") << QStringList{"--drift-at", "1200", "--drift-for", "300", "--drift-by", "1.5"}
                                                      << 0.0 << QStringLiteral("无效") << QStringLiteral("试验温度超出 ±1 ℃ 共 ");
    QTest::newRow("line silent for 2 minutes") << QStringList{"--pause-at-run", "1200", "--pause-for", "120"} << 0.0
                                               << QStringLiteral("有疑问") << QStringLiteral("样本间断");
    // A stop clears the sample count, so the saved file holds the first row only (the journal keeps them all).
    QTest::newRow("stopped at 50 minutes") << QStringList{} << 50.0 << QStringLiteral("无效")
                                           << QStringLiteral("未达到工作时间（最后样本在 0.0 min，工作时间 60 min）");
}

void TestTestValidity::faultsAreJudged()
{
    QFETCH(QStringList, faults);
    QFETCH(double, stopAtMinutes);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);

    Simulator sim(kRate + kSteady + faults);
    QVERIFY2(!sim.pty().isEmpty(), "the simulator did not report its pseudo-terminal");
    DemoWorld world(sim.pty());
    QVERIFY(world.isValid());
    const QString archive = qEnvironmentVariable("RUTLAB_ARCHIVE");

    Form1 w;
    w.show();
    const RutRecord &r = w.record();
    QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QLineEdit *>(QStringLiteral("Text3"))->text().isEmpty(), 10000);
    clickOption(w.findChild<QRadioButton *>(QStringLiteral("Option7")));
    QTRY_VERIFY_WITH_TIMEOUT(r.testRunning, 30000);
    if (stopAtMinutes > 0) {
        QTRY_VERIFY_WITH_TIMEOUT(!r.testRunning || r.elapsedSeconds >= stopAtMinutes * 60, kTestWaitMs);
        QVERIFY(r.testRunning);
        clickOption(w.findChild<QRadioButton *>(QStringLiteral("Option8")));
        QMessageBox *question = testui::findMessage(QStringLiteral("确实要停止试验吗?"));
        QVERIFY(question);
        question->button(QMessageBox::Ok)->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!r.testRunning, kTestWaitMs);
    testui::closeMessages();

    const std::optional<std::vector<SpecimenRow>> rows = savedRows(w, QStringLiteral("judged"), archive);
    QVERIFY(rows && !rows->empty());
    // At a hundred times the speed, a machine that stalls the simulator for a tenth of a second makes a
    // gap of ten test seconds: a short gap is what a busy machine makes, and only the longest gap is
    // checked. The line silent for two minutes makes one of 120 s, give or take a sample period.
    static const QRegularExpression gaps(QStringLiteral("样本间断 \\d+ 处，最长 (\\d+) s"));
    for (const SpecimenRow &row : *rows) {
        const QString judged = validityText(row.validity) + QStringLiteral("：") + row.validityReasons;
        const QRegularExpressionMatch gap = gaps.match(row.validityReasons);
        const int longestGap = gap.hasMatch() ? gap.captured(1).toInt() : 0;
        if (reason.isEmpty()) {
            // Nothing found but what could not be checked, or short gaps of a busy machine.
            QStringList findings = row.validityReasons.split(QStringLiteral("；"), Qt::SkipEmptyParts);
            findings.removeAll(QStringLiteral("未核对位移传感器标定范围"));
            if (longestGap < 60)
                findings.removeAll(gap.captured(0));
            QVERIFY2(findings.isEmpty(), qPrintable(judged));
            continue;
        }
        QVERIFY2(validityText(row.validity) == verdict, qPrintable(judged));
        QVERIFY2(row.validityReasons.startsWith(reason), qPrintable(judged));
        if (reason.startsWith(QStringLiteral("样本间断")))
            QVERIFY2(longestGap >= 110 && longestGap <= 130, qPrintable(judged));
    }
    testui::closeMessages();
    w.exitProgram();
    testui::closeMessages();
}

QTEST_MAIN(TestTestValidity)
#include "tst_test_validity.moc"
