// The code page 936 table that tests/windows also runs against Windows' own conversion: here through
// gbk::decode/encode, with ICU.
#include "core/gbk.h"
#include "core/gbk_cases.h"

#include <QtTest>

class TestGbk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(gbk::available(), "this Qt has no code page 936 codec (ICU)"); }

    void table_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("valid");
        for (const gbk_cases::Case &c : gbk_cases::all())
            QTest::newRow(c.name) << QByteArray::fromStdString(c.bytes) << QString::fromStdU16String(c.text)
                                  << int(c.way) << c.valid;
    }
    void table()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(int, way);
        QFETCH(bool, valid);
        if (way != int(gbk_cases::Way::Encode)) {
            QCOMPARE(gbk::decode(bytes), text);
            // What the file readers rely on: refused bytes do not encode back as they were.
            QCOMPARE(gbk::encode(gbk::decode(bytes)) == bytes, valid);
        }
        if (way != int(gbk_cases::Way::Decode)) {
            QCOMPARE(gbk::encode(text), bytes);
            QCOMPARE(gbk::canEncode(text), valid);
        }
    }
};

QTEST_APPLESS_MAIN(TestGbk)
#include "tst_gbk.moc"
