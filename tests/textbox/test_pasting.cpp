// SPDX-License-Identifier: GPL-3.0-or-later
// A large paste from another program, as a user meets it: the window keeps
// answering behind a progress window that can be cancelled with the text
// unchanged; a paste the memory has no room for is refused before anything
// is made, with the text as it was; and pasted lines end in the text's own
// line breaks.
#include "background.h"
#include "document.h"
#include "heldwork.h"
#include "memorybudget.h"
#include "pasting.h"
#include "textbox.h"
#include "uitest.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Lines of 64 characters ending in LF, as another program offers them.
QString offered(qint64 characters)
{
    QString text;
    text.reserve(characters);
    const QString line = QString(63, u'w') + u'\n';
    while (text.size() < characters)
        text += line;
    return text;
}

QWidget *progressWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == u"progressWklejanie"_s && window->isVisible())
            return window;
    }
    return nullptr;
}

struct Shown
{
    Shown()
    {
        box.setBuffer(textOf("przed\r\npo"));
        box.resize(400, 200);
        box.show();
        ready = QTest::qWaitForWindowExposed(&box);
        box.setFocus();
        QApplication::setActiveWindow(&box);
        box.setCursorPosition(7);
    }
    QString all() const { return box.buffer().text(0, box.buffer().length()); }

    test::ScriptedDialogs dialogs;
    TextBox box;
    bool ready = false;
};

} // namespace

class PastingTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        testing::setPasteObserver({});
        testing::setAvailableMemory(std::nullopt);
        QGuiApplication::clipboard()->clear();
        waitForBackgroundWork();
    }

    void linesTakeTheTextsOwnBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("made");
        QTest::newRow("LF into CR LF") << u"a\nb\n"_s << u"\r\n"_s << u"a\r\nb\r\n"_s;
        QTest::newRow("every kind into LF") << u"a\r\nb\rc\nd"_s << u"\n"_s << u"a\nb\nc\nd"_s;
        QTest::newRow("CR LF and a lone CR at the end into CR") << u"\r\n\r"_s << u"\r"_s << u"\r\r"_s;
        QTest::newRow("LF CR is two breaks") << u"x\n\ry"_s << u"\r\n"_s << u"x\r\n\r\ny"_s;
        QTest::newRow("no break") << u"zażółć"_s << u"\r\n"_s << u"zażółć"_s;
    }
    void linesTakeTheTextsOwnBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QString, style);
        QFETCH(QString, made);
        QCOMPARE(inLineStyle(text, style), made);
    }

    // Ctrl+V of 8 Mi characters: the progress window says how far it is,
    // the busy cursor shows, and the paste is one undo step.
    void aLargePasteShowsHowFarItIs_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("let through") << false;
        QTest::newRow("cancelled") << true;
    }
    void aLargePasteShowsHowFarItIs()
    {
        QFETCH(bool, cancel);
        Shown shown;
        QVERIFY(shown.ready);
        const QString text = offered(8 * MiB);
        QGuiApplication::clipboard()->setText(text);

        test::HeldWork held(2 * MiB);
        testing::setPasteObserver(held.observer());
        QString label;
        bool busy = false;
        QTimer::singleShot(0, [&] {
            // Whatever happens here, the work goes on at the end.
            const auto letGo = held.letGoAtEnd();
            QVERIFY(held.waitUntilHeld());
            QVERIFY(QTest::qWaitFor([] { return progressWindow() != nullptr; }));
            label = progressWindow()->findChild<QLabel *>(u"lblPostep"_s)->text();
            busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            if (cancel)
                QTest::mouseClick(progressWindow()->findChild<QPushButton *>(u"cmdAnuluj"_s), Qt::LeftButton);
        });
        QTest::keyClick(&shown.box, Qt::Key_V, Qt::ControlModifier);

        QCOMPARE(label, u"Wklejanie tekstu…\nPrzygotowano 2.0 MB z 8.0 MB."_s);
        QVERIFY(busy);
        QVERIFY(!progressWindow());
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(shown.dialogs.messages, QStringList());
        if (cancel) {
            QCOMPARE(shown.all(), u"przed\r\npo"_s);
            QVERIFY(!shown.box.isUndoAvailable());
            return;
        }
        QCOMPARE(shown.box.buffer().length(), 9 + text.size() + text.count(u'\n'));
        QCOMPARE(shown.box.buffer().text(7, 130), QString(63, u'w') + u"\r\n"_s + QString(63, u'w') + u"\r\n"_s);
        QCOMPARE(shown.box.cursorPosition(), 7 + text.size() + text.count(u'\n'));
        shown.box.undo();
        QCOMPARE(shown.all(), u"przed\r\npo"_s);
    }

    // The budget is asked before the copy is made: too little room, and
    // the user is told, the text as it was.
    void aPasteTheMemoryHasNoRoomForIsRefused_data()
    {
        QTest::addColumn<qint64>("characters");
        QTest::newRow("large, made ready on a thread") << 4 * MiB;
        QTest::newRow("in the text's own breaks already") << MiB * 3 / 2;
    }
    void aPasteTheMemoryHasNoRoomForIsRefused()
    {
        QFETCH(qint64, characters);
        Shown shown;
        QVERIFY(shown.ready);
        QString text = offered(characters);
        if (characters < 2 * MiB)
            text.replace(u'\n', u' ');
        QGuiApplication::clipboard()->setText(text);
        testing::setAvailableMemory(memoryToPaste(text, u"\r\n") + MemoryMargin - 1);
        QTest::keyClick(&shown.box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(shown.dialogs.messages,
                 QStringList{u"Błąd wykonania nr 7: brak pamięci.\nZa mało pamięci, by zmienić tekst. Tekst pozostał "
                             "bez zmian."_s});
        QCOMPARE(shown.all(), u"przed\r\npo"_s);
        QVERIFY(!shown.box.isUndoAvailable());

        // With the room it asks for, the same paste goes in.
        shown.dialogs.messages.clear();
        testing::setAvailableMemory(memoryToPaste(text, u"\r\n") + MemoryMargin);
        QTest::keyClick(&shown.box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(shown.dialogs.messages, QStringList());
        QCOMPARE(shown.box.buffer().length(), 9 + text.size() + text.count(u'\n'));
    }

    // Other large steps ask too: with less room than the budget's margin,
    // an undo, a redo and typing over a large selection are refused, the
    // text as it was; with a little more they go through.
    void aStepTheMemoryHasNoRoomForIsRefused_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("undo") << u"undo"_s;
        QTest::newRow("redo") << u"redo"_s;
        QTest::newRow("typing over a large selection") << u"typing over"_s;
    }
    void aStepTheMemoryHasNoRoomForIsRefused()
    {
        QFETCH(QString, step);
        Shown shown;
        QVERIFY(shown.ready);
        const QString selected = offered(MiB / 8);
        QGuiApplication::clipboard()->setText(selected);
        QTest::keyClick(&shown.box, Qt::Key_V, Qt::ControlModifier);
        if (step == u"redo"_s)
            shown.box.undo();
        if (step == u"typing over"_s) {
            shown.box.setCursorPosition(7);
            shown.box.setCursorPosition(7 + selected.size() + selected.count(u'\n'), TextBox::Selection::KeepAnchor);
        }
        const QString before = shown.all();
        const auto take = [&] {
            if (step == u"undo"_s)
                QTest::keyClick(&shown.box, Qt::Key_Z, Qt::ControlModifier);
            else if (step == u"redo"_s)
                QTest::keyClick(&shown.box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            else
                QTest::keyClick(&shown.box, Qt::Key_Q);
        };

        testing::setAvailableMemory(MemoryMargin - 1);
        take();
        QCOMPARE(shown.dialogs.messages,
                 QStringList{u"Błąd wykonania nr 7: brak pamięci.\nZa mało pamięci, by zmienić tekst. Tekst pozostał "
                             "bez zmian."_s});
        QCOMPARE(shown.all(), before);

        testing::setAvailableMemory(MemoryMargin + MiB);
        take();
        QCOMPARE(shown.dialogs.messages.size(), 1);
        QVERIFY(shown.all() != before);
    }
};

QTEST_MAIN(PastingTest)
#include "test_pasting.moc"
