// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's text box driven as a user drives it: keys and clicks on the
// real widget, what it paints compared with what a short text paints, the
// clipboard, undo steps, input methods and what screen readers are told.
#include "document.h"
#include "textbox.h"
#include "uitest.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

const QString threeLines = u"pierwsza linia\r\ndruga, dłuższa linia tekstu\r\ntrzecia"_s;

// A box of a fixed size on the screen, holding the text as a file would.
struct Shown
{
    explicit Shown(const QString &text, QSize size = QSize(400, 200))
    {
        box.setBuffer(textOf(text.toUtf8()));
        // As in the editor.
        box.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box.resize(size);
        box.show();
        ready = QTest::qWaitForWindowExposed(&box);
        box.setFocus();
        QApplication::setActiveWindow(&box);
    }

    QString all() const { return box.buffer().text(0, box.buffer().length()); }
    // The viewport point of a position's character, a little inside it.
    QPoint at(qint64 position) const { return box.pointOf(position) + QPoint(1, box.lineHeight() / 2); }

    TextBox box;
    bool ready = false;
};

// What a painted box shows, without its caret.
QImage picture(TextBox &box)
{
    box.clearFocus();
    QApplication::processEvents();
    return box.viewport()->grab().toImage();
}

struct KeyStroke
{
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};
using KeyStrokes = QList<KeyStroke>;

} // namespace

Q_DECLARE_METATYPE(KeyStrokes)

class TextBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        QGuiApplication::clipboard()->clear();
        QApplication::processEvents();
    }

    // Where the keys put the caret and the selection's other end, from the
    // start of "druga" (position 16).
    void keysMoveTheCaret_data()
    {
        QTest::addColumn<KeyStrokes>("keys");
        QTest::addColumn<qint64>("cursor");
        QTest::addColumn<qint64>("anchor");
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const Qt::KeyboardModifiers control = Qt::ControlModifier;
        QTest::newRow("right") << KeyStrokes{{Qt::Key_Right}} << 17ll << 17ll;
        QTest::newRow("left over the line break") << KeyStrokes{{Qt::Key_Left}} << 14ll << 14ll;
        QTest::newRow("left, right: over CR LF and back") << KeyStrokes{{Qt::Key_Left}, {Qt::Key_Right}} << 16ll << 16ll;
        QTest::newRow("end") << KeyStrokes{{Qt::Key_End}} << 43ll << 43ll;
        QTest::newRow("end, home") << KeyStrokes{{Qt::Key_End}, {Qt::Key_Home}} << 16ll << 16ll;
        QTest::newRow("up") << KeyStrokes{{Qt::Key_Up}} << 0ll << 0ll;
        QTest::newRow("up on the first line stays") << KeyStrokes{{Qt::Key_Up}, {Qt::Key_Right}, {Qt::Key_Up}} << 1ll
                                                    << 1ll;
        QTest::newRow("down on the last line stays") << KeyStrokes{{Qt::Key_Down}, {Qt::Key_Down}} << 45ll << 45ll;
        QTest::newRow("shift+down on the last line selects to its end")
            << KeyStrokes{{Qt::Key_Down}, {Qt::Key_Down, shift}} << 52ll << 45ll;
        QTest::newRow("shift+up on the first line selects to its start")
            << KeyStrokes{{Qt::Key_Up}, {Qt::Key_Right}, {Qt::Key_Up, shift}} << 0ll << 1ll;
        QTest::newRow("ctrl+right: next word") << KeyStrokes{{Qt::Key_Right, control}} << 21ll << 21ll;
        QTest::newRow("ctrl+right twice") << KeyStrokes{{Qt::Key_Right, control}, {Qt::Key_Right, control}} << 23ll
                                          << 23ll;
        QTest::newRow("ctrl+left: previous word") << KeyStrokes{{Qt::Key_Left, control}} << 14ll << 14ll;
        QTest::newRow("ctrl+end") << KeyStrokes{{Qt::Key_End, control}} << 52ll << 52ll;
        QTest::newRow("ctrl+home") << KeyStrokes{{Qt::Key_Home, control}} << 0ll << 0ll;
        QTest::newRow("shift+end selects to the line's end") << KeyStrokes{{Qt::Key_End, shift}} << 43ll << 16ll;
        QTest::newRow("shift+down") << KeyStrokes{{Qt::Key_Down, shift}} << 45ll << 16ll;
        QTest::newRow("shift+ctrl+right") << KeyStrokes{{Qt::Key_Right, shift | control}} << 21ll << 16ll;
        QTest::newRow("shift+ctrl+end") << KeyStrokes{{Qt::Key_End, shift | control}} << 52ll << 16ll;
        QTest::newRow("selection, then left goes to its start")
            << KeyStrokes{{Qt::Key_End, shift}, {Qt::Key_Left}} << 16ll << 16ll;
        QTest::newRow("selection, then right goes to its end")
            << KeyStrokes{{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right}} << 18ll << 18ll;
        QTest::newRow("a backward selection, then right goes to its end")
            << KeyStrokes{{Qt::Key_Left, shift}, {Qt::Key_Left, shift}, {Qt::Key_Right}} << 16ll << 16ll;
        QTest::newRow("page down") << KeyStrokes{{Qt::Key_PageDown}} << 45ll << 45ll;
        QTest::newRow("shift+page up") << KeyStrokes{{Qt::Key_PageUp, shift}} << 0ll << 16ll;
    }
    void keysMoveTheCaret()
    {
        QFETCH(KeyStrokes, keys);
        QFETCH(qint64, cursor);
        QFETCH(qint64, anchor);
        Shown shown(threeLines);
        QVERIFY(shown.ready);
        shown.box.setCursorPosition(16);
        for (const KeyStroke &stroke : keys)
            QTest::keyClick(&shown.box, Qt::Key(stroke.key), stroke.modifiers);
        QCOMPARE(shown.box.cursorPosition(), cursor);
        QCOMPARE(shown.box.anchorPosition(), anchor);
    }

    // Up and down keep the caret's place across the lines, not its column.
    void upAndDownKeepThePlace()
    {
        Shown shown(u"wwwww\r\niiiiiiiiiiiiiiii\r\nwwwww"_s);
        QVERIFY(shown.ready);
        shown.box.setCursorPosition(2);
        const int x = shown.box.cursorRect().x();
        QTest::keyClick(&shown.box, Qt::Key_Down);
        const qint64 below = shown.box.cursorPosition();
        QVERIFY2(below > 7 + 2, qPrintable(QString::number(below)));
        QVERIFY(std::abs(shown.box.cursorRect().x() - x) <= QFontMetrics(shown.box.font()).horizontalAdvance(u'i'));
        QTest::keyClick(&shown.box, Qt::Key_Down);
        QCOMPARE(shown.box.cursorPosition(), 25 + 2);
        QTest::keyClick(&shown.box, Qt::Key_Up);
        QTest::keyClick(&shown.box, Qt::Key_Up);
        QCOMPARE(shown.box.cursorPosition(), 2);
    }

    // Typing, Enter, Tab, Backspace and Delete, each as a key.
    void keysEdit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<KeyStrokes>("then");
        QTest::addColumn<QString>("text");
        QTest::newRow("letters") << u"Zó"_s << KeyStrokes{} << u"pierwsza linia\r\nZódruga"_s;
        QTest::newRow("enter in the text's style") << QString() << KeyStrokes{{Qt::Key_Return}}
                                                   << u"pierwsza linia\r\n\r\ndruga"_s;
        QTest::newRow("tab") << QString() << KeyStrokes{{Qt::Key_Tab}} << u"pierwsza linia\r\n\tdruga"_s;
        QTest::newRow("backspace takes the whole line break") << QString() << KeyStrokes{{Qt::Key_Backspace}}
                                                              << u"pierwsza liniadruga"_s;
        QTest::newRow("delete") << QString() << KeyStrokes{{Qt::Key_Delete}} << u"pierwsza linia\r\nruga"_s;
        QTest::newRow("ctrl+delete takes a word") << QString() << KeyStrokes{{Qt::Key_Delete, Qt::ControlModifier}}
                                                  << u"pierwsza linia\r\n, dłuższa"_s;
        QTest::newRow("typed over a selection")
            << QString() << KeyStrokes{{Qt::Key_End, Qt::ShiftModifier}, {Qt::Key_X}} << u"pierwsza linia\r\nx"_s;
    }
    void keysEdit()
    {
        QFETCH(QString, typed);
        QFETCH(KeyStrokes, then);
        QFETCH(QString, text);
        Shown shown(u"pierwsza linia\r\ndruga, dłuższa"_s);
        QVERIFY(shown.ready);
        shown.box.setCursorPosition(16);
        test::typeText(&shown.box, typed);
        for (const KeyStroke &stroke : then)
            QTest::keyClick(&shown.box, Qt::Key(stroke.key), stroke.modifiers);
        QVERIFY2(shown.all().startsWith(text), qPrintable(shown.all()));
    }

    // Typing goes into one undo step; a line break or a caret moved away ends it.
    void undoStepsAreWhatWasTyped()
    {
        Shown shown{QString()};
        QVERIFY(shown.ready);
        test::typeText(&shown.box, u"ala ma"_s);
        QTest::keyClick(&shown.box, Qt::Key_Return);
        test::typeText(&shown.box, u"kota"_s);
        QTest::keyClick(&shown.box, Qt::Key_Home);
        test::typeText(&shown.box, u"– "_s);
        QCOMPARE(shown.all(), u"ala ma\r\n– kota"_s);
        const QStringList expected{u"ala ma\r\nkota"_s, u"ala ma\r\n"_s, u"ala ma"_s, QString()};
        for (const QString &text : expected) {
            QTest::keyClick(&shown.box, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(shown.all(), text);
        }
        QVERIFY(!shown.box.isUndoAvailable());
        QTest::keyClick(&shown.box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(shown.all(), u"ala ma"_s);
        QCOMPARE(shown.box.cursorPosition(), 6);
    }

    // Keys of the desktop that hold under every platform theme: Ctrl+K
    // deletes to the line's end (its break stays), Ctrl+Y and Ctrl+Shift+Z
    // redo.
    void keysOfEveryTheme_data()
    {
        QTest::addColumn<qint64>("anchor");
        QTest::addColumn<qint64>("cursor");
        QTest::addColumn<KeyStrokes>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("after");
        const Qt::KeyboardModifiers control = Qt::ControlModifier;
        QTest::newRow("ctrl+k in a line") << 21ll << 21ll << KeyStrokes{{Qt::Key_K, control}}
                                          << u"pierwsza linia\r\ndruga\r\ntrzecia"_s << 21ll;
        QTest::newRow("ctrl+k at a line's end leaves the break") << 14ll << 14ll << KeyStrokes{{Qt::Key_K, control}}
                                                                 << threeLines << 14ll;
        QTest::newRow("ctrl+k from a selection's other end") << 3ll << 8ll << KeyStrokes{{Qt::Key_K, control}}
                                                             << u"pie\r\ndruga, dłuższa linia tekstu\r\ntrzecia"_s
                                                             << 3ll;
        QTest::newRow("ctrl+k from the line's end selected back to it") << 14ll << 10ll
                                                                        << KeyStrokes{{Qt::Key_K, control}}
                                                                        << threeLines << 14ll;
        QTest::newRow("ctrl+y redoes") << 16ll << 16ll
                                       << KeyStrokes{{Qt::Key_Delete}, {Qt::Key_Z, control}, {Qt::Key_Y, control}}
                                       << u"pierwsza linia\r\nruga, dłuższa linia tekstu\r\ntrzecia"_s << 16ll;
        QTest::newRow("ctrl+shift+z redoes")
            << 16ll << 16ll
            << KeyStrokes{{Qt::Key_Delete}, {Qt::Key_Z, control}, {Qt::Key_Z, control | Qt::ShiftModifier}}
            << u"pierwsza linia\r\nruga, dłuższa linia tekstu\r\ntrzecia"_s << 16ll;
    }
    void keysOfEveryTheme()
    {
        QFETCH(qint64, anchor);
        QFETCH(qint64, cursor);
        QFETCH(KeyStrokes, keys);
        QFETCH(QString, text);
        QFETCH(qint64, after);
        Shown shown(threeLines);
        QVERIFY(shown.ready);
        shown.box.setSelection(anchor, cursor);
        for (const KeyStroke &stroke : keys) {
            // The window's shortcuts do not get them first.
            QKeyEvent override(QEvent::ShortcutOverride, stroke.key, stroke.modifiers);
            QApplication::sendEvent(&shown.box, &override);
            QVERIFY(override.isAccepted());
            QTest::keyClick(&shown.box, Qt::Key(stroke.key), stroke.modifiers);
        }
        QCOMPARE(shown.all(), text);
        QCOMPARE(shown.box.cursorPosition(), after);
    }

    // A line break typed next to a lone CR that it would join into one
    // CR LF makes a new line all the same.
    void aBreakBesideALoneCrMakesALine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("typed");
        QTest::newRow("after a CR in an LF text") << u"a\nb\rc\n"_s << 4ll << u"a\nb\r\r\nc\n"_s;
        QTest::newRow("before an LF in a CR text") << u"a\rb\nc\r"_s << 3ll << u"a\rb\r\n\nc\r"_s;
        QTest::newRow("elsewhere in an LF text") << u"a\nb\rc\n"_s << 5ll << u"a\nb\rc\n\n"_s;
    }
    void aBreakBesideALoneCrMakesALine()
    {
        QFETCH(QString, text);
        QFETCH(qint64, at);
        QFETCH(QString, typed);
        Shown shown(text);
        QVERIFY(shown.ready);
        const qint64 lines = shown.box.buffer().lineCount();
        shown.box.setCursorPosition(at);
        QTest::keyClick(&shown.box, Qt::Key_Return);
        QCOMPARE(shown.all(), typed);
        QCOMPARE(shown.box.buffer().lineCount(), lines + 1);
        QCOMPARE(shown.box.buffer().lineAt(shown.box.cursorPosition()), shown.box.buffer().lineAt(at) + 1);
    }

    // Each undo step brings back the caret and the selection as the step
    // found them; a redo puts the caret after the change.
    void undoBringsBackTheCaretAndSelection_data()
    {
        QTest::addColumn<qint64>("anchor");
        QTest::addColumn<qint64>("cursor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<KeyStrokes>("keys");
        QTest::newRow("typed over a backward selection") << 21ll << 16ll << u"abc"_s << KeyStrokes{};
        QTest::newRow("a selection deleted") << 16ll << 21ll << QString() << KeyStrokes{{Qt::Key_Delete}};
        QTest::newRow("a run of backspace") << 21ll << 21ll << QString()
                                            << KeyStrokes{{Qt::Key_Backspace}, {Qt::Key_Backspace}, {Qt::Key_Backspace}};
        QTest::newRow("backspace and delete") << 21ll << 21ll << QString()
                                              << KeyStrokes{{Qt::Key_Delete}, {Qt::Key_Backspace}, {Qt::Key_Delete}};
        QTest::newRow("typing moved about") << 21ll << 21ll << u"xy"_s
                                            << KeyStrokes{{Qt::Key_Left}, {Qt::Key_Right}, {Qt::Key_Z}};
    }
    void undoBringsBackTheCaretAndSelection()
    {
        QFETCH(qint64, anchor);
        QFETCH(qint64, cursor);
        QFETCH(QString, typed);
        QFETCH(KeyStrokes, keys);
        Shown shown(threeLines);
        QVERIFY(shown.ready);
        shown.box.setSelection(anchor, cursor);
        test::typeText(&shown.box, typed);
        for (const KeyStroke &stroke : keys)
            QTest::keyClick(&shown.box, Qt::Key(stroke.key), stroke.modifiers);
        const QString edited = shown.all();
        const qint64 editedAt = shown.box.cursorPosition();
        QVERIFY(edited != threeLines);
        QTest::keyClick(&shown.box, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(shown.all(), threeLines);
        QCOMPARE(shown.box.anchorPosition(), anchor);
        QCOMPARE(shown.box.cursorPosition(), cursor);
        QVERIFY(!shown.box.isUndoAvailable());
        QTest::keyClick(&shown.box, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(shown.all(), edited);
        QCOMPARE(shown.box.cursorPosition(), editedAt);
    }

    // Mouse: a click puts the caret, a drag selects, Shift+click extends, a
    // double click takes a word.
    void theMouseSelects()
    {
        Shown shown(threeLines);
        QVERIFY(shown.ready);
        QWidget *area = shown.box.viewport();
        QTest::mouseClick(area, Qt::LeftButton, {}, shown.at(19));
        QCOMPARE(shown.box.cursorPosition(), 19);
        QVERIFY(!shown.box.hasSelection());

        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, shown.at(47));
        QCOMPARE(shown.box.anchorPosition(), 19);
        QCOMPARE(shown.box.cursorPosition(), 47);

        QTest::mousePress(area, Qt::LeftButton, {}, shown.at(2));
        QTest::mouseMove(area, shown.at(9));
        QTest::mouseRelease(area, Qt::LeftButton, {}, shown.at(9));
        QCOMPARE(shown.box.selectedText(), u"erwsza "_s);

        QTest::mouseDClick(area, Qt::LeftButton, {}, shown.at(24));
        QCOMPARE(shown.box.selectedText(), u"dłuższa"_s);
    }

    // Dragged below the box, the selection follows the view as it scrolls.
    void aDragBelowTheBoxScrolls()
    {
        QString text;
        for (int line = 0; line < 200; ++line)
            text += u"wiersz %1\r\n"_s.arg(line);
        Shown shown(text);
        QVERIFY(shown.ready);
        QWidget *area = shown.box.viewport();
        QTest::mousePress(area, Qt::LeftButton, {}, shown.at(0));
        QTest::mouseMove(area, QPoint(20, area->height() + 30));
        QTRY_VERIFY(shown.box.verticalScrollBar()->value() > 20);
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(20, area->height() + 30));
        QCOMPARE(shown.box.anchorPosition(), 0);
        QVERIFY(shown.box.buffer().lineAt(shown.box.cursorPosition()) > 20);
    }

    // The clipboard gets the selected text, and pasting puts it in with the
    // text's own line breaks.
    void clipboard()
    {
        Shown shown(threeLines);
        QVERIFY(shown.ready);
        shown.box.setCursorPosition(9);
        shown.box.setCursorPosition(21, TextBox::Selection::KeepAnchor);
        QTest::keyClick(&shown.box, Qt::Key_C, Qt::ControlModifier);
        // As other programs take text: lines ending in LF.
        QCOMPARE(QGuiApplication::clipboard()->text(), u"linia\ndruga"_s);
        QTest::keyClick(&shown.box, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(shown.all(), u"pierwsza , dłuższa linia tekstu\r\ntrzecia"_s);
        QGuiApplication::clipboard()->setText(u"A\nB"_s);
        QTest::keyClick(&shown.box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(shown.all(), u"pierwsza A\r\nB, dłuższa linia tekstu\r\ntrzecia"_s);
    }

    // Selecting all of a large text copies nothing until it is pasted.
    void aLargeSelectionIsMadeOnlyWhenAskedFor()
    {
        QByteArray big(8 << 20, 'a');
        for (qsizetype at = 79; at < big.size(); at += 80)
            big[at] = '\n';
        TextBox box;
        box.setBuffer(textOf(big));
        box.selectAll();
        box.copy();
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QVERIFY(data->hasText());
        QCOMPARE(data->text().size(), big.size());
        QCOMPARE(data->text().toLatin1(), big);
    }

    // The menu's actions are enabled as they apply, and do what they say.
    void theContextMenuActs()
    {
        Shown shown(threeLines);
        QVERIFY(shown.ready);
        // Undo, redo, cut, copy, paste, delete, select all.
        enum Item { Undo, Redo, Cut, Copy, Paste, Delete, SelectAll };
        const auto items = [&] {
            const std::unique_ptr<QMenu> menu(shown.box.createStandardContextMenu());
            QList<QAction *> actions;
            QList<bool> enabled;
            for (QAction *action : menu->actions()) {
                if (!action->isSeparator()) {
                    actions << action;
                    enabled << action->isEnabled();
                    action->setParent(&shown.box);
                }
            }
            return std::pair{actions, enabled};
        };
        auto [actions, enabled] = items();
        QCOMPARE(actions.size(), 7);
        // Nothing selected yet, nothing to undo, nothing to paste.
        QCOMPARE(enabled, (QList<bool>{false, false, false, false, false, false, true}));
        actions[SelectAll]->trigger();
        QCOMPARE(shown.box.selectedText(), shown.all());
        std::tie(actions, enabled) = items();
        QCOMPARE(enabled, (QList<bool>{false, false, true, true, false, true, true}));
        actions[Copy]->trigger();
        actions[Delete]->trigger();
        QVERIFY(shown.box.isEmpty());
        std::tie(actions, enabled) = items();
        QVERIFY(enabled[Undo] && enabled[Paste]);
        actions[Undo]->trigger();
        QCOMPARE(shown.all(), threeLines);
    }

    // An input method's pre-edit text is shown at the caret, and what it
    // commits goes into the text.
    void inputMethods()
    {
        Shown shown(u"ab"_s);
        QVERIFY(shown.ready);
        shown.box.setCursorPosition(1);
        const QImage before = picture(shown.box);
        shown.box.setFocus();
        QInputMethodEvent composing(u"ż"_s, {});
        QApplication::sendEvent(&shown.box, &composing);
        QCOMPARE(shown.all(), u"ab"_s);
        QVERIFY(picture(shown.box) != before);
        QCOMPARE(shown.box.inputMethodQuery(Qt::ImSurroundingText).toString(), u"ab"_s);
        QCOMPARE(shown.box.inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
        shown.box.setFocus();
        QInputMethodEvent committed;
        committed.setCommitString(u"źdź"_s);
        QApplication::sendEvent(&shown.box, &committed);
        QCOMPARE(shown.all(), u"aźdźb"_s);
        QCOMPARE(shown.box.cursorPosition(), 4);
        QCOMPARE(picture(shown.box).isNull(), false);
    }

    // The horizontal scroll bar reaches the end of the longest line, and
    // the wheel scrolls by lines.
    void scrollBarsAndTheWheel()
    {
        QString text = QString(3000, u'w') + u"\r\n"_s;
        for (int line = 0; line < 100; ++line)
            text += u"krótka %1\r\n"_s.arg(line);
        Shown shown(text);
        QVERIFY(shown.ready);
        QTRY_VERIFY(shown.box.horizontalScrollBar()->maximum() > 3000 * 5);
        QScrollBar *vertical = shown.box.verticalScrollBar();
        QCOMPARE(vertical->value(), 0);
        QWheelEvent wheel(QPointF(50, 50), shown.box.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(shown.box.viewport(), &wheel);
        QCOMPARE(vertical->value(), QApplication::wheelScrollLines());
        QTest::keyClick(&shown.box, Qt::Key_End);
        QCOMPARE(shown.box.horizontalScrollBar()->value(), shown.box.horizontalScrollBar()->maximum());
    }

    // The whole box's font: bold, italic and underline change what is
    // painted, and where the characters stand follows the font.
    void oneFontForTheWholeText()
    {
        Shown shown(u"Zażółć gęślą jaźń"_s);
        QVERIFY(shown.ready);
        const QImage plain = picture(shown.box);
        const int endPlain = shown.box.pointOf(17).x();
        QFont font = shown.box.font();
        font.setBold(true);
        font.setUnderline(true);
        shown.box.setFont(font);
        QVERIFY(picture(shown.box) != plain);
        QVERIFY(shown.box.pointOf(17).x() > endPlain);
        font.setPointSizeF(font.pointSizeF() * 2);
        shown.box.setFont(font);
        QVERIFY(shown.box.lineHeight() > QFontMetrics(QApplication::font()).height() * 3 / 2);
    }

    // A line of 50 MB shows, where it starts, the same pixels as a short line
    // with the same first characters; and at its end, where the caret goes,
    // it shows its last characters.
    void aLongLineShowsWhatAShortOneShows()
    {
        const QByteArray words = "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1, AVATAR\tTo Wa; ";
        QByteArray line;
        line.reserve(50'000'000);
        while (line.size() < 50'000'000 - words.size())
            line += words;
        line += "KONIEC";
        Shown longLine{QString()};
        longLine.box.setBuffer(textOf(line));
        Shown shortLine{QString()};
        shortLine.box.setBuffer(textOf(line.left(400)));
        QVERIFY(longLine.ready && shortLine.ready);
        QCOMPARE(picture(longLine.box), picture(shortLine.box));

        longLine.box.setFocus();
        QTest::keyClick(&longLine.box, Qt::Key_End);
        QCOMPARE(longLine.box.cursorPosition(), qint64(line.size()));
        const QRect caret = longLine.box.cursorRect();
        QVERIFY(longLine.box.viewport()->rect().contains(caret.center()));
        // The last word, laid out where the caret says it ends.
        const qint64 start = line.size() - 6;
        QCOMPARE(longLine.box.positionAt(longLine.at(start)), start);
        QVERIFY(longLine.box.pointOf(start).x() < caret.x());
    }

    // Right after a long line is shown at its end, the widths of what comes
    // before are estimates; as they become exact, what is on the screen
    // stays where it is, to the pixel.
    void theViewStaysWhileALineIsRead_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("End") << int(Qt::Key_End) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier);
    }
    void theViewStaysWhileALineIsRead()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QByteArray line;
        while (line.size() < 5'000'000)
            line += "AVATAR To Wa; fly office, ";
        Shown longLine{QString()};
        QVERIFY(longLine.ready);
        longLine.box.setBuffer(textOf(line));
        longLine.box.setFocus();
        QTest::keyClick(&longLine.box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const QImage atOnce = picture(longLine.box);
        QVERIFY(longLine.box.isLayoutPending());
        // Not once while the line is read, not only at the end.
        int looks = 0;
        while (longLine.box.isLayoutPending()) {
            QVERIFY2(picture(longLine.box) == atOnce, qPrintable(u"moved after %1 looks"_s.arg(looks)));
            ++looks;
            QVERIFY(looks < 100000);
        }
        QCOMPARE(picture(longLine.box), atOnce);
    }

    // A line wider than a scroll bar can count (20 million tabs, 1.6 billion
    // pixels) still takes the caret to its end, on the screen, and back.
    void theCaretReachesTheEndOfAnyLine()
    {
        const QByteArray line(20'000'000, '\t');
        Shown tabs{QString()};
        tabs.box.setBuffer(textOf(line + "koniec"));
        QVERIFY(tabs.ready);
        tabs.box.setFocus();
        QTest::keyClick(&tabs.box, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(tabs.box.cursorPosition(), qint64(line.size() + 6));
        QVERIFY(tabs.box.viewport()->rect().contains(tabs.box.cursorRect().center()));
        QCOMPARE(tabs.box.positionAt(tabs.at(line.size())), qint64(line.size()));
        QTest::keyClick(&tabs.box, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(tabs.box.cursorPosition(), 0);
        QVERIFY(tabs.box.viewport()->rect().contains(tabs.box.cursorRect().center()));
    }

    // Screen readers read ranges, the caret and the selection, and edit the
    // text through its accessible interface; they count a line break as one
    // character, an LF, as in Qt's own boxes.
    void screenReadersReadAndEdit()
    {
        Shown shown(threeLines);
        QVERIFY(shown.ready);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&shown.box);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().multiLine && accessible->state().editable);
        QAccessibleTextInterface *text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 50);
        QCOMPARE(text->text(15, 20), u"druga"_s);
        int start = 0;
        int end = 0;
        QCOMPARE(text->textAtOffset(19, QAccessible::LineBoundary, &start, &end), u"druga, dłuższa linia tekstu\n"_s);
        QCOMPARE(start, 15);
        QCOMPARE(end, 43);
        // A word goes with the blanks after it; a blank is the word's before it.
        QCOMPARE(text->textAtOffset(24, QAccessible::WordBoundary, &start, &end), u"dłuższa "_s);
        QCOMPARE(text->textAtOffset(8, QAccessible::WordBoundary, &start, &end), u"pierwsza "_s);
        QCOMPARE(start, 0);
        QCOMPARE(text->textAtOffset(14, QAccessible::CharBoundary, &start, &end), u"\n"_s);
        QCOMPARE(end, 15);
        QCOMPARE(text->text(13, 16), u"a\nd"_s);
        text->setCursorPosition(15);
        QCOMPARE(text->cursorPosition(), 15);
        QCOMPARE(shown.box.cursorPosition(), 16);
        QCOMPARE(text->textAfterOffset(25, QAccessible::LineBoundary, &start, &end), u"trzecia"_s);
        QCOMPARE(start, 43);
        QCOMPARE(text->textBeforeOffset(44, QAccessible::LineBoundary, &start, &end), u"druga, dłuższa linia tekstu\n"_s);
        text->setSelection(0, 9, 14);
        QCOMPARE(shown.box.selectedText(), u"linia"_s);
        QCOMPARE(text->cursorPosition(), 14);
        text->setSelection(0, 43, 45);
        QCOMPARE(shown.box.selectedText(), u"tr"_s);
        QCOMPARE(text->offsetAtPoint(shown.box.viewport()->mapToGlobal(shown.at(3))), 3);
        QCOMPARE(text->offsetAtPoint(shown.box.viewport()->mapToGlobal(shown.at(47))), 45);
        QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
        QVERIFY(editable);
        editable->replaceText(0, 8, u"ostatnia"_s);
        editable->insertText(0, u">"_s);
        editable->deleteText(text->characterCount() - 7, text->characterCount());
        QCOMPARE(shown.all(), u">ostatnia linia\r\ndruga, dłuższa linia tekstu\r\n"_s);
        // An end of -1 is the text's end.
        editable->deleteText(9, -1);
        QCOMPARE(shown.all(), u">ostatnia"_s);
    }

    // What readers get is what a plain text box gives them: its text, every
    // break one LF whatever it is written as, the caret, each place's
    // character and the attributes of its font, the byte order mark not there.
    void screenReadersReadAsInAPlainTextBox_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("plain");
        QTest::newRow("two lines") << QByteArray("ab\r\ncd") << u"ab\ncd"_s;
        QTest::newRow("every break") << QByteArray("ab\r\ncd\rx\n\r\n") << u"ab\ncd\nx\n\n"_s;
        QTest::newRow("right to left") << QByteArray("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\r\nab") << u"שלום\nab"_s;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFz\xC5\xBC\r\n\r\nb") << u"zż\n\nb"_s;
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void screenReadersReadAsInAPlainTextBox()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, plain);
        Shown shown(u""_s);
        QVERIFY(shown.ready);
        shown.box.setBuffer(textOf(file));
        QPlainTextEdit reference;
        reference.setPlainText(plain);
        reference.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reference));
        QTextCursor end = reference.textCursor();
        end.movePosition(QTextCursor::End);
        reference.setTextCursor(end);
        QTest::keyClick(&shown.box, Qt::Key_End, Qt::ControlModifier);
        QAccessibleTextInterface *box = QAccessible::queryAccessibleInterface(&shown.box)->textInterface();
        QAccessibleTextInterface *expected = QAccessible::queryAccessibleInterface(&reference)->textInterface();
        QCOMPARE(box->characterCount(), expected->characterCount());
        QCOMPARE(box->text(0, box->characterCount()), expected->text(0, expected->characterCount()));
        QCOMPARE(box->cursorPosition(), expected->cursorPosition());
        for (int offset = -2; offset <= expected->characterCount() + 1; ++offset) {
            int start = 0;
            int end = 0;
            int expectedStart = 0;
            int expectedEnd = 0;
            const QString message = u"at %1"_s.arg(offset);
            QCOMPARE(box->attributes(offset, &start, &end), expected->attributes(offset, &expectedStart, &expectedEnd));
            QVERIFY2(start == expectedStart && end == expectedEnd, qPrintable(message));
            if (offset >= 0 && offset < expected->characterCount()) {
                QCOMPARE(box->textAtOffset(offset, QAccessible::CharBoundary, &start, &end),
                         expected->textAtOffset(offset, QAccessible::CharBoundary, &expectedStart, &expectedEnd));
                QVERIFY2(start == expectedStart && end == expectedEnd, qPrintable(message));
                box->setCursorPosition(offset);
                expected->setCursorPosition(offset);
                QCOMPARE(box->cursorPosition(), expected->cursorPosition());
            }
        }
    }

    // Edits anywhere in a text of many lines, of every kind of break, undone
    // and redone: what readers read, and where they find the caret, follows
    // each (the breaks counted again only about the edit).
    void screenReadersFollowEdits()
    {
        QString text;
        const QStringList breaks{u"\r\n"_s, u"\n"_s, u"\r"_s, u"\r\n"_s};
        for (int line = 0; line < 700; ++line)
            text += u"wiersz %1"_s.arg(line) + breaks[line % 4];
        Shown shown(u""_s);
        QVERIFY(shown.ready);
        shown.box.setBuffer(textOf(text.toUtf8()));
        QAccessibleTextInterface *reader = QAccessible::queryAccessibleInterface(&shown.box)->textInterface();
        const auto plain = [](QString text) {
            text.replace(u"\r\n"_s, u"\n"_s);
            text.replace(u'\r', u'\n');
            return text;
        };
        QRandomGenerator random(1250);
        const QStringList inserted{u"x"_s, u"\r\n"_s, u"\n"_s, u"\r"_s, u"a\r\nb\nc\r"_s, QString()};
        for (int step = 0; step < 120; ++step) {
            // Asked far down first, so that the edits meet counted lines.
            QCOMPARE(reader->characterCount(), plain(shown.all()).size());
            const qint64 length = shown.box.buffer().length();
            const qint64 at = random.bounded(length + 1);
            const int kind = random.bounded(8);
            if (kind == 6) {
                shown.box.undo();
            } else if (kind == 7) {
                shown.box.redo();
            } else {
                shown.box.setSelection(at, std::min(length, at + random.bounded(kind == 5 ? 40 : 3)));
                shown.box.insertText(inserted[kind]);
            }
            const QString all = plain(shown.all());
            QCOMPARE(reader->characterCount(), all.size());
            const qint64 caret = shown.box.cursorPosition();
            const int offset = int(plain(shown.box.buffer().text(0, caret)).size());
            QCOMPARE(reader->cursorPosition(), offset);
            const int from = std::max(0, offset - 30);
            QCOMPARE(reader->text(from, std::min<int>(all.size(), offset + 30)), all.mid(from, std::min<int>(all.size(), offset + 30) - from));
            reader->setCursorPosition(offset);
            QCOMPARE(shown.box.cursorPosition(), caret);
        }
        QCOMPARE(reader->text(0, reader->characterCount()), plain(shown.all()));
    }

    // In a line of 50 MB a reader's questions read around the place asked
    // about, never the whole line: the text as readers count it is checked
    // at both ends, and what a line boundary gives is a stretch of it.
    void screenReadersInAVeryLongLine()
    {
        QByteArray file = "x\r\n";
        file += QByteArray(50 << 20, 'a');
        file += "\r\nkoniec";
        Shown shown(u""_s);
        QVERIFY(shown.ready);
        shown.box.setBuffer(textOf(file));
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&shown.box)->textInterface();
        const int count = text->characterCount();
        QCOMPARE(count, 2 + (50 << 20) + 1 + 6);
        QCOMPARE(text->text(count - 8, count), u"a\nkoniec"_s);
        int start = 0;
        int end = 0;
        const QString line = text->textAtOffset(30 << 20, QAccessible::LineBoundary, &start, &end);
        QVERIFY(line.size() < (1 << 20));
        QCOMPARE(end - start, line.size());
        QVERIFY(start <= (30 << 20) && (30 << 20) < end);
        QCOMPARE(text->textAtOffset(count - 7, QAccessible::CharBoundary, &start, &end), u"\n"_s);
        QCOMPARE(text->textAtOffset(count - 6, QAccessible::LineBoundary, &start, &end), u"koniec"_s);
        text->setCursorPosition(count - 1);
        QCOMPARE(shown.box.cursorPosition(), qint64(file.size() - 1));
        QCOMPARE(text->cursorPosition(), count - 1);
    }
};

QTEST_MAIN(TextBoxTest)
#include "test_textbox.moc"
