// SPDX-License-Identifier: GPL-3.0-or-later
// The runtime's number conversions on any text: no crash and no undefined
// behaviour; only a number beyond a double makes the reading fail; a finite
// number always becomes text, never "inf" or "nan"; and a formatted number
// reads back as the value it shows.
#include "numbers.h"
#include "runtime.h"

#include <QLocale>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

void check(bool condition, const char *what, const QString &text = {})
{
    if (!condition) {
        std::fprintf(stderr, "failed: %s [%s]\n", what, qPrintable(text));
        std::abort();
    }
}

// The value rounded to 15 significant digits, by the standard library alone;
// empty when the rounding goes beyond a double (the largest doubles do).
std::optional<double> roundedTo15Digits(double value)
{
    char digits[64];
    const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 15);
    double rounded = 0;
    if (std::from_chars(digits, written.ptr, rounded).ec != std::errc())
        return std::nullopt;
    return rounded;
}

// Whether the value lies exactly halfway between two 15-digit numbers; the
// general form may round such a tie either way.
bool isTieAt15Digits(double value)
{
    char digits[96];
    const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, 40);
    const std::string_view exact(digits, size_t(written.ptr - digits));
    const size_t point = exact.find('.');
    const std::string_view beyond = exact.substr(point + 15, exact.find('e') - point - 15);
    return beyond.front() == '5' && beyond.find_first_not_of('0', 1) == std::string_view::npos;
}

// Reads text shown in a locale whose digits are ASCII, with its own signs.
double readBack(QString shown, const QLocale &locale)
{
    shown.replace(locale.negativeSign(), u"-"_s).replace(locale.decimalPoint(), u"."_s);
    for (QChar c : std::as_const(shown))
        check(c.isDigit() || c == u'-' || c == u'.' || c == u'+' || c == u'E', "unexpected character", shown);
    return leadingNumber(shown);
}

struct Pattern
{
    QString text;
    int decimals;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QLocale readable[] = {QLocale(QLocale::Polish, QLocale::Poland),
                                       QLocale(QLocale::English, QLocale::UnitedStates)};
    // Signs and digits of more than one character.
    static const QLocale exotic[] = {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Persian, QLocale::Iran),
                                     QLocale(QLocale::Swedish, QLocale::Sweden)};
    static const Pattern patterns[] = {{u"0"_s, 0}, {u"#.##"_s, 2}, {u"0.0##"_s, 3}, {u"000.0"_s, 1}};

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    double value = 0;
    try {
        value = leadingNumber(text);
    } catch (const RuntimeError &error) {
        check(error.code() == ErrorCode::Overflow, "reading failed other than by overflow", text);
        return 0;
    }
    check(std::isfinite(value), "reading gave no finite number", text);

    std::optional<float> single;
    try {
        single = toSingle(value);
    } catch (const RuntimeError &error) {
        check(error.code() == ErrorCode::Overflow && std::abs(value) > std::numeric_limits<float>::max(),
              "single refused a value in its range", text);
    }
    const Pattern &extra = patterns[size == 0 ? 0 : data[0] % std::size(patterns)];

    for (const QLocale &locale : readable) {
        const QString general = generalNumber(value, locale);
        const std::optional<double> rounded = roundedTo15Digits(value);
        if (rounded) {
            const double back = readBack(general, locale);
            if (isTieAt15Digits(value))
                check(std::abs(back - value) <= std::abs(value) * 1e-14, "tie rounded too far", general);
            else
                check(back == *rounded, "general form reads back otherwise", general);
        } else {
            try {
                readBack(general, locale);
                check(false, "general form beyond a double reads back", general);
            } catch (const RuntimeError &error) {
                check(error.code() == ErrorCode::Overflow, "general form fails otherwise", general);
            }
        }
        if (!single)
            continue;
        const double shown = *single;
        const QString twoDecimals = formatSingle(*single, u"0.00", locale);
        const double back = readBack(twoDecimals, locale);
        // Exact where the single has no more than two decimals.
        if (std::floor(shown * 100) == shown * 100)
            check(back == shown, "exact \"0.00\" reads back otherwise", twoDecimals);
        else
            check(std::abs(back - shown) <= 0.005 + std::abs(shown) * 1e-15, "\"0.00\" off by more than rounding",
                  twoDecimals);
        const QString byPattern = formatSingle(*single, extra.text, locale);
        check(std::abs(readBack(byPattern, locale) - shown) <= 0.5 * std::pow(10.0, -extra.decimals) + std::abs(shown) * 1e-15,
              "pattern off by more than rounding", byPattern);
    }
    for (const QLocale &locale : exotic) {
        check(!generalNumber(value, locale).isEmpty(), "empty general form", text);
        if (single)
            check(!formatSingle(*single, extra.text, locale).contains(u"nan"_s), "not a number shown", text);
    }
    return 0;
}
