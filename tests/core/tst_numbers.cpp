#include "core/numbers.h"

#include <QtTest>

#include <limits>

class TestNumbers : public QObject {
    Q_OBJECT
private slots:
    void rounding_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("tie to even down") << 60.25f << 1 << "60.2";
        QTest::newRow("tie to even up") << 60.75f << 1 << "60.8";
        QTest::newRow("not a tie in binary") << 60.35f << 1 << "60.3";
        QTest::newRow("DS quotient") << float(630.0f / 1.9f) << 3 << "331.579";
        QTest::newRow("900") << float(630.0f / 0.7f) << 3 << "900";
        QTest::newRow("negative") << -0.2f << 3 << "-0.2";
        QTest::newRow("two decimals") << 12.345f << 2 << "12.35";
        QTest::newRow("three decimals of temperature") << float(983.0 / 16.38) << 3 << "60.012";
    }
    void rounding()
    {
        QFETCH(float, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(num::text(num::roundTo(value, decimals)), text);
    }

    void wholeNumbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected16");
        QTest::newRow("half to even 0.5") << 0.5 << 0;
        QTest::newRow("half to even 1.5") << 1.5 << 2;
        QTest::newRow("half to even 2.5") << 2.5 << 2;
        QTest::newRow("45.5 to 46") << 45.5 << 46;
        QTest::newRow("negative half") << -2.5 << -2;
        QTest::newRow("saturates") << 1e9 << 32767;
        QTest::newRow("saturates low") << -1e9 << -32768;
    }
    void wholeNumbers()
    {
        QFETCH(double, value);
        QFETCH(int, expected16);
        QCOMPARE(int(num::toInt16(value)), expected16);
    }

    void texts_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("shortest");
        QTest::addColumn<QString>("printed");
        QTest::newRow("60") << 60.0f << "60" << " 60 ";
        QTest::newRow("0.8") << 0.8f << "0.8" << " .8 ";
        QTest::newRow("1") << 1.0f << "1" << " 1 ";
        QTest::newRow("zero") << 0.0f << "0" << " 0 ";
        QTest::newRow("-1.25") << -1.25f << "-1.25" << "-1.25 ";
        QTest::newRow("-0.5") << -0.5f << "-0.5" << "-.5 ";
        QTest::newRow("seven digits") << 1.23456789f << "1.234568" << " 1.234568 ";
        QTest::newRow("720") << 720.0f << "720" << " 720 ";
        QTest::newRow("331.579") << 331.579f << "331.579" << " 331.579 ";
    }
    void texts()
    {
        QFETCH(float, value);
        QFETCH(QString, shortest);
        QFETCH(QString, printed);
        QCOMPARE(num::text(value), shortest);
        QCOMPARE(num::printForm(value), printed);
        // Reading the text back and writing it again is stable, as files rely on.
        QCOMPARE(num::text(*num::parseFloat(shortest)), shortest);
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "60" << true << 60.0;
        QTest::newRow("blanks") << " 1 " << true << 1.0;
        QTest::newRow("cut setting") << "-1." << true << -1.0;
        QTest::newRow("no leading zero") << ".8" << true << 0.8;
        QTest::newRow("exponent") << "1.5E+02" << true << 150.0;
        QTest::newRow("plus sign") << "+2" << true << 2.0;
        QTest::newRow("letter") << "a" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("trailing garbage") << "12abc" << false << 0.0;
        QTest::newRow("comma decimal") << "1,5" << false << 0.0;
        QTest::newRow("two numbers") << "1 2" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("overflow") << "1e400" << false << 0.0;
        QTest::newRow("underflow reads as zero") << "-1e-400" << true << 0.0;
        QTest::newRow("long whole part overflows") << QString(QLatin1Char('9')).repeated(400) << false << 0.0;
        QTest::newRow("long fraction underflows") << QStringLiteral("0.") + QString(QLatin1Char('0')).repeated(400) + QStringLiteral("1") << true << 0.0;
        // The digits decide as much as the exponent's sign: 1 and 400 zeros e-1 is 1e399.
        const QString oneAnd400Zeros = QStringLiteral("1") + QString(QLatin1Char('0')).repeated(400);
        QTest::newRow("long whole part, negative exponent") << oneAnd400Zeros + QStringLiteral("e-1") << false << 0.0;
        QTest::newRow("long whole part, exponent brings it back") << oneAnd400Zeros + QStringLiteral("e-400") << true << 1.0;
        QTest::newRow("long fraction, positive exponent") << QStringLiteral("0.") + QString(QLatin1Char('0')).repeated(800) + QStringLiteral("1e300") << true << 0.0;
        QTest::newRow("long fraction, exponent brings it back") << QStringLiteral("-0.") + QString(QLatin1Char('0')).repeated(400) + QStringLiteral("1e402") << true << -10.0;
        QTest::newRow("exponent beyond any integer") << QStringLiteral("1e99999999999999999999999") << false << 0.0;
        QTest::newRow("negative exponent beyond any integer") << QStringLiteral("1e-99999999999999999999999") << true << 0.0;
        QTest::newRow("exponent without digits") << "1e" << false << 0.0;
        QTest::newRow("point alone") << "." << false << 0.0;
        QTest::newRow("trailing point") << "5." << true << 5.0;
        QTest::newRow("full-width digit") << "\uFF11" << false << 0.0;
    }
    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, value);
        const auto v = num::parse(text);
        QCOMPARE(v.has_value(), isNumber);
        if (isNumber)
            QCOMPARE(*v, value);
    }

    // Beyond a 32-bit float: too large is no number, too small is 0, wherever the digits put the value.
    void floatRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<float>("value");
        QTest::newRow("1e300") << "1e300" << false << 0.0f;
        QTest::newRow("1e39") << "1e39" << false << 0.0f;
        QTest::newRow("-1e39") << "-1e39" << false << 0.0f;
        QTest::newRow("largest float") << "3.4028235e38" << true << std::numeric_limits<float>::max();
        QTest::newRow("beyond the largest float") << "3.5e38" << false << 0.0f;
        QTest::newRow("1 and 400 zeros e-1") << QStringLiteral("1") + QString(QLatin1Char('0')).repeated(400) + QStringLiteral("e-1") << false << 0.0f;
        QTest::newRow("1e-50") << "1e-50" << true << 0.0f;
        QTest::newRow("1e-400") << "1e-400" << true << 0.0f;
    }
    void floatRange()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(float, value);
        const auto v = num::parseFloat(text);
        QCOMPARE(v.has_value(), isNumber);
        if (isNumber)
            QCOMPARE(*v, value);
    }
};

QTEST_APPLESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
