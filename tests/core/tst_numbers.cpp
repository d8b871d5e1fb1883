/*
 * Checks how numbers are rounded, written as text and read back. Fixed tables state the expected
 * results for chosen edge cases, while the loops over generated values compare a fast routine with
 * a slower reference: writeText with text, parse with std::from_chars, and parseFloatToken with
 * parseFloat. The generators start from fixed seeds, so a failure comes back on the next run with
 * the same value. Where the sign of zero or the last bit matters, values are compared as bytes
 * rather than with ==.
 */
#include "core/numbers.h"

#include <QtTest>

#include <charconv>
#include <cstring>
#include <string>
#include <limits>

class TestNumbers : public QObject {
    Q_OBJECT
private slots:
    void rounding_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        // 60.25 and 60.75 are exact in binary, so they are true ties and go to the even digit:
        // 60.2 and 60.8.
        QTest::newRow("tie to even down") << 60.25f << 1 << "60.2";
        QTest::newRow("tie to even up") << 60.75f << 1 << "60.8";
        // The nearest float to 60.35 lies slightly below it, so this rounds down without being a
        // tie. 12.345f further down is stored slightly above its decimal value and therefore gives
        // 12.35.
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
        // The rounded value is compared as text because most decimals, such as 60.2, have no exact
        // float.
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
        // Values outside the 16-bit range stop at its ends, 32767 and -32768, instead of wrapping
        // round.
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
        // The printed form puts a blank where a minus sign would stand and another blank at the
        // end. It also drops the zero before the point, so 0.8 becomes " .8 " and -0.5 becomes
        // "-.5 ", but 0 itself keeps its digit.
        QTest::newRow("60") << 60.0f << "60" << " 60 ";
        QTest::newRow("0.8") << 0.8f << "0.8" << " .8 ";
        QTest::newRow("1") << 1.0f << "1" << " 1 ";
        QTest::newRow("zero") << 0.0f << "0" << " 0 ";
        QTest::newRow("-1.25") << -1.25f << "-1.25" << "-1.25 ";
        QTest::newRow("-0.5") << -0.5f << "-0.5" << "-.5 ";
        // Text carries seven significant digits, not seven decimals: 1.23456789 ends after six
        // decimals as 1.234568.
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

    // The file writers' bytes must be exactly the read-outs' text, in particular where rounding to seven
    // digits is a tie, where the form switches to an exponent, and at the ends of a float's range.
    void bytesMatchText_data()
    {
        QTest::addColumn<float>("value");
        QTest::newRow("zero") << 0.0f;
        QTest::newRow("minus zero") << -0.0f;
        QTest::newRow("60.25") << 60.25f;
        QTest::newRow("331.579") << 331.579f;
        QTest::newRow("0.1") << 0.1f;
        QTest::newRow("-2") << -2.0f;
        // Between 2^23 and 2^24 floats are exactly the whole numbers, so an 8-digit number ending
        // in 5 is stored exactly and lies halfway between two 7-digit results.
        QTest::newRow("tie, odd whole number") << 12345675.0f;
        // The two rules part here: half to even gives 1.234566e+07, half up would give
        // 1.234567e+07. For 12345675 both give 1.234568e+07, so that row alone could not tell them
        // apart.
        QTest::newRow("tie, half up is not half to even") << 12345665.0f;
        QTest::newRow("tie, negative") << -12345675.0f;
        QTest::newRow("tie, halves") << 1234567.5f;
        QTest::newRow("tie, quarters") << 123456.75f;
        QTest::newRow("tie, eighths") << 12345.625f;
        QTest::newRow("tie carries to 1e+07") << 9999999.5f;
        // This is the largest float ending in 5 as a whole number; from 2^24 on, floats are at
        // least 2 apart and whole numbers among them are even.
        QTest::newRow("tie at 2^24 - 1") << 16777215.0f;
        QTest::newRow("not a tie, 8 digits even") << 12345674.0f;
        QTest::newRow("1e7") << 1e7f;
        QTest::newRow("9999999") << 9999999.0f;
        QTest::newRow("rounds up to 1e7") << 9999999.7f;
        // 1e-4f is stored as about 9.9999997e-05, and rounding to seven digits carries it up to
        // 1e-4. The next float down stays at 9.999999e-05, so the decimal exponent has to be taken
        // after rounding, not before.
        QTest::newRow("1e-4") << 1e-4f;
        QTest::newRow("below 1e-4") << std::nextafter(1e-4f, 0.0f);
        QTest::newRow("1e-5") << 1e-5f;
        QTest::newRow("just below 1e-5") << std::nextafter(1e-5f, 0.0f);
        QTest::newRow("0.00009999999") << 0.00009999999f;
        QTest::newRow("1e-4 minus a little, rounds to 1e-4") << 0.000099999999f;
        QTest::newRow("smallest denormal") << std::numeric_limits<float>::denorm_min();
        QTest::newRow("largest denormal") << std::nextafter(std::numeric_limits<float>::min(), 0.0f);
        QTest::newRow("smallest normal") << std::numeric_limits<float>::min();
        QTest::newRow("largest float") << std::numeric_limits<float>::max();
        QTest::newRow("minus largest float") << -std::numeric_limits<float>::max();
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity();
        QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN();
    }
    void bytesMatchText()
    {
        QFETCH(float, value);
        char buffer[num::kMaxTextBytes];
        // The length comes from the returned end pointer, so the test does not count on a
        // terminating zero in the buffer.
        const char *end = num::writeText(value, buffer);
        QCOMPARE(QByteArray(buffer, end - buffer), num::text(value).toLatin1());
    }

