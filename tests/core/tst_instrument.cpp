/*
 * Pins the byte protocol of the instrument in both directions: takeFrame turns received blocks
 * into values, and the command builders must yield exact bytes. Each test runs once per row of the
 * table filled by the function of the same name ending in _data. The expected bytes are written
 * out as literals, so a change of the wire format shows up here even when encoder and decoder
 * change together.
 */
#include "core/instrument.h"

#include "support/byte_strings.h"

#include <QtTest>

namespace {
using testui::bytes;
} // namespace

class TestInstrument : public QObject {
    Q_OBJECT
private slots:
    void frameIntake_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("disp1");
        QTest::addColumn<int>("temp1");
        // After the start byte 27 come disp1, disp2, temp1 and temp2, high byte first: 0x3F 0xFF
        // is 63 * 256 + 255 = 16383, and 0x15 0x87 is 21 * 256 + 135 = 5511.
        const QByteArray frame = bytes({27, 0x3F, 0xFF, 0, 0, 0x15, 0x87, 0x11, 0x78});
        QTest::newRow("one frame") << frame << true << 16383 << 5511;
        QTest::newRow("two piled frames use the first") << frame + bytes({27, 0, 1, 0, 0, 0, 0, 0, 0}) << true << 16383 << 5511;
        QTest::newRow("trailing bytes dropped") << frame + bytes({1, 2, 3}) << true << 16383 << 5511;
        QTest::newRow("wrong start byte") << bytes({0x1C, 0, 1, 0, 0, 0, 0, 0, 0}) << false << 0 << 0;
        QTest::newRow("short block") << frame.left(8) << false << 0 << 0;
        QTest::newRow("empty") << QByteArray() << false << 0 << 0;
        // A high byte of 128 sets the sign bit of a 16-bit value. One such byte has the whole
        // block refused, even if the other values are good.
        QTest::newRow("high byte 128 in disp2") << bytes({27, 0, 1, 0x80, 0, 0, 0, 0, 0}) << false << 0 << 0;
        QTest::newRow("high byte 255 in temp2") << bytes({27, 0, 1, 0, 0, 0, 0, 0xFF, 0}) << false << 0 << 0;
        // takeFrame does not search for a start byte further on; the block has to begin with it.
        QTest::newRow("garbage before a frame") << bytes({5}) + frame << false << 0 << 0;
    }
    void frameIntake()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, accepted);
        const auto f = takeFrame(block);
        QCOMPARE(f.has_value(), accepted);
        if (accepted) {
            QFETCH(int, disp1);
            QFETCH(int, temp1);
            QCOMPARE(int(f->disp1), disp1);
            QCOMPARE(int(f->temp1), temp1);
            QCOMPARE(takeFrame(encodeFrame(*f)), f);
        }
    }

    void commands_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("expected");
        // The count goes out high byte first: 21 * 256 + 79 = 5455. A zero of 2 lowers it by 33 to
        // 5422, and 25 degrees more raise it by 410 to 5865, about 16.4 counts per degree.
        QTest::newRow("set-point 60") << cmd::setPoint(60.0f, 0.0f) << bytes({24, 21, 79, 0, 0});
        QTest::newRow("set-point 60 zero 2") << cmd::setPoint(60.0f, 2.0f) << bytes({24, 21, 46, 0, 0});
        QTest::newRow("set-point 60 zero 0.5") << cmd::setPoint(60.0f, 0.5f) << bytes({24, 21, 71, 0, 0});
        QTest::newRow("set-point 85") << cmd::setPoint(85.0f, 0.0f) << bytes({24, 22, 233, 0, 0});
        QTest::newRow("set-point 85.4") << cmd::setPoint(85.4f, 0.0f) << bytes({24, 22, 239, 0, 0});
        // Immersion has its codes the other way round: true sends 85 here, while the switches
        // below send 170 for true.
        QTest::newRow("immersed") << cmd::immersion(true) << bytes({25, 85, 0, 0, 0});
        QTest::newRow("dry") << cmd::immersion(false) << bytes({25, 170, 0, 0, 0});
        QTest::newRow("wheel on") << cmd::testWheel(true) << bytes({26, 170, 0, 0, 0});
        QTest::newRow("wheel off") << cmd::testWheel(false) << bytes({26, 85, 0, 0, 0});
        QTest::newRow("temperature control on") << cmd::temperatureControl(true) << bytes({27, 170, 0, 0, 0});
        QTest::newRow("temperature control off") << cmd::temperatureControl(false) << bytes({27, 85, 0, 0, 0});
        QTest::newRow("homing") << cmd::homing() << bytes({28, 85, 0, 0, 0});
        QTest::newRow("pause") << cmd::pause(true) << bytes({29, 170, 0, 0, 0});
        QTest::newRow("resume") << cmd::pause(false) << bytes({29, 85, 0, 0, 0});
        QTest::newRow("start") << cmd::testRun(true) << bytes({30, 170, 0, 0, 0});
        QTest::newRow("stop") << cmd::testRun(false) << bytes({30, 85, 0, 0, 0});
        QTest::newRow("shutdown") << cmd::shutdown() << bytes({32, 85, 0, 0, 0});
        // This command has ten bytes instead of five. Its second byte is a bit mask, 1 for
        // displacement 1 plus 2 for displacement 2, so both give 3.
        QTest::newRow("both channels") << cmd::channels(true, true) << bytes({33, 3, 0, 0, 0, 0, 0, 0, 0, 0});
        QTest::newRow("displacement 2 only") << cmd::channels(false, true) << bytes({33, 2, 0, 0, 0, 0, 0, 0, 0, 0});
        QTest::newRow("none") << cmd::channels(false, false) << bytes({33, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    void commands()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, expected);
        QCOMPARE(command, expected);
    }
};

QTEST_APPLESS_MAIN(TestInstrument)
#include "tst_instrument.moc"
