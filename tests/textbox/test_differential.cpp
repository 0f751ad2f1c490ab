// SPDX-License-Identifier: GPL-3.0-or-later
// The box against a bare QPlainTextEdit of the same font, in the same run:
// each text of the shared table, each sequence of keys below, from the
// text's start, middle and end, pressed in both. After every key the texts
// are the same, and so are the caret and the selection's other end; after
// an undo or a redo the texts are (where the caret then goes differs on
// purpose: the box brings back the caret and the selection the step found,
// a plain text box puts the caret at the change). Run on the offscreen
// platform, and where an X server can be started, on X11 under the
// desktop's key bindings too.
#include "referencetexts.h"
#include "textbox.h"
#include "uitest.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// A key, or text typed key by key.
struct Press
{
    // The key and its modifiers, used only when typed is empty.
    QKeyCombination key;
    // When not empty, this text is typed character by character and key is ignored.
    QString typed;
};

Press key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {QKeyCombination(modifiers, key), {}};
}

Press type(const QString &text)
{
    return {QKeyCombination(), text};
}

QList<Press> times(int count, const Press &press)
{
    return QList<Press>(count, press);
}

constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Ctrl = Qt::ControlModifier;

// Undo is always Ctrl+Z, whatever the platform theme binds.
const Press Undo = key(Qt::Key_Z, Ctrl);

// Redo as the platform theme binds it (Ctrl+Y on some, Ctrl+Shift+Z on others).
Press themeRedo()
{
    // Takes the first key of the theme's first Redo binding.
    return {QKeySequence::keyBindings(QKeySequence::Redo).value(0)[0], {}};
}

bool takesBack(const Press &press)
{
    // True for any press that undoes or redoes in the forms used here: Ctrl+Z, the theme's redo,
    // Ctrl+Y or Ctrl+Shift+Z. Typed text never counts.
    return press.typed.isEmpty()
           && (press.key == Undo.key || press.key == themeRedo().key || press.key == QKeyCombination(Ctrl, Qt::Key_Y)
               || press.key == QKeyCombination(Ctrl | Shift, Qt::Key_Z));
}

struct Sequence
{
    // Also the second part of each test row's name.
    const char *name;
    QList<Press> presses;
    // Why the box does otherwise, for a difference it makes on purpose.
    const char *differs = nullptr;
    // Where it does so: from which starts in which texts (all when none).
    bool (*differsWhen)(const QString &text, qint64 start) = nullptr;
};

// For example, with "ab\ncd" and start 3, the character before is '\n', so this is true; start 0
// is always false.
bool atALineStart(const QString &text, qint64 start)
{
    return start > 0 && text.at(start - 1) == u'\n';
}

// Whether the platform theme binds the key to what the box always binds it to.
bool themeBinds(QKeySequence::StandardKey standard, QKeyCombination key)
{
    // Wraps the single key in a one-key sequence and looks for it among the theme's bindings for
    // that standard action.
    return QKeySequence::keyBindings(standard).contains(QKeySequence(key));
}

bool themeLeavesCtrlK(const QString &, qint64)
{
    return !themeBinds(QKeySequence::DeleteEndOfLine, QKeyCombination(Qt::ControlModifier, Qt::Key_K));
}

bool themeLeavesCtrlY(const QString &, qint64)
{
    return !themeBinds(QKeySequence::Redo, QKeyCombination(Qt::ControlModifier, Qt::Key_Y));
}