    // Bit patterns spread over every sign, exponent and mantissa, and the exact halves among 8-digit numbers.
    void bytesMatchTextOverManyValues()
    {
        char buffer[num::kMaxTextBytes];
        int checked = 0;
        QString mismatch;
        // QFAIL returns from the function it stands in without a value, so it cannot be used in
        // this lambda. The lambda notes the mismatch and leaves the failing to its caller. Texts
        // are compared rather than floats, which lets NaN patterns be checked too.
        auto matches = [&](float v) {
            ++checked;
            const char *end = num::writeText(v, buffer);
            const QByteArray bytes(buffer, end - buffer);
            const QByteArray expected = num::text(v).toLatin1();
            if (bytes == expected)
                return true;
            mismatch = QStringLiteral("%1: %2 instead of %3")
                           .arg(double(v), 0, 'g', 9)
                           .arg(QString::fromLatin1(bytes), QString::fromLatin1(expected));
            return false;
        };
        uint32_t bits = 0x12345678;
        for (int i = 0; i < 300000; ++i) {
            // The unsigned product wraps modulo 2^32. With an odd increment and a multiplier that
            // is 1 modulo 4, the sequence repeats only after all 2^32 patterns, so the 300000
            // values tried here are distinct.
            bits = bits * 1664525u + 1013904223u;
            float v;
            // Copying the bytes is the defined way to read an integer's bits as a float; a pointer
            // cast would break the aliasing rules.
            std::memcpy(&v, &bits, sizeof v);
            if (!matches(v))
                QFAIL(qPrintable(mismatch));
        }
        // Odd 8-digit whole numbers below 2^24 are exact halves, and so are their halves with 8 digits.
        for (uint32_t n = 10000005; n < (1u << 24); n += 1130)
            for (int shift = 0; shift < 4; ++shift)
                if (!matches(std::ldexp(float(n), -shift)))
                    QFAIL(qPrintable(mismatch));
        // The first loop alone makes exactly 300000 checks, so this fails if the second one did
        // not run. That one adds 5998 numbers with 4 shifts each, 23992 checks.
        QVERIFY(checked > 300000);
    }

