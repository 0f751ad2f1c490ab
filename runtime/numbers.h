// SPDX-License-Identifier: GPL-3.0-or-later
// Number conversions of the runtime: the locale-free reading of a text's
// leading number, and numbers to text by the user's locale. Widget-free and
// cheap; a value that is not a finite number never becomes text.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

namespace ulmeno {

// The leading number of a text with "." as the decimal point, whatever the
// locale: blanks (space, tab, line breaks) skipped, an optional sign, digits,
// an optional fraction and an optional exponent ("e" or "E", optional sign,
// digits). Reading stops at the first character that cannot continue the
// number; 0 when there is none. A number too small for a double reads as 0.
// Raises RuntimeError(ErrorCode::Overflow) for a number beyond a double.
double leadingNumber(QStringView text);

// The locale's general form: up to 15 significant digits, no trailing zeros,
// an exponent ("1E+15", "1E-05") only below 0.0001 or from 1E+15 on, the
// locale's decimal separator and no grouping. Raises Overflow when the value
// is infinite or not a number.
QString generalNumber(double value, const QLocale &locale = QLocale());

// A double stored as a single. Raises Overflow beyond the largest single.
float toSingle(double value);

// A single by a pattern of digit placeholders: "0" a digit always shown, "#"
// a digit shown only when significant, one "." for the locale's decimal
// separator ("0.00", "0", "#0.0##"). Rounded to the pattern's last decimal,
// no grouping, and no sign on a value that rounds to zero. Raises Overflow
// when the value is infinite or not a number, and InvalidProcedureCall for a
// pattern with anything else in it.
QString formatSingle(float value, QStringView pattern, const QLocale &locale = QLocale());

} // namespace ulmeno
