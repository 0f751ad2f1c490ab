// SPDX-License-Identifier: GPL-3.0-or-later
// The box shows what a bare QPlainTextEdit of the same font and size shows,
// pixel for pixel: texts of every script and direction, tabs, marks and
// emoji sequences, lines from ten to twenty thousand characters, with the
// caret at their start, middle and end, with selections, scrolled as each
// widget scrolls itself; and a click lands on the same place in both.
#include "document.h"
#include "linelayout.h"
#include "referencetexts.h"
#include "textbox.h"
#include "uitest.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// The texts a user meets that the shared table leaves out: many lines, and
// lines long enough to be laid out in pieces.
QList<test::ReferenceText> texts()
{
    QList<test::ReferenceText> all = test::referenceTexts();
    QString lines;
    for (int i = 1; i <= 120; ++i)
        lines += u"%1. Zażółć gęślą jaźń\tשלום %1\n"_s.arg(i);
    all.append({"many lines", lines});
    all.append({"mixed tabs 20000", test::repeated(u"abc שלום 123 def عدد ٤٥\t"_s, 20000)});
    all.append({"latin tabs 20000", test::repeated(u"Pchnąć w tę łódź jeża\tlub ośm skrzyń fig\t"_s, 20000)});
    all.append({"right-to-left tabs 20000", test::repeated(u"שלום עולם 12\tمرحبا بالعالم\t"_s, 20000)});
    return all;
}

bool hasLongLine(const QString &text)
{
    return std::ranges::any_of(text.split(u'\n'), [](const QString &line) { return line.size() > LineLayout::WholeLength; });
}

// What a widget shows, grabbed with its window active and the widget in it
// focused or not, as asked.
QImage shown(QAbstractScrollArea &widget, bool focused)
{
    QApplication::setActiveWindow(&widget);
    if (focused)
        widget.setFocus();
    else
        widget.clearFocus();
    QApplication::processEvents();
    return widget.viewport()->grab().toImage();
}

// Where the images differ, for the message.
QString difference(const QImage &expected, const QImage &actual)
{
    if (expected.size() != actual.size())
        return u"sizes differ"_s;
    QRect where;
    int count = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (expected.pixel(x, y) != actual.pixel(x, y)) {
                ++count;
                where |= QRect(x, y, 1, 1);
            }
        }
    }
    return u"%1 pixels differ in %2,%3 %4×%5"_s.arg(count).arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height());
}

// A bare QPlainTextEdit and the box, each in a window of its own, of one
// size, both scroll bars always shown, the reference not wrapping.
struct Pair
{
    explicit Pair(QSize size)
    {
        reference.setLineWrapMode(QPlainTextEdit::NoWrap);
        for (QAbstractScrollArea *widget : {static_cast<QAbstractScrollArea *>(&reference), static_cast<QAbstractScrollArea *>(&box)}) {
            widget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            widget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            widget->resize(size);
            widget->show();
            ready = QTest::qWaitForWindowExposed(widget) && ready;
        }
    }

    void setText(const QString &text)
    {
        reference.setPlainText(text);
        box.setBuffer(textOf(text.toUtf8()));
    }

    // A selection from anchor to cursor, or the caret alone; each widget
    // scrolls to it as it does.
    void select(qint64 anchor, qint64 cursor)
    {
        QTextCursor selection = reference.textCursor();
        selection.setPosition(int(anchor));
        selection.setPosition(int(cursor), QTextCursor::KeepAnchor);
        reference.setTextCursor(selection);
        box.setSelection(anchor, cursor);
    }

    // Both show the same, with the same scroll ranges and positions.
    void compare(bool focused, const char *what)
    {
        const QImage expected = shown(reference, focused);
        const QImage actual = shown(box, focused);
        if (actual != expected) {
            // Kept for a look: the build folder's test-pixels-*.png.
            expected.save(u"test-pixels-reference.png"_s);
            actual.save(u"test-pixels-box.png"_s);
        }
        QVERIFY2(actual == expected, qPrintable(u"%1: %2"_s.arg(QLatin1StringView(what), difference(expected, actual))));
        QCOMPARE(box.horizontalScrollBar()->maximum(), reference.horizontalScrollBar()->maximum());
        QCOMPARE(box.horizontalScrollBar()->value(), reference.horizontalScrollBar()->value());
        QCOMPARE(box.verticalScrollBar()->maximum(), reference.verticalScrollBar()->maximum());
        QCOMPARE(box.verticalScrollBar()->value(), reference.verticalScrollBar()->value());
        if (focused)
            QCOMPARE(box.cursorRect(), reference.cursorRect());
    }

    QPlainTextEdit reference;
    TextBox box;
    bool ready = true;
};

} // namespace

class PixelsTest : public QObject
{
    Q_OBJECT

private slots:
    // A caret that blinks could be shown in one grab and hidden in the
    // other when the machine is slow: both widgets keep it shown.
    void initTestCase() { QGuiApplication::styleHints()->setCursorFlashTime(0); }