    // Plain decimals of up to 15 digits take a shorter way than from_chars; they must read the same double.
    void plainDecimalsReadAsFromChars()
    {
        uint64_t state = 0x9E3779B97F4A7C15u;
        auto next = [&state] { return state = state * 6364136223846793005u + 1442695040888963407u; };
        for (int i = 0; i < 200000; ++i) {
            const uint64_t r = next();
            // Gives 1 to 15 digits. 15 digits stay below 2^53 and powers of ten up to 10^15 are
            // exact in a double, so a single division can give the correctly rounded result. With
            // more digits that no longer holds in general.
            const int digits = 1 + int((r >> 8) % 15);
            std::string text = (r & 1) ? "-" : "";
            const int point = int((r >> 16) % uint64_t(digits + 1)); // digits before the point
            uint64_t digitSource = next();
            for (int d = 0; d < digits; ++d) {
                // With point at 0 the text starts with the point, as in ".123". With point equal
                // to digits this is not reached and a whole number results, so no text ends in a
                // point.
                if (d == point)
                    text += '.';
                text += char('0' + digitSource % 10);
                digitSource /= 10;
                // Once the source is used up, the remaining digits would all be 0, so a new one is
                // drawn.
                if (digitSource == 0)
                    digitSource = next();
            }
            double expected = 0;
            // The reference reads the digits without the sign, which is put back by negation. That
            // is exact and turns 0 into -0.0.
            const char *begin = text.data() + ((r & 1) ? 1 : 0);
            std::from_chars(begin, text.data() + text.size(), expected);
            if (r & 1)
                expected = -expected;
            const auto v = num::parse(std::string_view(text));
            // memcmp demands the same bits: == would accept 0.0 for -0.0, and QCOMPARE allows
            // doubles a small relative difference.
            if (!v || std::memcmp(&*v, &expected, sizeof expected) != 0)
                QFAIL(qPrintable(QStringLiteral("%1 read as %2, from_chars gives %3")
                                     .arg(QString::fromStdString(text)).arg(v ? *v : -1.0, 0, 'g', 17).arg(expected, 0, 'g', 17)));
        }
    }

