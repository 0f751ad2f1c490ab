// SPDX-License-Identifier: GPL-3.0-or-later
// The texts the box is held to a bare QPlainTextEdit with: the scripts,
// directions, tabs, marks and sequences a user may type or open, and lines
// from ten to ten thousand characters. Shared by the tests that compare what
// both widgets show and what keys and clicks do in them.
#pragma once

#include <QList>
#include <QString>

namespace ulmeno::test {

struct ReferenceText
{
    const char *name;
    QString text;
};

inline QString repeated(const QString &piece, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    return text;
}

inline QList<ReferenceText> referenceTexts()
{
    using namespace Qt::StringLiterals;
    const QString arabic = u"مرحبا بالعالم "_s;
    const QString hebrew = u"שלום עולם "_s;
    const QString polish = u"Zażółć gęślą jaźń. "_s;
    const QString mixed = u"abc שלום 123 def عدد ٤٥ "_s;
    return {
        {"latin", u"Hello, world"_s},
        {"polish", u"Zażółć gęślą jaźń\nPchnąć w tę łódź jeża"_s},
        {"arabic", u"مرحبا بالعالم"_s},
        {"hebrew tabs", u"שלום\tעולם\tאחד"_s},
        {"latin tabs", u"a\tbb\tccc\t\td"_s},
        {"mixed directions", u"abc שלום 123 def, (עברית) 4.5%"_s},
        {"numbers in right-to-left", u"عدد 123 و 456-789 ٤٥٦"_s},
        {"right-to-left then latin line", u"שלום עולם\nhello world"_s},
        {"combining marks", u"e\u0301a\u0308o\u0328 n\u0303\u0323"_s},
        {"emoji sequences", u"x\U0001F1F5\U0001F1F1 \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD"_s},
        {"flag at 254", repeated(u"x"_s, 254) + u"\U0001F1F5\U0001F1F1"_s},
        {"family at 255", repeated(u"x"_s, 255) + u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s},
        {"line separator", u"d\u2028e\nf\u2029g"_s},
        {"latin 10", repeated(polish, 10)},
        {"latin 100", repeated(polish, 100)},
        {"latin 1000", repeated(polish, 1000)},
        {"latin 10000", repeated(polish, 10000)},
        {"arabic 300", repeated(arabic, 300)},
        {"arabic 25 times", repeated(arabic, 25 * arabic.size())},
        {"hebrew 1000", repeated(hebrew, 1000)},
        {"arabic 10000", repeated(arabic, 10000)},
        {"mixed 1000", repeated(mixed, 1000)},
        {"mixed tabs 3000", repeated(mixed + u'\t', 3000)},
        {"mixed 10000", repeated(mixed, 10000)},
    };
}

} // namespace ulmeno::test
