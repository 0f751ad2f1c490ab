// SPDX-License-Identifier: GPL-3.0-or-later
// The runtime's number conversions: the locale-free reading of a text's
// leading number and the two ways a number becomes text, in the Polish
// locale and in an English one.
#include "numbers.h"
#include "runtime.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// Polish writes a decimal comma and English a decimal point, so every expected text below comes in
// a pair that differs only in that separator.
const QLocale polish(QLocale::Polish, QLocale::Poland);
const QLocale english(QLocale::English, QLocale::UnitedStates);

// The error a conversion raised, if any.
template<typename Conversion>
std::optional<ErrorCode> errorOf(Conversion conversion)
{
    // Only RuntimeError is caught, so any other exception escapes and fails the test; a
    // conversion's result is thrown away because only whether and how it throws matters here.
    try {
        conversion();
    } catch (const RuntimeError &error) {
        return error.code();
    }
    return std::nullopt;
}

// Used for the rows with no finite value and as the direction for stepping one double past the
// float range.
constexpr double Infinity = std::numeric_limits<double>::infinity();

} // namespace

class NumbersTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt runs cleanup after every test function and after each of its data rows, so putting the
    // default back to the C locale stops one row's locale from leaking into the next row or into
    // tests that never set one.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void readingTakesTheLeadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("overflows");
        // Rows from row never overflow; overflow rows carry 0.0 as expected, which is never
        // compared because the reading must throw instead.
        auto row = [](const char *name, const QString &text, double expected) {
            QTest::newRow(name) << text << expected << false;
        };
        auto overflow = [](const char *name, const QString &text) { QTest::newRow(name) << text << 0.0 << true; };
        row("point", u"1.5"_s, 1.5);
        // Reading ignores the locale, so even with Polish as the default a comma ends the number
        // and "1,5" reads as 1.
        row("comma stops", u"1,5"_s, 1);
        row("empty", QString(), 0);
        row("letters", u"abc"_s, 0);
        row("digits after letters", u"12abc3"_s, 12);
        row("second point stops", u"1.2.3"_s, 1.2);
        // A blank between digits ends the number, although blanks before it are skipped (next
        // row).
        row("blank inside stops", u"3 4"_s, 3);
        row("leading blanks", u" \t\r\n 7"_s, 7);
        row("signs and exponent", u"  -1.5e2"_s, -150);
        row("plus", u"+25"_s, 25);
        row("fraction only", u"-.5"_s, -0.5);
        row("fraction with exponent", u".5E1"_s, 5);
        row("trailing point", u"5."_s, 5);
        row("point alone", u"."_s, 0);
        row("sign alone", u"-"_s, 0);
        // A sign must be followed at once by a digit or a point; otherwise nothing is read and the
        // result is 0, not an error.
        row("two signs", u"+-1"_s, 0);
        row("sign then blank", u"- 1"_s, 0);
        // An exponent marker with no digits after it is dropped, and the mantissa read so far
        // stands.
        row("exponent without digits", u"1e"_s, 1);
        row("exponent sign without digits", u"1e+x"_s, 1);
        row("exponent then junk", u"2E-3x"_s, 0.002);
        // The exponent takes whole digits only: "1e+2.5" stops at the point and gives 1e2 = 100.
        row("exponent takes no fraction", u"1e+2.5"_s, 100);
        row("hexadecimal is not read", u"0x1A"_s, 0);
        // A digit outside ASCII starts no number, so the result is 0.
        row("only ASCII digits", u"\uFF11"_s, 0);
        row("largest double", u"1.7976931348623157e308"_s, std::numeric_limits<double>::max());
        row("smallest double", u"4.9e-324"_s, std::numeric_limits<double>::denorm_min());
        // Underflow below the smallest subnormal quietly gives 0, while the overflow rows below
        // raise an error.
        row("too small reads as 0", u"1e-400"_s, 0);
        row("huge negative exponent", u"1e-99999999999999999999"_s, 0);
        row("zero with huge exponent", u"0e99999999999999999999"_s, 0);
        // The 1 sits at 10^-401, so with e402 the value is 10^-401 × 10^402 = 10; the 400 leading
        // zeros must not lose the digit before the exponent is applied.
        row("long fraction brought up", u"0."_s + QString(400, u'0') + u"1e402"_s, 10);
        overflow("beyond a double", u"1e309"_s);
        overflow("beyond a double, negative", u"-1e309"_s);
        // These digits lie past halfway to the next step above the largest double, so the value
        // rounds to infinity and is reported as overflow.
        overflow("rounds beyond the largest double", u"1.7976931348623159e308"_s);
        // A 1 followed by 400 zeros is 1e400 written without an exponent, far beyond a double.
        overflow("many digits", u"1"_s + QString(400, u'0'));
        overflow("huge exponent", u"1e99999999999999999999"_s);
        // 0.0001e313 is 1e-4 × 1e313 = 1e309, so a small mantissa cannot pull a huge exponent back
        // into range.
        overflow("small mantissa, huge exponent", u"0.0001e313"_s);
    }

    void readingTakesTheLeadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QFETCH(bool, overflows);
        // Each row runs under both defaults to show that the reading never depends on the default
        // locale.
        for (const QLocale &locale : {polish, english}) {
            QLocale::setDefault(locale);
            if (overflows) {
                QCOMPARE(errorOf([&] { leadingNumber(text); }), ErrorCode::Overflow);
            } else {
                QCOMPARE(leadingNumber(text), expected);
                // QCOMPARE treats 0.0 and -0.0 as equal, so the sign bit is checked apart: "-"
                // alone, for example, must read as +0, not -0.
                QCOMPARE(std::signbit(leadingNumber(text)), std::signbit(expected));
            }
        }
    }

    void generalForm_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("inPolish");
        QTest::addColumn<QString>("inEnglish");
        // The general form takes the separator from the locale but never groups thousands.
        QTest::newRow("fraction") << 3.5 << u"3,5"_s << u"3.5"_s;
        QTest::newRow("no grouping") << 1234567.25 << u"1234567,25"_s << u"1234567.25"_s;
        QTest::newRow("negative") << -125.0 << u"-125"_s << u"-125"_s;
        // A negative zero prints with no minus sign.
        QTest::newRow("negative zero") << -0.0 << u"0"_s << u"0"_s;
        // 0.1 + 0.2 is 0.30000000000000004 as a double; rounded to 15 significant digits it prints
        // as 0.3.
        QTest::newRow("rounded to 15 digits") << 0.1 + 0.2 << u"0,3"_s << u"0.3"_s;
        QTest::newRow("15 digits") << 123456789012345.0 << u"123456789012345"_s << u"123456789012345"_s;
        // Sixteen integer digits are more than 15 significant digits allow, so the exponent form
        // is used, its mantissa rounded to 15 digits and its exponent signed.
        QTest::newRow("16 digits") << 1234567890123456.0 << u"1,23456789012346E+15"_s << u"1.23456789012346E+15"_s;
        // Rounding to 15 digits turns this into 1000000000000000, which has 16 digits and so goes
        // to the exponent form.
        QTest::newRow("rounds up to 1E+15") << 999999999999999.9 << u"1E+15"_s << u"1E+15"_s;
        QTest::newRow("very large") << -1.5e300 << u"-1,5E+300"_s << u"-1.5E+300"_s;
        // 0.0001 still prints in full, while 0.000015 takes the exponent form with a two-digit
        // exponent.
        QTest::newRow("small") << 0.0001 << u"0,0001"_s << u"0.0001"_s;
        QTest::newRow("very small") << 0.000015 << u"1,5E-05"_s << u"1.5E-05"_s;
    }

    void generalForm()
    {
        QFETCH(double, value);
        QFETCH(QString, inPolish);
        QFETCH(QString, inEnglish);
        QLocale::setDefault(polish);
        QCOMPARE(generalNumber(value), inPolish);
        QLocale::setDefault(english);
        QCOMPARE(generalNumber(value), inEnglish);
        // An explicit locale argument outweighs the default, which is English at this point.
        QCOMPARE(generalNumber(value, polish), inPolish);
    }

    void singleByPattern_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("inPolish");
        QTest::addColumn<QString>("inEnglish");
        QTest::newRow("two decimals") << 3.5 << u"0.00"_s << u"3,50"_s << u"3.50"_s;
        QTest::newRow("rounded") << 1.0 / 3 << u"0.00"_s << u"0,33"_s << u"0.33"_s;
        QTest::newRow("rounded up") << 2.0 / 3 << u"0.00"_s << u"0,67"_s << u"0.67"_s;
        // Above 2^26 floats are spaced 8 apart; 123456789 / 8 = 15432098.625 rounds to 15432099,
        // and × 8 gives 123456792, which shows that toSingle narrows the value.
        QTest::newRow("the single's value") << 123456789.0 << u"0.00"_s << u"123456792,00"_s << u"123456792.00"_s;
        QTest::newRow("no grouping") << 1234567.0 << u"0.00"_s << u"1234567,00"_s << u"1234567.00"_s;
        QTest::newRow("negative") << -1.0 / 3 << u"0.00"_s << u"-0,33"_s << u"-0.33"_s;
        // -0.001 rounds to zero at two decimals and loses its minus sign.
        QTest::newRow("no sign on a rounded zero") << -0.001 << u"0.00"_s << u"0,00"_s << u"0.00"_s;
        QTest::newRow("whole") << 41.7 << u"0"_s << u"42"_s << u"42"_s;
        // Each 0 left of the point is a forced digit, so 5 is padded to 05.
        QTest::newRow("leading zeros") << 5.0 << u"00.0"_s << u"05,0"_s << u"05.0"_s;
        // One decimal is forced and two more are optional, so the zeros after 1.5 are dropped.
        QTest::newRow("optional decimals") << 1.5 << u"0.0##"_s << u"1,5"_s << u"1.5"_s;
        // With # before the point a zero integer part is left out entirely, giving ",25" and
        // ".25".
        QTest::newRow("optional integer") << 0.25 << u"#.##"_s << u",25"_s << u".25"_s;
    }

    void singleByPattern()
    {
        QFETCH(double, value);
        QFETCH(QString, pattern);
        QFETCH(QString, inPolish);
        QFETCH(QString, inEnglish);
        QLocale::setDefault(polish);
        // The pattern always marks decimals with a point, but the output uses the default locale's
        // separator.
        QCOMPARE(formatSingle(toSingle(value), pattern), inPolish);
        QLocale::setDefault(english);
        QCOMPARE(formatSingle(toSingle(value), pattern), inEnglish);
    }

    void notANumberNeverBecomesText_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("infinity") << Infinity;
        QTest::newRow("minus infinity") << -Infinity;
        QTest::newRow("not a number") << std::nan("");
    }

    void notANumberNeverBecomesText()
    {
        QFETCH(double, value);
        QCOMPARE(errorOf([&] { generalNumber(value); }), ErrorCode::Overflow);
        QCOMPARE(errorOf([&] { toSingle(value); }), ErrorCode::Overflow);
        // The float is passed straight in, so formatSingle must reject infinities and NaN itself
        // and not rely on toSingle having done it.
        QCOMPARE(errorOf([&] { formatSingle(float(value), u"0.00"); }), ErrorCode::Overflow);
    }

    void singleHoldsOnlyItsRange()
    {
        const double largest = std::numeric_limits<float>::max();
        // The float bounds round-trip exactly in both signs.
        QCOMPARE(toSingle(largest), std::numeric_limits<float>::max());
        QCOMPARE(toSingle(-largest), -std::numeric_limits<float>::max());
        // Values too small for a float become 0 instead of raising an error.
        QCOMPARE(toSingle(1e-50), 0.0f);
        QCOMPARE(errorOf([] { toSingle(1e39); }), ErrorCode::Overflow);
        // The next double past the float maximum, negated, overflows, so the bound is exact on the
        // negative side too.
        QCOMPARE(errorOf([&] { toSingle(-std::nextafter(largest, Infinity)); }), ErrorCode::Overflow);
    }

    void patternOfPlaceholdersOnly()
    {
        // A comma and an exponent part in the pattern are each refused with InvalidProcedureCall,
        // even though the value 1.0 itself is fine.
        QCOMPARE(errorOf([] { formatSingle(1.0f, u"0,00"); }), ErrorCode::InvalidProcedureCall);
        QCOMPARE(errorOf([] { formatSingle(1.0f, u"0.00E+00"); }), ErrorCode::InvalidProcedureCall);
    }
};

QTEST_GUILESS_MAIN(NumbersTest)
#include "test_numbers.moc"
