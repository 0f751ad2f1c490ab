// SPDX-License-Identifier: GPL-3.0-or-later
// The box's mouse, drag and drop, input methods and byte order mark, held
// side by side with a bare QPlainTextEdit of the same font: the same clicks,
// drops and input method events given to both do the same to each.
#include "document.h"
#include "filetree.h"
#include "savefile.h"
#include "textbox.h"
#include "uitest.h"

#include <QApplication>
#include <QDrag>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// A bare QPlainTextEdit and the box, each in a window of its own, of one
// size, the reference not wrapping.
struct Pair
{
    explicit Pair(const QString &text, QSize size = QSize(400, 160))
    {
        reference.setLineWrapMode(QPlainTextEdit::NoWrap);
        for (QAbstractScrollArea *widget : widgets()) {
            widget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            widget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            widget->resize(size);
            widget->show();
            ready = QTest::qWaitForWindowExposed(widget) && ready;
        }
        reference.setPlainText(text);
        box.setBuffer(textOf(text.toUtf8()));
    }

    QList<QAbstractScrollArea *> widgets() { return {&reference, &box}; }

    void focus(QAbstractScrollArea *widget)
    {
        QApplication::setActiveWindow(widget);
        widget->setFocus();
    }

    QString boxText() const { return box.buffer().text(0, box.buffer().length()); }
    // The point of a position in the reference, a little inside its character.
    QPoint at(int position) const
    {
        QTextCursor cursor(reference.document());
        cursor.setPosition(position);
        return reference.cursorRect(cursor).center() + QPoint(2, 0);
    }

    void compareSelection(const char *what) const
    {
        const QTextCursor cursor = reference.textCursor();
        const QString message = u"%1: the box %2..%3, a plain text box %4..%5"_s.arg(QLatin1StringView(what))
                                    .arg(box.anchorPosition()).arg(box.cursorPosition())
                                    .arg(cursor.anchor()).arg(cursor.position());
        QVERIFY2(box.anchorPosition() == cursor.anchor() && box.cursorPosition() == cursor.position(),
                 qPrintable(message));
    }

    QPlainTextEdit reference;
    TextBox box;
    bool ready = true;
};

// What a painted box shows, without its caret.
QImage picture(TextBox &box)
{
    box.clearFocus();
    QApplication::processEvents();
    return box.viewport()->grab().toImage();
}

