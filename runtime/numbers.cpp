// SPDX-License-Identifier: GPL-3.0-or-later
#include "numbers.h"

#include "errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// Only these four count as blanks; any other space character ends the skip, and the text then
// reads as having no number.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Only ASCII digits count, so every copied character fits in one byte of the string that
// std::from_chars reads.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Beyond any double either way; keeps the magnitude sum below from overflowing.
constexpr qint64 ExponentLimit = 1'000'000'000;

} // namespace

double leadingNumber(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype at = 0;
    auto current = [&] { return at < size ? text[at] : QChar(); };
    while (at < size && isBlank(text[at]))
        ++at;

    // The number is copied into a plain ASCII form that std::from_chars reads
    // without any locale: [-]digits[.digits][e[-]digits].
    std::string number;
    // Only a minus is copied: std::from_chars does not accept a leading plus, so a plus is skipped
    // without being copied.
    if (current() == u'-')
        number += '-';
    if (current() == u'-' || current() == u'+')
        ++at;
    qsizetype integerDigits = 0;
    for (; isDigit(current()); ++at, ++integerDigits)
        number += char(current().unicode());
    std::string fraction;
    if (current() == u'.') {
        for (++at; isDigit(current()); ++at)
            fraction += char(current().unicode());
    }
    // Neither part has a digit, as in "-." or ".e5", so nothing is parsed.
    if (integerDigits == 0 && fraction.empty())
        return 0;
    // The missing integer part is written out, so "-.5" is copied as "-0.5" and the out-of-range
    // check below finds a digit there.
    if (integerDigits == 0)
        number += '0';
    if (!fraction.empty())
        number += '.' + fraction;

    // An exponent counts only when a digit follows "e" and its sign.
    qint64 exponent = 0;
    // The exponent is also counted into exponent, which is used only by the out-of-range estimate;
    // from_chars reads the copied digits itself.
    if (current() == u'e' || current() == u'E') {
        qsizetype digitsAt = at + 1;
        const bool negative = digitsAt < size && text[digitsAt] == u'-';
        if (digitsAt < size && (text[digitsAt] == u'-' || text[digitsAt] == u'+'))
            ++digitsAt;
        if (digitsAt < size && isDigit(text[digitsAt])) {
            number += negative ? "e-" : "e";
            for (at = digitsAt; isDigit(current()); ++at) {
                number += char(current().unicode());
                // The cap keeps exponent * 10 within qint64, at most about 10^10.
                exponent = std::min(exponent * 10 + (current().unicode() - u'0'), ExponentLimit);
            }
            if (negative)
                exponent = -exponent;
        }
    }

    double value = 0;
    // For example, "1e400" gives digits "1", firstSignificant 0 and wholeDigits 1 - 0 + 400 = 401,
    // so it raises Overflow. ".5e-400" gives digits "05", firstSignificant 1 and wholeDigits 1 - 1
    // - 400, so it returns 0.
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc::result_out_of_range) {
        // Out of range either way: a number of at least 1 is too large, any
        // other too small, and that one reads as 0 as a double would round it.
        const std::string digits = number.substr(number.front() == '-', size_t(integerDigits + (integerDigits == 0)))
                                   + fraction;
        const auto firstSignificant = qint64(digits.find_first_not_of('0'));
        const qint64 wholeDigits = qint64(integerDigits == 0 ? 1 : integerDigits) - firstSignificant + exponent;
        if (wholeDigits > 0)
            throw RuntimeError(ErrorCode::Overflow);
        return 0;
    }
    return value;
}

QString generalNumber(double value, const QLocale &locale)
{
    // NaN and both infinities are refused here, before any text is made.
    if (!std::isfinite(value))
        throw RuntimeError(ErrorCode::Overflow);
    // The copy leaves the caller's locale and its options unchanged.
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // A negative zero is shown as the zero it is.
    return plain.toString(value == 0 ? 0.0 : value, 'G', 15);
}

float toSingle(double value)
{
    // The negated comparison is false for NaN as well, so NaN raises Overflow too.
    if (!(std::abs(value) <= double(std::numeric_limits<float>::max())))
        throw RuntimeError(ErrorCode::Overflow);
    return float(value);
}

QString formatSingle(float value, QStringView pattern, const QLocale &locale)
{
    // Only the first "." splits the pattern; a second one falls into the fraction part and fails
    // the placeholder check.
    const qsizetype point = pattern.indexOf(u'.');
    const QStringView integerPattern = pattern.left(point < 0 ? pattern.size() : point);
    const QStringView fractionPattern = point < 0 ? QStringView() : pattern.mid(point + 1);
    auto placeholdersOnly = [](QStringView part) {
        return std::all_of(part.begin(), part.end(), [](QChar c) { return c == u'0' || c == u'#'; });
    };
    if (!placeholdersOnly(integerPattern) || !placeholdersOnly(fractionPattern))
        throw RuntimeError(ErrorCode::InvalidProcedureCall, u"Nieobsługiwany wzorzec liczby: %1"_s.arg(pattern));
    if (!std::isfinite(value))
        throw RuntimeError(ErrorCode::Overflow);

    // For example, "#0.0##" gives a minimum of 1 integer digit and 1 fraction digit, and 3
    // decimals for toString. So 2.5 becomes "2.500" and is then trimmed to "2.5".
    const qsizetype minimumInteger = integerPattern.count(u'0');
    const qsizetype minimumFraction = fractionPattern.count(u'0');
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(double(value), 'f', int(fractionPattern.size()));

    const QString zero = plain.zeroDigit();
    const QString separator = plain.decimalPoint();
    const QString minus = plain.negativeSign();
    const bool negative = text.startsWith(minus);
    if (negative)
        text.remove(0, minus.size());
    qsizetype separatorAt = text.indexOf(separator);
    if (separatorAt >= 0) {
        qsizetype fractionDigits = text.size() - separatorAt - separator.size();
        // Trailing zeros are dropped only down to the number of "0" placeholders after the point.
        while (fractionDigits > minimumFraction && text.endsWith(zero)) {
            text.chop(zero.size());
            --fractionDigits;
        }
        // With no fraction digits left, the separator goes too, so 3 with "0.##" gives "3".
        if (fractionDigits == 0) {
            text.chop(separator.size());
            separatorAt = -1;
        }
    }
    const qsizetype integerEnd = separatorAt < 0 ? text.size() : separatorAt;
    // A lone zero integer part is dropped when the pattern has no "0" before the point, so 0.25
    // with "#.##" gives ".25".
    if (minimumInteger == 0 && text.left(integerEnd) == zero)
        text.remove(0, zero.size());
    // Digits are counted in units of the locale's zero digit, which can take more than one UTF-16
    // unit.
    for (qsizetype digits = integerEnd / zero.size(); digits < minimumInteger; ++digits)
        text.prepend(zero);

    // Only a value that is still nonzero once rounded keeps its sign.
    const bool roundsToZero = QString(text).remove(zero).remove(separator).isEmpty();
    // The locale's minus is put back only when a nonzero digit remains, so -0.001 with "0.00"
    // gives "0.00".
    return negative && !roundsToZero ? minus + text : text;
}

} // namespace ulmeno
