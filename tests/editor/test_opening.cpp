// SPDX-License-Identifier: GPL-3.0-or-later
// What is typed, clicked or pasted while a file opens: applied at once to
// the start already shown, and in order to the whole text once it is there,
// never lost. Each result is compared with a plain text box that was given
// the whole text first and then the same keys.
//
// The file is a few megabytes, not hundreds: a slow source holds the reading
// after its first piece, so the opening takes the very path a large file
// takes (its start shown, the rest read, counted and put in the box) for as
// long as the test types.
#include "background.h"
#include "document.h"
#include "filereader.h"
#include "filetree.h"
#include "folderfixture.h"
#include "heldwork.h"
#include "frmotworz.h"
#include "session.h"
#include "textbox.h"
#include "uitest.h"
#include "ulmeno.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

constexpr qint64 MiB = 1024 * 1024;

QByteArray fileText()
{
    QByteArray text;
    for (int line = 0; text.size() < 2 * MiB + 300'000; ++line)
        text += "wiersz " + QByteArray::number(line) + " zażółć gęślą jaźń, i dalej tekst\n";
    return text;
}

// Keys as the test writes them: <C-End>, <Down>, <Enter>, <Back>, <C-V>,
// <Home>; any other character is typed as it is.
void type(QWidget *widget, const QString &script)
{
    for (qsizetype at = 0; at < script.size(); ++at) {
        if (script.at(at) == u'<') {
            const qsizetype end = script.indexOf(u'>', at);
            const QString name = script.mid(at + 1, end - at - 1);
            at = end;
            if (name == u"C-End"_s)
                QTest::keyClick(widget, Qt::Key_End, Qt::ControlModifier);
            else if (name == u"C-V"_s)
                QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
            else if (name == u"Down"_s)
                QTest::keyClick(widget, Qt::Key_Down);
            else if (name == u"Home"_s)
                QTest::keyClick(widget, Qt::Key_Home);
            else if (name == u"Enter"_s)
                QTest::keyClick(widget, Qt::Key_Return);
            else if (name == u"Back"_s)
                QTest::keyClick(widget, Qt::Key_Backspace);
            else
                QFAIL(qPrintable(u"no such key: "_s + name));
        } else {
            QTest::keyClicks(widget, QString(script.at(at)));
        }
    }
}

QWidget *progressWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == u"progressWczytywanie"_s && window->isVisible())
            return window;
    }
    return nullptr;
}

struct Reference
{
    QString text;
    qint64 cursor = 0;
};

// A plain text box given the whole text, then the same keys.
Reference typedIntoReference(const QString &whole, const QString &script)
{
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.setPlainText(whole);
    edit.show();
    type(&edit, script);
    return {edit.toPlainText(), edit.textCursor().position()};
}

} // namespace

class OpeningTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        testing::setReadObserver({});
        waitForBackgroundWork();
    }

    // In the window, through the open dialog, as a user opens a file and
    // types on at once.
    void keysTypedWhileAFileOpens_data()
    {
        QTest::addColumn<QString>("script");
        // Where the keys go: the box, the progress window come up meanwhile,
        // or the open dialog, whose OK opened the file.
        QTest::addColumn<QString>("into");
        // What the start shown holds at once, before the rest is read.
        QTest::addColumn<QString>("shownAtOnce");
        QTest::newRow("letters") << u"abc"_s << u"box"_s << u"abcwiersz 0"_s;
        QTest::newRow("Ctrl+End and a letter") << u"<C-End>x"_s << u"box"_s << QString();
        QTest::newRow("moves, a break, a correction, a paste")
            << u"<Down><Down>ab<Back><Enter><C-V>"_s << u"box"_s << QString();
        QTest::newRow("to the end, then back home") << u"<C-End>k<Home>m"_s << u"box"_s << QString();
        QTest::newRow("into the progress window") << u"q<C-End>w<Enter>"_s << u"progress window"_s << QString();
        QTest::newRow("into the open dialog") << u"<Enter>r<C-End>s<Enter>"_s << u"open dialog"_s << QString();
    }
    void keysTypedWhileAFileOpens()
    {
        QFETCH(QString, script);
        QFETCH(QString, into);
        QFETCH(QString, shownAtOnce);
        QGuiApplication::clipboard()->setText(u"wklejone"_s);
        test::BrowsingTree tree;
        const QByteArray bytes = fileText();
        QVERIFY(test::writeFile(tree.path(u"dysk1/start/duzy.txt"_s), bytes));
        const QString whole = QString::fromUtf8(bytes);
        const Reference expected = typedIntoReference(whole, script);

        test::Session session;
        QVERIFY(session.ready && session.openDialog());
        test::clickRow(session.dialog.Plik, u"duzy.txt"_s);
        TextBox *box = session.editor.txtOknoTekstu;
        const text::TextBuffer *before = &box->buffer();

        test::HeldWork held(MiB);
        testing::setReadObserver(held.observer());
        QString startAfterTyping;
        QTimer::singleShot(0, [&] {
            // Whatever happens here, the work goes on at the end.
            const auto letGo = held.letGoAtEnd();
            QVERIFY(held.waitUntilHeld());
            // The start is shown while the rest waits to be read.
            QVERIFY(QTest::qWaitFor([&] { return &box->buffer() != before; }));
            QVERIFY(box->isOpening());
            QVERIFY(box->buffer().length() < whole.size());
            if (into == u"progress window"_s) {
                QVERIFY(QTest::qWaitFor([] { return progressWindow() != nullptr; }));
                QVERIFY(QTest::qWaitForWindowActive(progressWindow()));
                QWidget *focus = progressWindow()->focusWidget();
                type(focus ? focus : progressWindow(), script);
            } else if (into == u"open dialog"_s) {
                QWidget *focus = session.dialog.window()->focusWidget();
                QVERIFY(focus);
                type(focus, script);
            } else {
                type(box, script);
            }
            startAfterTyping = box->buffer().text(0, shownAtOnce.size());
        });
        session.pressOK();

        if (!shownAtOnce.isEmpty())
            QCOMPARE(startAfterTyping, shownAtOnce);
        QTRY_COMPARE(box->cursorPosition(), expected.cursor);
        QCOMPARE(box->toPlainText(), expected.text);
        QVERIFY(!box->isOpening());
        // Typed into the file: not saved, and undone as typed.
        QVERIFY(!session.editor.isSaved());
        QVERIFY(box->isUndoAvailable());
    }

    // Escape in the box while a file opens cancels it, as in the progress
    // window; what was typed for the file goes with it.
    void escapeInTheBoxCancels()
    {
        test::BrowsingTree tree;
        QVERIFY(test::writeFile(tree.path(u"dysk1/start/duzy.txt"_s), fileText()));
        test::Session session;
        QVERIFY(session.ready);
        TextBox *box = session.editor.txtOknoTekstu;
        test::typeText(box, u"zostaje"_s);
        QVERIFY(session.openDialog());
        test::clickRow(session.dialog.Plik, u"duzy.txt"_s);
        const text::TextBuffer *before = &box->buffer();
        test::HeldWork held(MiB);
        testing::setReadObserver(held.observer());
        QTimer::singleShot(0, [&] {
            // Whatever happens here, the work goes on at the end.
            const auto letGo = held.letGoAtEnd();
            QVERIFY(held.waitUntilHeld());
            QVERIFY(QTest::qWaitFor([&] { return &box->buffer() != before; }));
            type(box, u"abc"_s);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        session.pressOK();
        QCOMPARE(&box->buffer(), before);
        QCOMPARE(box->toPlainText(), u"zostaje"_s);
        QVERIFY(!box->isOpening());
        QCOMPARE(session.dialog.state(), Form::State::Shown);
    }

    // The box alone: input before anything is shown only waits; on the
    // start shown it is applied at once until it reaches the start's end;
    // all of it is applied to the whole text, in order.
    void theBoxKeepsInputForTheTextToCome()
    {
        TextBox box;
        box.resize(400, 300);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setBuffer(textOf("stare\n"));
        QByteArray whole;
        for (int line = 0; line < 500; ++line)
            whole += "linia " + QByteArray::number(line) + "\n";
        const QByteArray start = whole.first(whole.indexOf("linia 200\n"));

        box.beginOpening();
        type(&box, u"ab"_s);
        QCOMPARE(box.toPlainText(), u"stare\n"_s);
        TextBox::release(box.showOpeningStart(textOf(start)));
        QCOMPARE(box.buffer().text(0, 9), u"ablinia 0"_s);
        type(&box, u"<Down>c"_s);
        QVERIFY(box.buffer().text(box.buffer().lineStart(1), box.buffer().lineLength(1)).contains(u'c'));
        type(&box, u"<C-End>z"_s);
        // Past the start's end: it waits for the whole text.
        QVERIFY(!box.toPlainText().endsWith(u'z'));
        box.setBuffer(textOf(whole));
        const Reference expected = typedIntoReference(QString::fromLatin1(whole), u"ab<Down>c<C-End>z"_s);
        QTRY_COMPARE(box.cursorPosition(), expected.cursor);
        QCOMPARE(box.toPlainText(), expected.text);

        // Cancelled: nothing of it reaches the next text.
        box.beginOpening();
        type(&box, u"xy"_s);
        box.cancelOpening();
        box.setBuffer(textOf("nowe\n"));
        QTest::qWait(20);
        QCOMPARE(box.toPlainText(), u"nowe\n"_s);
        QCOMPARE(box.cursorPosition(), 0);
    }

    // A click on the start shown puts the caret there at once, and in the
    // whole text at the same place.
    // A long line just opened, then Ctrl+End: what is shown stays where it
    // is, to the pixel, while the rest of the line's widths become exact.
    // A long line opened, and Ctrl+End pressed after the opening or
    // while it goes on: what is shown, and where the caret is said to be,
    // stay to the pixel while the rest of the line's widths become exact,
    // and after.
    void theViewStaysAfterAnOpening_data()
    {
        QTest::addColumn<bool>("whileOpening");
        QTest::newRow("after the opening") << false;
        QTest::newRow("while it opens") << true;
    }
    void theViewStaysAfterAnOpening()
    {
        QFETCH(bool, whileOpening);
        // A blinking caret would differ from one look to the next.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        test::BrowsingTree tree;
        QByteArray line;
        while (line.size() < 8 * MiB)
            line += "AVATAR To Wa; fly office, ";
        QVERIFY(test::writeFile(tree.path(u"dysk1/start/linia.txt"_s), line));
        test::Session session;
        QVERIFY(session.ready && session.openDialog());
        test::clickRow(session.dialog.Plik, u"linia.txt"_s);
        TextBox *box = session.editor.txtOknoTekstu;
        const text::TextBuffer *before = &box->buffer();
        if (whileOpening) {
            QTimer::singleShot(0, [&] {
                QVERIFY(QTest::qWaitFor([&] { return &box->buffer() != before; }));
                QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
            });
        }
        session.pressOK();
        QTRY_VERIFY(!box->isOpening());
        QCOMPARE(box->buffer().length(), line.size());
        box->setFocus();
        if (!whileOpening)
            QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        QTRY_COMPARE(box->cursorPosition(), line.size());
        const auto look = [box] {
            QApplication::processEvents();
            return box->viewport()->grab().toImage();
        };
        const QImage atOnce = look();
        const QRect caretAtOnce = box->cursorRect();
        QVERIFY(box->isLayoutPending());
        int looks = 0;
        QElapsedTimer after;
        after.start();
        while (box->isLayoutPending() || after.elapsed() < 1000) {
            QVERIFY2(look() == atOnce, qPrintable(u"moved after %1 looks"_s.arg(looks)));
            QCOMPARE(box->cursorRect(), caretAtOnce);
            ++looks;
        }
    }

    void aClickWhileAFileOpens()
    {
        TextBox box;
        box.resize(400, 300);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QByteArray whole;
        for (int line = 0; line < 500; ++line)
            whole += "linia " + QByteArray::number(line) + "\n";
        box.beginOpening();
        TextBox::release(box.showOpeningStart(textOf(whole.first(whole.indexOf("linia 200\n")))));
        const qint64 third = box.buffer().lineStart(3);
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, box.pointOf(third) + QPoint(1, box.lineHeight() / 2));
        type(&box, u"k"_s);
        QCOMPARE(box.buffer().text(third, 8), u"klinia 3"_s);
        box.setBuffer(textOf(whole));
        QTRY_COMPARE(box.cursorPosition(), third + 1);
        QCOMPARE(box.buffer().text(third, 8), u"klinia 3"_s);
        QCOMPARE(box.buffer().length(), whole.size() + 1);
    }
};

QTEST_MAIN(OpeningTest)
#include "test_opening.moc"