QList<Sequence> sequences()
{
    // Resolved once per call, so every sequence in the list shares the same redo key.
    const Press Redo = themeRedo();
    return {
        {"right x5", times(5, key(Qt::Key_Right))},
        {"left x5", times(5, key(Qt::Key_Left))},
        {"shift+right x3, left", times(3, key(Qt::Key_Right, Shift)) + QList{key(Qt::Key_Left)}},
        {"shift+right x3, right", times(3, key(Qt::Key_Right, Shift)) + QList{key(Qt::Key_Right)}},
        {"shift+left x3, left", times(3, key(Qt::Key_Left, Shift)) + QList{key(Qt::Key_Left)}},
        {"shift+left x3, right", times(3, key(Qt::Key_Left, Shift)) + QList{key(Qt::Key_Right)}},
        {"ctrl+right x3", times(3, key(Qt::Key_Right, Ctrl))},
        {"ctrl+left x3", times(3, key(Qt::Key_Left, Ctrl))},
        {"ctrl+shift+right x2, ctrl+left", times(2, key(Qt::Key_Right, Ctrl | Shift)) + QList{key(Qt::Key_Left, Ctrl)}},
        {"ctrl+shift+left x2, right", times(2, key(Qt::Key_Left, Ctrl | Shift)) + QList{key(Qt::Key_Right)}},
        {"home, end", {key(Qt::Key_Home), key(Qt::Key_End)}},
        {"shift+end, shift+home", {key(Qt::Key_End, Shift), key(Qt::Key_Home, Shift)}},
        {"up, down, down", {key(Qt::Key_Up), key(Qt::Key_Down), key(Qt::Key_Down)}},
        {"shift+up, shift+down x2", {key(Qt::Key_Up, Shift), key(Qt::Key_Down, Shift), key(Qt::Key_Down, Shift)}},
        {"page down, page up", {key(Qt::Key_PageDown), key(Qt::Key_PageUp)}},
        {"ctrl+end, ctrl+shift+home", {key(Qt::Key_End, Ctrl), key(Qt::Key_Home, Ctrl | Shift)}},
        {"backspace x3, undo, redo", times(3, key(Qt::Key_Backspace)) + QList{Undo, Redo}},
        {"delete x3, undo, redo", times(3, key(Qt::Key_Delete)) + QList{Undo, Redo}},
        {"backspace, delete, backspace, undo", {key(Qt::Key_Backspace), key(Qt::Key_Delete), key(Qt::Key_Backspace), Undo},
         "once a line break is taken, a plain text box no longer joins the characters on either side of it into one "
         "step (they are not side by side in its store); here a run of Backspace and Delete is one step wherever it "
         "goes", atALineStart},
        {"backspace, left, right, backspace, undo", {key(Qt::Key_Backspace), key(Qt::Key_Left), key(Qt::Key_Right), key(Qt::Key_Backspace), Undo}},
        {"ctrl+backspace, backspace, undo x2", {key(Qt::Key_Backspace, Ctrl), key(Qt::Key_Backspace), Undo, Undo}},
        {"ctrl+delete x2, undo x2", times(2, key(Qt::Key_Delete, Ctrl)) + QList{Undo, Undo}},
        {"type, undo, redo", {type(u"ab cd"_s), Undo, Redo}},
        {"type, left, right, type, undo", {type(u"ab"_s), key(Qt::Key_Left), key(Qt::Key_Right), type(u"ż"_s), Undo}},
        {"type, backspace, undo x2", {type(u"xyz"_s), key(Qt::Key_Backspace), Undo, Undo}},
        {"backspace x2, type, undo x2", times(2, key(Qt::Key_Backspace)) + QList{type(u"qę"_s), Undo, Undo}},
        {"shift+right x3, type, undo, redo", times(3, key(Qt::Key_Right, Shift)) + QList{type(u"xyz"_s), Undo, Redo}},
        {"shift+left x3, backspace x2, undo x2", times(3, key(Qt::Key_Left, Shift)) + QList{key(Qt::Key_Backspace), key(Qt::Key_Backspace), Undo, Undo}},
        {"shift+right x2, delete x2, undo", times(2, key(Qt::Key_Right, Shift)) + QList{key(Qt::Key_Delete), key(Qt::Key_Delete), Undo}},
        {"enter, type, undo x2, redo", {key(Qt::Key_Return), type(u"x"_s), Undo, Undo, Redo}},
        {"type, enter, enter, undo x2", {type(u"ab"_s), key(Qt::Key_Return), key(Qt::Key_Enter), Undo, Undo},
         "a plain text box keeps a step that only moves its caret after the second of two line breaks, so one "
         "Ctrl+Z there changes nothing; here each Ctrl+Z takes back one line break"},
        {"type, enter, undo x2", {type(u"ab"_s), key(Qt::Key_Return), Undo, Undo}},
        {"tab, type, undo", {key(Qt::Key_Tab), type(u"x"_s), Undo}},
        {"ctrl+a, type, undo", {key(Qt::Key_A, Ctrl), type(u"ok"_s), Undo}},
        {"ctrl+a, backspace, undo, redo", {key(Qt::Key_A, Ctrl), key(Qt::Key_Backspace), Undo, Redo}},
        {"home, right, backspace x3, undo x2", {key(Qt::Key_Home), key(Qt::Key_Right), key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Backspace), Undo, Undo}},
        {"shift+left x3, copy, paste x2, undo x2", times(3, key(Qt::Key_Left, Shift)) + QList{key(Qt::Key_C, Ctrl), key(Qt::Key_V, Ctrl), key(Qt::Key_V, Ctrl), Undo, Undo}},
        {"shift+right x3, cut, paste, type, undo x2", times(3, key(Qt::Key_Right, Shift)) + QList{key(Qt::Key_X, Ctrl), key(Qt::Key_V, Ctrl), type(u"ą"_s), Undo, Undo}},
        {"other keys for cut, paste and copy", times(2, key(Qt::Key_Right, Shift)) + QList{key(Qt::Key_Delete, Shift), key(Qt::Key_Insert, Shift), key(Qt::Key_Left, Shift), key(Qt::Key_Insert, Ctrl), key(Qt::Key_End), key(Qt::Key_Insert, Shift), Undo}},
        {"backspace, alt+backspace", {key(Qt::Key_Backspace), key(Qt::Key_Backspace, Qt::AltModifier)}},
        {"ctrl+u, shift+right x2, ctrl+shift+a", {key(Qt::Key_U, Ctrl), key(Qt::Key_Right, Shift), key(Qt::Key_Right, Shift), key(Qt::Key_A, Ctrl | Shift)}},
        {"ctrl+shift+z redoes", {key(Qt::Key_Backspace), Undo, key(Qt::Key_Z, Ctrl | Shift)}},
        {"ctrl+k", {key(Qt::Key_K, Ctrl), Undo},
         "where the platform theme binds no key to deleting to the line's end, Ctrl+K does so here all the same",
         themeLeavesCtrlK},
        {"shift+left x2, ctrl+k, undo", times(2, key(Qt::Key_Left, Shift)) + QList{key(Qt::Key_K, Ctrl), Undo},
         "where the platform theme binds no key to deleting to the line's end, Ctrl+K does so here all the same",
         themeLeavesCtrlK},
        {"backspace, undo, ctrl+y", {key(Qt::Key_Backspace), Undo, key(Qt::Key_Y, Ctrl)},
         "where the platform theme does not bind Ctrl+Y to redo, it redoes here all the same", themeLeavesCtrlY},
        {"shift+enter", {key(Qt::Key_Return, Shift)},
         "a plain text box types a line separator; here lines break only at CR, LF and CR LF, so the key breaks the line"},
    };
}