// Drags data over a widget's viewport and drops it there, as the platform
// does for a drag from another program or from the box: the drop's action
// is that of the drag, unless the target takes another. Returns what the
// drop took, no action when the target would not have it.
Qt::DropAction dropOn(QAbstractScrollArea *target, const QMimeData *data, QPoint at, Qt::DropAction action,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *area = target->viewport();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // With no drag of the platform under way, Qt proposes a copy unless
    // Shift asks for a move.
    if (action == Qt::MoveAction)
        modifiers |= Qt::ShiftModifier;
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, modifiers);
    enter.setDropAction(action);
    QApplication::sendEvent(area, &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDragMoveEvent move(at, actions, data, Qt::LeftButton, modifiers);
    move.setDropAction(action);
    QApplication::sendEvent(area, &move);
    if (!move.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(at, actions, data, Qt::LeftButton, modifiers);
    drop.setDropAction(action);
    QApplication::sendEvent(area, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// Drags the box's selection from a point in it to a point in the target
// (the box itself or another program's box).
struct DragOfTheSelection
{
    DragOfTheSelection(QAbstractScrollArea *target, QPoint to, Qt::DropAction action)
    {
        testing::setDragRunner([=, this](QDrag &drag) {
            ++drags;
            formats = drag.mimeData()->formats();
            return dropOn(target, drag.mimeData(), to, action);
        });
    }
    ~DragOfTheSelection() { testing::setDragRunner({}); }

    void run(TextBox &box, QPoint from)
    {
        QTest::mousePress(box.viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(box.viewport(), from + QPoint(QApplication::startDragDistance() + 4, 0));
        QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, from + QPoint(QApplication::startDragDistance() + 4, 0));
    }

    int drags = 0;
    QStringList formats;
};

} // namespace

class MouseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::styleHints()->setCursorFlashTime(0); }

    // A double click selects the word under it as a plain text box does:
    // the word alone beside a blank, a hyphen or other punctuation; at
    // every place across the line.
    void aDoubleClickSelectsAWord_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("polish") << u"Zażółć gęślą jaźń, pchnąć"_s;
        QTest::newRow("hyphen") << u"and-or  x-y"_s;
        QTest::newRow("punctuation") << u"foo(bar), baz.qux; [a]"_s;
        QTest::newRow("blanks and tabs") << u"a  b\tc \t d"_s;
        QTest::newRow("digits") << u"12,5 kg 3.14 x2"_s;
    }
    void aDoubleClickSelectsAWord()
    {
        QFETCH(QString, line);
        // The line twice: clicks alternate between them, far enough apart
        // that no click is taken as a third one.
        Pair pair(line + u'\n' + line);
        QVERIFY(pair.ready);
        const int width = int(pair.reference.fontMetrics().horizontalAdvance(line)) + 12;
        for (int x = 1; x < width; x += 3) {
            for (int row = 0; row < 2; ++row) {
                const QPoint point(x, pair.at(row * int(line.size() + 1)).y());
                for (QAbstractScrollArea *widget : pair.widgets())
                    QTest::mouseDClick(widget->viewport(), Qt::LeftButton, {}, point);
                pair.compareSelection(qPrintable(u"at %1,%2"_s.arg(x).arg(point.y())));
            }
        }
    }

    // A third click soon after a double one selects the line with its
    // break (the last line, to its end); a drag then goes by lines.
    void aTripleClickSelectsTheLine_data()
    {
        QTest::addColumn<int>("position");
        QTest::newRow("first line") << 2;
        QTest::newRow("middle line") << 13;
        QTest::newRow("middle line, end") << 18;
        QTest::newRow("last line") << 22;
    }
    void aTripleClickSelectsTheLine()
    {
        QFETCH(int, position);
        Pair pair(u"abc def\ngęślą jaźń\nmno pqr"_s);
        QVERIFY(pair.ready);
        const QPoint point = pair.at(position);
        for (QAbstractScrollArea *widget : pair.widgets()) {
            QTest::mouseDClick(widget->viewport(), Qt::LeftButton, {}, point);
            QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, point);
        }
        pair.compareSelection("after a triple click");
        QVERIFY(pair.box.hasSelection());
    }

    void aTripleClickTakesACrLfWhole()
    {
        Pair pair(u"abc"_s);
        QVERIFY(pair.ready);
        pair.box.setBuffer(textOf("abc def\r\nghi\r\n"));
        const QPoint point = pair.box.pointOf(2) + QPoint(1, pair.box.lineHeight() / 2);
        QTest::mouseDClick(pair.box.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseClick(pair.box.viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(pair.box.selectedText(), u"abc def\r\n"_s);
        // Pressed again and dragged down: whole lines.
        const QPoint below = pair.box.pointOf(10) + QPoint(1, pair.box.lineHeight() / 2);
        QTest::mouseDClick(pair.box.viewport(), Qt::LeftButton, {}, point);
        QTest::mousePress(pair.box.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseMove(pair.box.viewport(), below);
        QTest::mouseRelease(pair.box.viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(pair.box.selectedText(), u"abc def\r\nghi\r\n"_s);
    }

    // What an input method composes, when a click, a key that moves the
    // caret or another widget's focus comes between: what the next commit
    // does is what it does in a plain text box.
    void anInputMethodsPreeditMeetsTheMouseAndKeys_data()
    {
        QTest::addColumn<QString>("between");
        QTest::newRow("click on another line") << u"click"_s;
        QTest::newRow("Ctrl+End") << u"ctrl+end"_s;
        QTest::newRow("Right") << u"right"_s;
        QTest::newRow("focus elsewhere") << u"focus"_s;
    }
    void anInputMethodsPreeditMeetsTheMouseAndKeys()
    {
        QFETCH(QString, between);
        const QString text = u"abc def\nghi"_s;
        Pair pair(text);
        QVERIFY(pair.ready);
        QLineEdit elsewhere;
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        const QPoint click = pair.at(9);
        for (QAbstractScrollArea *widget : pair.widgets()) {
            pair.focus(widget);
            if (widget == &pair.box) {
                pair.box.setCursorPosition(1);
            } else {
                QTextCursor cursor = pair.reference.textCursor();
                cursor.setPosition(1);
                pair.reference.setTextCursor(cursor);
            }
            QInputMethodEvent composing(u"zż"_s, {});
            QApplication::sendEvent(widget, &composing);
            if (between == u"click")
                QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, click);
            else if (between == u"ctrl+end")
                QTest::keyClick(widget, Qt::Key_End, Qt::ControlModifier);
            else if (between == u"right")
                QTest::keyClick(widget, Qt::Key_Right);
            else {
                QApplication::setActiveWindow(&elsewhere);
                elsewhere.setFocus();
                QApplication::processEvents();
                QApplication::setActiveWindow(widget);
                widget->setFocus();
            }
        }
        QCOMPARE(pair.boxText(), pair.reference.toPlainText());
        pair.compareSelection("before the commit");
        // Dropped where the caret moved: the box shows what a box with no
        // pre-edit shows.
        if (between != u"focus") {
            TextBox plain;
            plain.setBuffer(textOf(text.toUtf8()));
            plain.resize(pair.box.size());
            plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            plain.show();
            QVERIFY(QTest::qWaitForWindowExposed(&plain));
            plain.setCursorPosition(pair.box.cursorPosition());
            QCOMPARE(picture(pair.box), picture(plain));
            pair.focus(&pair.box);
        }
        for (QAbstractScrollArea *widget : pair.widgets()) {
            pair.focus(widget);
            QInputMethodEvent commit;
            commit.setCommitString(u"X"_s);
            QApplication::sendEvent(widget, &commit);
        }
        QCOMPARE(pair.boxText(), pair.reference.toPlainText());
        pair.compareSelection("after the commit");
    }

    // Text dropped from another program goes where it is dropped, as in a
    // plain text box, a move as a copy (the program removes it itself).
    void textFromAnotherProgramIsDropped_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("dropped");
        QTest::newRow("copy inside a word") << 3 << int(Qt::CopyAction) << u"XY"_s;
        QTest::newRow("move at a line's start") << 12 << int(Qt::MoveAction) << u"nowy "_s;
        QTest::newRow("lines") << 5 << int(Qt::CopyAction) << u"a\nb\n"_s;
    }
    void textFromAnotherProgramIsDropped()
    {
        QFETCH(int, position);
        QFETCH(int, action);
        QFETCH(QString, dropped);
        Pair pair(u"Zażółć gęślą\njaźń pchnąć"_s);
        QVERIFY(pair.ready);
        QMimeData data;
        data.setText(dropped);
        QList<Qt::DropAction> taken;
        for (QAbstractScrollArea *widget : pair.widgets())
            taken << dropOn(widget, &data, pair.at(position), Qt::DropAction(action));
        QCOMPARE(taken.at(1), taken.at(0));
        QCOMPARE(pair.boxText(), pair.reference.toPlainText());
        pair.compareSelection("after the drop");
    }

    // Text dragged near the bottom edge scrolls the view down, near the top
    // back up, as in a plain text box; the drop goes where it is let go.
    void aDragNearAnEdgeScrolls()
    {
        QString text;
        for (int line = 0; line < 200; ++line)
            text += u"wiersz %1\n"_s.arg(line);
        Pair pair(text);
        QVERIFY(pair.ready);
        QMimeData data;
        data.setText(u"X"_s);
        for (QAbstractScrollArea *widget : pair.widgets()) {
            QWidget *area = widget->viewport();
            const QPoint low(30, area->height() - 3);
            QDragEnterEvent enter(low, Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(area, &enter);
            QDragMoveEvent move(low, Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(area, &move);
            QTRY_VERIFY(widget->verticalScrollBar()->value() > 10);
            const QPoint high(30, 3);
            QDragMoveEvent up(high, Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(area, &up);
            const int lowest = widget->verticalScrollBar()->value();
            QTRY_VERIFY(widget->verticalScrollBar()->value() < lowest - 5);
            QDragLeaveEvent leave;
            QApplication::sendEvent(area, &leave);
            const int left = widget->verticalScrollBar()->value();
            QTest::qWait(300);
            QCOMPARE(widget->verticalScrollBar()->value(), left);
        }
    }

    // Local files dragged over the box are not its text: the window under
    // it takes them (the editor opens them), and addresses alone too.
    void filesAreLeftToTheWindow()
    {
        QWidget window;
        window.setAcceptDrops(true);
        TextBox box(&window);
        box.setBuffer(textOf("abc"));
        window.resize(300, 200);
        box.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(u"/tmp/plik.txt"_s)});
        files.setText(u"/tmp/plik.txt"_s);
        QCOMPARE(dropOn(&box, &files, QPoint(5, 5), Qt::CopyAction), Qt::IgnoreAction);
        QCOMPARE(box.buffer().text(0, box.buffer().length()), u"abc"_s);
        // Addresses alone are no text either; with text, the text goes in.
        QMimeData address;
        address.setUrls({QUrl(u"https://example.org/"_s)});
        QCOMPARE(dropOn(&box, &address, QPoint(5, 5), Qt::CopyAction), Qt::IgnoreAction);
        QMimeData link;
        link.setUrls({QUrl(u"https://example.org/"_s)});
        link.setText(u"https://example.org/"_s);
        QCOMPARE(dropOn(&box, &link, QPoint(5, 5), Qt::CopyAction), Qt::CopyAction);
        QCOMPARE(box.buffer().text(0, box.buffer().length()), u"https://example.org/abc"_s);
    }

    // The selection dragged to another place in the text moves there, its
    // line breaks as they were; with Ctrl a copy goes. One undo takes it back.
    void theSelectionIsDraggedWithinTheText_data()
    {
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("caret");
        // "abc def\r\nghi jkl" with "def\r\ng" (4..10) selected.
        QTest::newRow("moved back") << 1 << int(Qt::MoveAction) << u"adef\r\ngbc hi jkl"_s << 7;
        QTest::newRow("moved forward") << 14 << int(Qt::MoveAction) << u"abc hi jdef\r\ngkl"_s << 14;
        QTest::newRow("copied") << 13 << int(Qt::CopyAction) << u"abc def\r\nghi def\r\ngjkl"_s << 19;
        QTest::newRow("onto itself") << 6 << int(Qt::MoveAction) << u"abc def\r\nghi jkl"_s << 10;
    }
    void theSelectionIsDraggedWithinTheText()
    {
        QFETCH(int, to);
        QFETCH(int, action);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        TextBox box;
        box.setBuffer(textOf("abc def\r\nghi jkl"));
        box.resize(300, 150);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setSelection(4, 10);
        const auto point = [&](qint64 position) { return box.pointOf(position) + QPoint(1, box.lineHeight() / 2); };
        DragOfTheSelection drag(&box, point(to), Qt::DropAction(action));
        drag.run(box, point(5));
        QCOMPARE(drag.drags, 1);
        QCOMPARE(box.buffer().text(0, box.buffer().length()), expected);
        QCOMPARE(box.cursorPosition(), caret);
        QVERIFY(!box.hasSelection());
        if (expected != u"abc def\r\nghi jkl"_s) {
            box.undo();
            QCOMPARE(box.buffer().text(0, box.buffer().length()), u"abc def\r\nghi jkl"_s);
        }
    }

    // Pressed on the selection and let go without moving: the caret goes
    // there, as in a plain text box.
    void aClickOnTheSelectionPutsTheCaret()
    {
        Pair pair(u"abc def ghi"_s);
        QVERIFY(pair.ready);
        pair.box.setSelection(2, 9);
        QTextCursor cursor = pair.reference.textCursor();
        cursor.setPosition(2);
        cursor.setPosition(9, QTextCursor::KeepAnchor);
        pair.reference.setTextCursor(cursor);
        for (QAbstractScrollArea *widget : pair.widgets())
            QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, pair.at(5));
        pair.compareSelection("after the click");
    }

    // Dragged to another program, the selection goes as plain text; moved,
    // it leaves the box, copied it stays.
    void theSelectionIsDraggedToAnotherProgram_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("left");
        QTest::newRow("moved") << int(Qt::MoveAction) << u"ab\r\nef"_s;
        QTest::newRow("copied") << int(Qt::CopyAction) << u"ab\r\ncd ef"_s;
    }
    void theSelectionIsDraggedToAnotherProgram()
    {
        QFETCH(int, action);
        QFETCH(QString, left);
        TextBox box;
        box.setBuffer(textOf("ab\r\ncd ef"));
        box.resize(300, 150);
        box.show();
        QPlainTextEdit other;
        other.setPlainText(u"xy"_s);
        other.resize(300, 150);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box) && QTest::qWaitForWindowExposed(&other));
        box.setSelection(4, 7);
        QTextCursor end = other.textCursor();
        end.setPosition(2);
        DragOfTheSelection drag(&other, other.cursorRect(end).center(), Qt::DropAction(action));
        drag.run(box, box.pointOf(5) + QPoint(1, box.lineHeight() / 2));
        QCOMPARE(drag.drags, 1);
        QVERIFY(drag.formats.contains(u"text/plain"_s));
        QCOMPARE(other.toPlainText(), u"xycd "_s);
        QCOMPARE(box.buffer().text(0, box.buffer().length()), left);
    }

    // A UTF-8 file's byte order mark stays first: no caret goes before it,
    // nothing typed or deleted there moves it, it shows nothing, and a save
    // writes it first again.
    void theByteOrderMarkStaysFirst()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"bom.txt"_s);
        Pair pair(u"ąb\ncd"_s);
        QVERIFY(pair.ready);
        pair.box.setBuffer(textOf("\xEF\xBB\xBF\xC4\x85" "b\r\ncd"));
        QCOMPARE(pair.box.cursorPosition(), 1);
        QCOMPARE(pair.box.toPlainText(), pair.reference.toPlainText());
        // It shows nothing: the box looks as a plain text box without it.
        pair.box.clearFocus();
        pair.reference.clearFocus();
        QApplication::processEvents();
        QCOMPARE(pair.box.viewport()->grab().toImage(), pair.reference.viewport()->grab().toImage());
        pair.focus(&pair.box);
        QTest::keyClick(&pair.box, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(&pair.box, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(pair.box.cursorPosition(), 1);
        QTest::keyClick(&pair.box, Qt::Key_Left);
        QCOMPARE(pair.box.cursorPosition(), 1);
        QTest::keyClick(&pair.box, Qt::Key_Backspace);
        QTest::mouseClick(pair.box.viewport(), Qt::LeftButton, {}, QPoint(0, 3));
        QCOMPARE(pair.box.cursorPosition(), 1);
        test::typeText(&pair.box, u"X"_s);
        QCOMPARE(pair.boxText(), u"\uFEFFXąb\r\ncd"_s);
        pair.box.selectAll();
        QCOMPARE(pair.box.selectedText(), u"Xąb\r\ncd"_s);
        QTest::keyClick(&pair.box, Qt::Key_Delete);
        test::typeText(&pair.box, u"Y"_s);
        QCOMPARE(pair.boxText(), u"\uFEFFY"_s);
        saveFile(path, [&](ByteSink &file) {
            const text::TextSnapshot snapshot = pair.box.buffer().snapshot();
            writeDocument(snapshot, savedEncoding(snapshot, pair.box.buffer().encoding()), file);
        });
        QCOMPARE(test::fileBytes(path), QByteArray("\xEF\xBB\xBFY\r\n"));
    }
};

QTEST_MAIN(MouseTest)
#include "test_mouse.moc"
