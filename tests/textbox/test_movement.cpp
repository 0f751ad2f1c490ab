// SPDX-License-Identifier: GPL-3.0-or-later
// Moves by a character and by a word go where Qt's own text layout sends
// them on the same string, from every position of texts of every script,
// direction, marks and emoji sequences; and Left and Right keep to the
// order of the text, turned round in a right-to-left line.
#include "movement.h"
#include "referencetexts.h"

#include <QTest>
#include <QTextLayout>

using namespace Qt::StringLiterals;
using namespace ulmeno;
using movement::Order;
using movement::Unit;

Q_DECLARE_METATYPE(movement::Unit)
Q_DECLARE_METATYPE(movement::Order)
Q_DECLARE_METATYPE(movement::Side)

class MovementTest : public QObject
{
    Q_OBJECT

private slots:
    void stepsAsQtLaysOut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Unit>("unit");
        QList<test::ReferenceText> texts = test::referenceTexts();
        texts.append({"punctuation runs", u"a.b,, c--d ;; (e) 'f' x=y+z/2"_s});
        texts.append({"blanks and tabs", u"  a \t b\t\t  c  "_s});
        texts.append({"marks after blanks", u"a \u0301b  \u0308"_s});
        texts.append({"lone surrogates", u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC00) + u"c"_s});
        for (const test::ReferenceText &text : std::as_const(texts)) {
            // One line each: the box moves between lines itself.
            const QString line = text.text.split(u'\n').constFirst();
            if (line.size() > 3000)
                continue;
            QTest::addRow("%s, characters", text.name) << line << Unit::Character;
            QTest::addRow("%s, words", text.name) << line << Unit::Word;
        }
    }
    void stepsAsQtLaysOut()
    {
        QFETCH(QString, text);
        QFETCH(Unit, unit);
        QTextLayout layout(text);
        layout.beginLayout();
        while (layout.createLine().isValid()) {
        }
        layout.endLayout();
        const QTextLayout::CursorMode mode = unit == Unit::Character ? QTextLayout::SkipCharacters : QTextLayout::SkipWords;
        for (qsizetype at = 0; at <= text.size(); ++at) {
            const qsizetype forward = movement::step(text, at, Order::Forward, unit);
            const qsizetype backward = movement::step(text, at, Order::Backward, unit);
            const int expectedForward = layout.nextCursorPosition(int(at), mode);
            const int expectedBackward = layout.previousCursorPosition(int(at), mode);
            if (forward != expectedForward || backward != expectedBackward)
                QFAIL(qPrintable(u"from %1: forward %2 (Qt %3), backward %4 (Qt %5)"_s.arg(at)
                                     .arg(forward).arg(expectedForward).arg(backward).arg(expectedBackward)));
        }
    }

    void arrowsFollowTheLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<movement::Side>("side");
        QTest::addColumn<Order>("order");
        using movement::Side;
        QTest::newRow("latin, right") << u"abc"_s << Side::Right << Order::Forward;
        QTest::newRow("latin, left") << u"abc"_s << Side::Left << Order::Backward;
        QTest::newRow("hebrew, right") << u"שלום"_s << Side::Right << Order::Backward;
        QTest::newRow("hebrew, left") << u"שלום"_s << Side::Left << Order::Forward;
        QTest::newRow("arabic after digits, right") << u"123 عدد"_s << Side::Right << Order::Backward;
        QTest::newRow("latin before hebrew, right") << u"abc שלום"_s << Side::Right << Order::Forward;
        QTest::newRow("digits only, right") << u"123 456"_s << Side::Right << Order::Forward;
        QTest::newRow("empty, left") << QString() << Side::Left << Order::Backward;
    }
    void arrowsFollowTheLine()
    {
        QFETCH(QString, text);
        QFETCH(movement::Side, side);
        QFETCH(Order, order);
        const Qt::LayoutDirection direction = movement::strongDirection(text).value_or(Qt::LeftToRight);
        // The direction a text box gives the line: Qt's own guess from its text.
        QCOMPARE(direction, text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        QCOMPARE(movement::orderOf(side, direction), order);
    }

    // Backspace takes one unit of a letter with marks, a surrogate pair and
    // a CR LF whole.
    void backspaceTakes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("from");
        QTest::newRow("letter") << u"ab"_s << 2 << 1;
        QTest::newRow("mark") << u"e\u0301"_s << 2 << 1;
        QTest::newRow("pair") << u"x\U0001F44D"_s << 3 << 1;
        QTest::newRow("cr lf") << u"a\r\n"_s << 3 << 1;
        QTest::newRow("lone lf") << u"\n\n"_s << 2 << 1;
        QTest::newRow("start") << u"ab"_s << 0 << 0;
    }
    void backspaceTakes()
    {
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(int, from);
        QCOMPARE(movement::erasedFrom(text, position), from);
    }
};

QTEST_MAIN(MovementTest)
#include "test_movement.moc"