    void sameAsAPlainTextBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        for (const test::ReferenceText &text : texts()) {
            // Only CR, LF and CR LF break a line here; a plain text box
            // breaks at a line or paragraph separator too. See below.
            if (text.text.contains(QChar::LineSeparator) || text.text.contains(QChar::ParagraphSeparator))
                continue;
            QTest::addRow("%s", text.name) << text.text << QSize(600, 200);
            if (!hasLongLine(text.text))
                QTest::addRow("%s, narrow", text.name) << text.text << QSize(160, 120);
        }
    }
    void sameAsAPlainTextBox()
    {
        QFETCH(QString, text);
        QFETCH(QSize, size);
        Pair pair(size);
        QVERIFY(pair.ready);
        pair.setText(text);
        // A line of more than LineLayout::WholeLength characters is read in
        // idle time; until then its width is estimated. A right-to-left one
        // is shown from its start, at its right end, which the box finds
        // where the estimate puts it: what it then shows stays in place as
        // the widths become exact, so it can stand elsewhere than in a plain
        // text box, which measured the whole line first. Once the caret
        // moves, both put it where the exact widths say.
        const bool longLine = hasLongLine(text);
        if (longLine)
            QTRY_VERIFY(!pair.box.isLayoutPending());
        if (!longLine || !text.isRightToLeft())
            pair.compare(false, "as given");
        const qint64 length = text.size();
        for (const qint64 at : {qint64(0), length / 2, length}) {
            pair.select(at, at);
            pair.compare(true, qPrintable(u"caret at %1"_s.arg(at)));
        }
        pair.select(length / 3, 2 * length / 3);
        pair.compare(true, "a third selected");
        pair.select(0, length);
        pair.compare(false, "all selected, not focused");
        pair.select(2 * length / 3, length / 3);
        pair.compare(true, "selected backwards");
    }

    // A click lands where it lands in a plain text box: across the first
    // lines shown, as scrolled to the caret at the text's middle.
    void clicksLandAlike_data() { sameAsAPlainTextBox_data(); }
    void clicksLandAlike()
    {
        QFETCH(QString, text);
        QFETCH(QSize, size);
        Pair pair(size);
        QVERIFY(pair.ready);
        pair.setText(text);
        if (hasLongLine(text))
            QTRY_VERIFY(!pair.box.isLayoutPending());
        pair.select(text.size() / 2, text.size() / 2);
        const int height = pair.box.viewport()->height();
        const int width = pair.box.viewport()->width();
        for (int y = 2; y < std::min(height, 40); y += 7) {
            for (int x = -3; x < width; x += 3) {
                const QPoint point(x, y);
                const qint64 expected = pair.reference.cursorForPosition(point).position();
                const qint64 position = pair.box.positionAt(point);
                if (position != expected)
                    QFAIL(qPrintable(u"%1,%2: %3, a plain text box %4"_s.arg(x).arg(y).arg(position).arg(expected)));
            }
        }
    }

    // The horizontal range follows the widest line there is: a long line
    // replaced by a short one takes the range down to nothing, and the view
    // back to the left edge; a long line deleted leaves the next widest.
    void theRangeFollowsTheWidestLine()
    {
        Pair pair(QSize(600, 200));
        QVERIFY(pair.ready);
        const QString longLine = test::repeated(u"Zażółć gęślą jaźń. "_s, 2000);
        for (QAbstractScrollArea *widget : {static_cast<QAbstractScrollArea *>(&pair.reference), static_cast<QAbstractScrollArea *>(&pair.box)}) {
            QApplication::setActiveWindow(widget);
            widget->setFocus();
            test::typeText(widget, longLine.left(300));
            QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
            test::typeText(widget, u"short"_s);
        }
        pair.compare(true, "a long line typed over");
        QCOMPARE(pair.box.horizontalScrollBar()->maximum(), 0);

        // The widest line deleted: a plain text box keeps the range it had
        // when the text was given to it whole (it lays out every line then
        // and keeps no note of which is widest); given the text as it is
        // now, its range is that of the next widest line, as the box's is.
        pair.setText(u"krótka\n"_s + longLine + u"\nśrednia linia, dłuższa\n"_s + longLine.left(500));
        pair.select(0, 0);
        QApplication::setActiveWindow(&pair.box);
        pair.box.setFocus();
        QTest::keyClick(&pair.box, Qt::Key_Down);
        QTest::keyClick(&pair.box, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(&pair.box, Qt::Key_Delete);
        const QString left = u"krótka\n\nśrednia linia, dłuższa\n"_s + longLine.left(500);
        QCOMPARE(pair.box.toPlainText(), left);
        pair.reference.setPlainText(left);
        QTextCursor caret = pair.reference.textCursor();
        caret.setPosition(7);
        pair.reference.setTextCursor(caret);
        pair.compare(true, "the widest line deleted");
    }

    // Where the box deliberately differs: a line or paragraph separator does
    // not break the line, as the file's lines break only at CR and LF, but
    // shows as the mark Qt shows it by, and what follows it stays in sight
    // on the same line.
    void separatorsShowAsMarks()
    {
        Pair pair(QSize(600, 200));
        QVERIFY(pair.ready);
        for (const QChar separator : {QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)}) {
            pair.setText(u"d"_s + separator + u"e"_s);
            const QImage marked = shown(pair.box, false);
            pair.setText(u"d"_s + (separator == QChar::LineSeparator ? QChar(0x21B5) : QChar(0x00B6)) + u"e"_s);
            QCOMPARE(shown(pair.box, false), marked);
            pair.setText(u"d"_s + separator + u"e"_s);
            QCOMPARE(pair.box.pointOf(2).y(), pair.box.pointOf(0).y());
            QVERIFY(pair.box.pointOf(2).x() > pair.box.pointOf(1).x());
            QVERIFY(pair.box.pointOf(3).x() > pair.box.pointOf(2).x());
        }
    }
};

QTEST_MAIN(PixelsTest)
#include "test_pixels.moc"
