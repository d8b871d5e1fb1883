// The calibration register window as the equipment manager uses it: records typed in and added (a displacement
// sensor's with its table file), a bad date refused with the archive's words, a record withdrawn with a reason;
// what the window shows is what the archive keeps.
#include "archive/archive_store.h"
#include "files/conversion_table.h"
#include "labui/calibration_window.h"
#include "support/ui_actions.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestCalibrationWindow : public QObject {
    Q_OBJECT
private slots:
    void addRefuseAndWithdraw();
    void cleanup() { testui::closeMessages(); }

private:
    QTemporaryDir m_dir;
};

namespace {

template <class T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no %s", name);
    return c;
}

void type(QWidget *w, const char *name, const QString &text)
{
    auto *e = child<QLineEdit>(w, name);
    e->clear();
    // Keys for what a keyboard types; Chinese as an input method commits it.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 128;
    if (ascii)
        QTest::keyClicks(e, text);
    else
        e->insert(text);
}

} // namespace

void TestCalibrationWindow::addRefuseAndWithdraw()
{
    const QString db = m_dir.filePath(QStringLiteral("archive.sqlite"));
    const QString table = m_dir.filePath(QStringLiteral("zhb.txt"));
    TableValues values{};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i % 11) * 3.0f;
    QVERIFY(writeTableFile(table, values));

    CalibrationWindow w(db, table);
    w.show();
    QSignalSpy loaded(&w, &CalibrationWindow::loaded);
    QVERIFY(loaded.wait(10000) || loaded.count() > 0);
    auto *list = child<QTableWidget>(&w, "calibrationTable");
    QCOMPARE(list->rowCount(), 0);

    // Displacement sensor 2, with the table file the window offers.
    child<QComboBox>(&w, "calibrationSensor")->setCurrentIndex(1);
    type(&w, "calibrationCertificate", QStringLiteral("JZ-2026-02"));
    type(&w, "calibrationCalibratedOn", QStringLiteral("2026-01-08"));
    type(&w, "calibrationValidUntil", QStringLiteral("2027-01-07"));
    type(&w, "calibrationBy", QStringLiteral("省计量院"));
    type(&w, "calibrationReason", QStringLiteral("年度标定"));
    QTest::mouseClick(child<QPushButton>(&w, "calibrationAdd"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 1, 10000);
    QCOMPARE(list->item(0, 1)->text(), QStringLiteral("位移传感器2"));
    QCOMPARE(list->item(0, 2)->text(), QStringLiteral("JZ-2026-02"));
    QCOMPARE(list->item(0, 6)->text(), QStringLiteral("有效"));

    // A temperature sensor with its end before its start: refused in a box, nothing added.
    child<QComboBox>(&w, "calibrationSensor")->setCurrentIndex(2);
    QVERIFY(!child<QLineEdit>(&w, "calibrationTableFile")->isEnabled());
    type(&w, "calibrationCertificate", QStringLiteral("WD-1"));
    type(&w, "calibrationValidUntil", QStringLiteral("2025-12-31"));
    type(&w, "calibrationReason", QStringLiteral("年度标定"));
    QTest::mouseClick(child<QPushButton>(&w, "calibrationAdd"), Qt::LeftButton);
    QMessageBox *refused = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (refused = testui::findMessage()) != nullptr; }, 10000));
    QVERIFY2(refused->text().contains(QStringLiteral("有效期至 2025-12-31 早于标定日期 2026-01-08")), qPrintable(refused->text()));
    testui::closeMessages();

    // Withdrawn with its reason: the row stays, marked; the archive keeps the same.
    list->selectRow(0);
    type(&w, "calibrationWithdrawReason", QStringLiteral("证书编号录错"));
    QTest::mouseClick(child<QPushButton>(&w, "calibrationWithdraw"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list->item(0, 6)->text(), QStringLiteral("已撤销（证书编号录错）"), 10000);
    QCOMPARE(list->rowCount(), 1);
    QTRY_VERIFY(!w.isBusy());

    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    const auto kept = store.calibrations(&error);
    QVERIFY2(kept && kept->size() == 1, qPrintable(error));
    QFile tableFile(table);
    QVERIFY(tableFile.open(QIODevice::ReadOnly));
    QCOMPARE(kept->front().tableSha256, sha256Hex(tableFile.readAll()));
    QVERIFY(kept->front().withdrawn);
    QCOMPARE(kept->front().calibratedOn, QDate(2026, 1, 8));
}

QTEST_MAIN(TestCalibrationWindow)
#include "tst_calibration_window.moc"