    // The file reader's inline way for tokens must read every token as parseFloat does: the same float to
    // the bit (signed zero included), and nothing where parseFloat finds no number. Random tokens over the
    // characters numbers are made of, plus the edges of the inline way (15 and 16 digits, signs, points).
    void tokenReadAsParseFloat()
    {
        auto same = [](const std::string &text) {
            const auto quick = num::parseFloatToken(std::string_view(text));
            const auto full = num::parseFloat(std::string_view(text));
            // Both readers finding no number counts as agreement. The values may be dereferenced
            // only after this check, when both or neither are there.
            if (quick.has_value() != full.has_value())
                return false;
            return !quick || std::memcmp(&*quick, &*full, sizeof(float)) == 0;
        };
        // 16777217 is 2^24 + 1, halfway between two floats, and 3.4028235e38 and 1e39 lie on
        // either side of the limit of a float's range.
        const char *edges[] = {"", "-", "+", ".", "-.", "+.5", "5.", "-0", "-0.000", "0", "123456789012345",
                               "1234567890123456", "-99999999999999.9", "0.00000000000001", "000000000000000.1",
                               "1e5", "1E-3", "1.5e", "--1", "1-", "1..2", "3.4028235e38", "1e39", "16777217",
                               "0.1", "2.675", "99999999999999.95"};
        for (const char *e : edges)
            QVERIFY2(same(e), e);
        // The digits stand here four times, so 40 of 45 draws give a digit. That makes long runs
        // of digits common while signs, points and exponents still turn up in odd places.
        static const char alphabet[] = "0123456789012345678901234567890123456789.-+eE";
        uint64_t state = 0x2545F4914F6CDD1Du;
        auto next = [&state] { return state = state * 6364136223846793005u + 1442695040888963407u; };
        for (int i = 0; i < 300000; ++i) {
            const uint64_t r = next();
            std::string text;
            // Lengths run from 0 to 20, so empty tokens and tokens beyond 15 and 16 digits both
            // occur.
            const int length = int(r % 21);
            uint64_t chars = next();
            for (int k = 0; k < length; ++k) {
                // sizeof counts the terminating zero of the array, which must not end up in a
                // token, hence the 1 taken off.
                text += alphabet[chars % (sizeof alphabet - 1)];
                chars /= sizeof alphabet - 1;
                // Each draw uses up a factor of 45. A rest below 64 is too small to pick evenly
                // among the characters, so a fresh number is taken.
                if (chars < 64)
                    chars = next();
            }
            if (!same(text))
                QFAIL(("read otherwise than parseFloat reads it: " + text).c_str());
        }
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
        // std::from_chars accepts "nan" and "inf", so a parser built on it has to refuse them
        // itself.
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        // Too large and too small are treated differently: overflow is no number, underflow is a
        // valid zero.
        QTest::newRow("overflow") << "1e400" << false << 0.0;
        QTest::newRow("underflow reads as zero") << "-1e-400" << true << 0.0;
        QTest::newRow("long whole part overflows") << QString(QLatin1Char('9')).repeated(400) << false << 0.0;
        QTest::newRow("long fraction underflows") << QStringLiteral("0.") + QString(QLatin1Char('0')).repeated(400) + QStringLiteral("1") << true << 0.0;
        // The digits decide as much as the exponent's sign: 1 and 400 zeros e-1 is 1e399.
        const QString oneAnd400Zeros = QStringLiteral("1") + QString(QLatin1Char('0')).repeated(400);
        QTest::newRow("long whole part, negative exponent") << oneAnd400Zeros + QStringLiteral("e-1") << false << 0.0;
        // The value is 1e400 * 1e-400 = 1. Neither the digits nor the exponent would fit a double
        // alone, so they have to be weighed together.
        QTest::newRow("long whole part, exponent brings it back") << oneAnd400Zeros + QStringLiteral("e-400") << true << 1.0;
        // The 1 stands at the 801st decimal, so the value is 1e-801 * 1e300 = 1e-501, which is 0
        // in a double in spite of the positive exponent.
        QTest::newRow("long fraction, positive exponent") << QStringLiteral("0.") + QString(QLatin1Char('0')).repeated(800) + QStringLiteral("1e300") << true << 0.0;
        // Here the 1 stands at the 401st decimal, and 1e-401 * 1e402 = 10.
        QTest::newRow("long fraction, exponent brings it back") << QStringLiteral("-0.") + QString(QLatin1Char('0')).repeated(400) + QStringLiteral("1e402") << true << -10.0;
        // The exponent itself overflows a 64-bit integer. It must not wrap round, because its sign
        // decides between no number and 0.
        QTest::newRow("exponent beyond any integer") << QStringLiteral("1e99999999999999999999999") << false << 0.0;
        QTest::newRow("negative exponent beyond any integer") << QStringLiteral("1e-99999999999999999999999") << true << 0.0;
        QTest::newRow("exponent without digits") << "1e" << false << 0.0;
        QTest::newRow("point alone") << "." << false << 0.0;
        QTest::newRow("trailing point") << "5." << true << 5.0;
        // Unicode counts this character as a digit, but only the ASCII digits make a number here.
        QTest::newRow("full-width digit") << "\uFF11" << false << 0.0;
    }
    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, value);
        // QCOMPARE takes -0.0 and 0.0 as equal, so the underflow rows do not fix the sign of the
        // zero.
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
        // This decimal is slightly above the exact largest float, about 3.40282347e38, yet rounds
        // to it. Comparing the double with the largest float before converting would wrongly
        // refuse it.
        QTest::newRow("largest float") << "3.4028235e38" << true << std::numeric_limits<float>::max();
        QTest::newRow("beyond the largest float") << "3.5e38" << false << 0.0f;
        QTest::newRow("1 and 400 zeros e-1") << QStringLiteral("1") + QString(QLatin1Char('0')).repeated(400) + QStringLiteral("e-1") << false << 0.0f;
        // The smallest positive float is about 1.4e-45, so 1e-50 becomes 0 although a double still
        // holds it.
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
