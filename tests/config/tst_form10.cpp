// Specimen coefficient: opens on the stored C2, confirm stores "1 " or "2 " and discards the window.
#include "config/form10.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test calls each _data slot once, then runs init, the test and cleanup for every row it added,
// so no row sees the record or the file of the one before.
class TstForm10 : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    RutRecord record;
    // Turns null by itself when the window is destroyed. confirm uses that to see the window go,
    // and cleanup then deletes a null pointer, which does nothing.
    QPointer<Form10> form;

    QString iniPath() const { return dir.filePath(QStringLiteral("system.ini")); }
    QRadioButton *option(int n) { return form->findChild<QRadioButton *>(QStringLiteral("Option%1").arg(n)); }
    void open()
    {
        form = new Form10(record, SettingsStore(iniPath()));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

private slots:
    void init()
    {
        QFile::remove(iniPath());
        record = RutRecord{};
    }
    void cleanup() { delete form; }

    void opensOnStoredCoefficient_data()
    {
        QTest::addColumn<float>("coefC2");
        QTest::addColumn<int>("selected");
        QTest::newRow("1.0") << 1.0f << 1;
        QTest::newRow("0.8") << 0.8f << 2;
        QTest::newRow("neither: the design's C2=1.0") << 2.0f << 1;
        // The literal becomes the next float above 0.8f, so this row demands an exact comparison;
        // a tolerant one would tick option 2.
        QTest::newRow("close to 0.8 is not 0.8") << 0.8000001f << 1;
    }

    void opensOnStoredCoefficient()
    {
        QFETCH(float, coefC2);
        QFETCH(int, selected);
        record.coefC2 = coefC2;
        open();
        QVERIFY(option(selected)->isChecked());
        QVERIFY(!option(3 - selected)->isChecked());
        QVERIFY(form->windowFlags().testFlag(Qt::FramelessWindowHint));
        // The type is compared as a whole within the mask, because testFlag(Qt::Tool) would also
        // pass for a Qt::SplashScreen window.
        QCOMPARE(form->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    }

    void confirm_data()
    {
        QTest::addColumn<float>("start");
        QTest::addColumn<int>("click"); // 0: no change
        QTest::addColumn<float>("coefC2");
        QTest::addColumn<QByteArray>("line");

        QTest::newRow("0.8 unchanged") << 0.8f << 0 << 0.8f << QByteArray("value5=2 \r\n");
        QTest::newRow("1.0 to 0.8") << 1.0f << 2 << 0.8f << QByteArray("value5=2 \r\n");
        QTest::newRow("0.8 to 1.0") << 0.8f << 1 << 1.0f << QByteArray("value5=1 \r\n");
        // 2.0 opens with option 1 ticked, and confirming without a click replaces it by 1.0.
        QTest::newRow("neither, confirmed as shown") << 2.0f << 0 << 1.0f << QByteArray("value5=1 \r\n");
    }

    void confirm()
    {
        QFETCH(float, start);
        QFETCH(int, click);
        QFETCH(float, coefC2);
        QFETCH(QByteArray, line);

        record.coefC2 = start;
        open();
        // The click lands 8 pixels from the left edge, on the button's indicator; the centre of a
        // wide radio button can lie outside the area that reacts.
        if (click)
            QTest::mouseClick(option(click), Qt::LeftButton, {}, QPoint(8, option(click)->height() / 2));
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        // A deleteLater() waits for an event loop, to which this test never returns by itself, so
        // pending deletions are carried out here before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY2(!form, "confirm discards the window");
        QCOMPARE(record.coefC2, coefC2);
        QFile ini(iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY2(ini.readAll().contains(line), line.constData()); // the digit and its blank
        QCOMPARE(SettingsStore(iniPath()).readNumber(QStringLiteral("value5"), 2), coefC2 == 1.0f ? 1.0 : 2.0);
    }
};

QTEST_MAIN(TstForm10)
#include "tst_form10.moc"