QList<test::ReferenceText> texts()
{
    // Adds a three-line text mixing scripts and tabs, and an empty text, to the shared table.
    QList<test::ReferenceText> all = test::referenceTexts();
    all.append({"three lines", u"Zażółć gęślą jaźń\nשלום עולם 12\n\ta\tbc, de"_s});
    all.append({"empty", QString()});
    return all;
}

// A reason that covers the whole text. In sameAsAPlainTextBox_data it takes precedence over any
// sequence's own reason.
const char *whyDiffers(const QString &text)
{
    if (text.contains(QChar::LineSeparator) || text.contains(QChar::ParagraphSeparator))
        return "a line or paragraph separator breaks the line in a plain text box; here it shows as a mark, "
               "as lines break only at CR, LF and CR LF";
    return nullptr;
}

void press(QWidget *widget, const Press &press)
{
    // Typed text goes through test::typeText. Otherwise the key is clicked with its modifiers.
    if (!press.typed.isEmpty())
        test::typeText(widget, press.typed);
    else
        QTest::keyClick(widget, press.key.key(), press.key.keyboardModifiers());
}

// Gives the name of the press used in failure messages, either the typed text in quotes or the key
// sequence as text.
QString describe(const Press &press)
{
    if (!press.typed.isEmpty())
        return u"typed \"%1\""_s.arg(press.typed);
    return QKeySequence(press.key).toString();
}

} // namespace

class DifferentialTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A flash time of zero stops the caret from blinking in both widgets.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        // Both widgets get the same size, so Page Down and Page Up have the same height to move
        // over.
        for (QAbstractScrollArea *widget : {static_cast<QAbstractScrollArea *>(&m_reference), static_cast<QAbstractScrollArea *>(&m_box)}) {
            widget->resize(600, 200);
            widget->show();
            QVERIFY(QTest::qWaitForWindowExposed(widget));
        }
        // QPlainTextEdit wraps at the widget's width by default. Without wrapping, each line is
        // one visual line in the reference.
        m_reference.setLineWrapMode(QPlainTextEdit::NoWrap);
        // Something to paste before anything is copied: a plain text box
        // pasting from an empty X11 clipboard crashes.
        QGuiApplication::clipboard()->setText(u"schowek"_s);
    }

    void sameAsAPlainTextBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Press>>("presses");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QString>("differs");
        for (const test::ReferenceText &text : texts()) {
            const qint64 length = text.text.size();
            // Long lines from their middle only: each start lays them out anew.
            QList<std::pair<const char *, qint64>> starts = {{"middle", length / 2}};
            if (length < 2000)
                starts = {{"start", 0}, {"middle", length / 2}, {"end", length}};
            for (const Sequence &sequence : sequences()) {
                for (const auto &[where, start] : starts) {
                    // A sequence's own reason applies when it has no differsWhen, or when
                    // differsWhen accepts this text and start; otherwise differs stays null.
                    const char *differs = whyDiffers(text.text);
                    if (!differs && (!sequence.differsWhen || sequence.differsWhen(text.text, start)))
                        differs = sequence.differs;
                    // Rows are named "text | sequence | start". An empty differs string marks a
                    // row that must match.
                    QTest::addRow("%s | %s | %s", text.name, sequence.name, where)
                        << text.text << sequence.presses << start << QString::fromUtf8(differs ? differs : "");
                }
            }
        }
    }
    void sameAsAPlainTextBox()
    {
        QFETCH(QString, text);
        QFETCH(QList<Press>, presses);
        QFETCH(qint64, start);
        QFETCH(QString, differs);
        // Rows that differ on purpose are skipped, with the reason as the skip message.
        if (!differs.isEmpty())
            QSKIP(qPrintable(differs));

        // m_text holds the last text loaded into the reference, so the widget is reloaded only
        // when the text changes.
        if (m_text != text) {
            m_reference.setPlainText(text);
            m_text = text;
        } else {
            // The same text again, with no undo history.
            m_reference.document()->setPlainText(text);
        }
        // Lines typed end in LF, as a plain text box counts every break as one.
        auto source = std::make_shared<text::TextSource>(text.toUtf8(), text::TextEncoding::Utf8);
        // The index is built before the source goes into a TextBuffer.
        source->buildIndex();
        m_box.setBuffer(std::make_unique<text::TextBuffer>(source, text::LineBreak::Lf));
        // The caret goes to the same start in both widgets, and their positions must agree before
        // any key is pressed. Both 0 and the length are valid positions.
        QTextCursor caret = m_reference.textCursor();
        caret.setPosition(int(start));
        m_reference.setTextCursor(caret);
        m_box.setCursorPosition(start);
        QCOMPARE(m_box.cursorPosition(), m_reference.textCursor().position());

        bool tookBack = false;
        for (const Press &each : presses) {
            // Each press goes to the reference first and then to the box. Each widget is made the
            // active window and given focus so that the key events reach it.
            for (QAbstractScrollArea *widget : {static_cast<QAbstractScrollArea *>(&m_reference), static_cast<QAbstractScrollArea *>(&m_box)}) {
                QApplication::setActiveWindow(widget);
                widget->setFocus();
                press(widget, each);
            }
            // After the first undo or redo, caret checks stop for the rest of the sequence, but
            // the texts are still compared after each press.
            tookBack = tookBack || takesBack(each);
            const QString after = describe(each);
            // On a mismatch, the message shows the first 80 characters of each text.
            QVERIFY2(m_box.toPlainText() == m_reference.toPlainText(),
                     qPrintable(u"after %1: \"%2\", a plain text box \"%3\""_s.arg(after, m_box.toPlainText().left(80),
                                                                               m_reference.toPlainText().left(80))));
            if (tookBack)
                continue;
            const QTextCursor expected = m_reference.textCursor();
            // The box's caret and anchor are compared with the reference cursor's position and
            // anchor, so both the caret and the selection must match.
            QVERIFY2(m_box.cursorPosition() == expected.position() && m_box.anchorPosition() == expected.anchor(),
                     qPrintable(u"after %1: caret %2, anchor %3; a plain text box %4, %5"_s.arg(after)
                                    .arg(m_box.cursorPosition()).arg(m_box.anchorPosition())
                                    .arg(expected.position()).arg(expected.anchor())));
        }
    }

private:
    // Both widgets live for the whole run and are reused by every row.
    QPlainTextEdit m_reference;
    TextBox m_box;
    QString m_text;
};

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(DifferentialTest)
#include "test_differential.moc"
