// SPDX-License-Identifier: GPL-3.0-or-later
// Every window of the system as a screen reader and a keyboard-only user
// meet it: named controls, and the keys that open, press and close.
#include "session.h"
#include "uitest.h"
#include "ulmeno.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// The windows the tests open; formOf() maps each one to its form in the system, and the data rows
// name them.
enum class Window { Start, Desktop, Explorer, Editor, OpenDialog, Calculator, Ball };

Form &formOf(Ulmeno &system, Window window)
{
    switch (window) {
    case Window::Start:
        return system.welcome;
    case Window::Desktop:
        return system.desktop;
    case Window::Explorer:
        return system.explorer;
    case Window::Editor:
        return system.editor;
    case Window::OpenDialog:
        return system.openDialog;
    case Window::Calculator:
        return system.calculator;
    case Window::Ball:
        return system.ball;
    }
    // Only a value outside the enumerators gets here; returning the welcome form keeps every path
    // returning a reference.
    return system.welcome;
}

// Starts the system and presses Start, so that the desktop has the keyboard.
bool openDesktop(Ulmeno &system)
{
    system.start();
    // Each wait gives false on timeout, and that false goes up to the caller's QVERIFY.
    if (!QTest::qWaitForWindowActive(system.welcome.window()))
        return false;
    QTest::mouseClick(system.welcome.cmdStart, Qt::LeftButton);
    // window() is checked first: if the click did not load the desktop, there is no window to wait
    // for.
    return system.desktop.window() && QTest::qWaitForWindowActive(system.desktop.window());
}

// Opens the window with the mouse the way a user reaches it from Start.
bool openWithTheMouse(Ulmeno &system, Window window)
{
    // Start is handled apart, since openDesktop() presses its button and the welcome window would
    // then no longer be the one under test.
    if (window == Window::Start) {
        system.start();
        return QTest::qWaitForWindowActive(system.welcome.window());
    }
    if (!openDesktop(system))
        return false;
    QMainWindow *desktop = system.desktop.window();
    switch (window) {
    case Window::Start:
    case Window::Desktop:
        return true;
    case Window::Explorer:
        test::clickMenu(desktop, {u"Menu"_s, u"Explorator plików"_s});
        break;
    case Window::Editor:
    case Window::OpenDialog:
        if (!test::openEditor(system))
            return false;
        // The open dialog is reached through the editor, which must be active before its Plik menu
        // is clicked.
        if (window == Window::OpenDialog) {
            if (!QTest::qWaitForWindowActive(system.editor.window()))
                return false;
            test::clickMenu(system.editor.window(), {u"&Plik"_s, u"&Otworz"_s});
        }
        break;
    case Window::Calculator:
        test::clickMenu(desktop, {u"Menu"_s, u"Programy"_s, u"kalkulator"_s});
        break;
    case Window::Ball:
        test::clickMenu(desktop, {u"Menu"_s, u"Gry"_s, u"Piłka"_s});
        break;
    }
    // Whatever the route, success means the chosen form has a window and that window became
    // active.
    Form &form = formOf(system, window);
    return form.window() && QTest::qWaitForWindowActive(form.window());
}

// What a screen reader announces for the widget.
QString nameOf(QWidget *widget)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    // Without an explicit accessible name, the name comes from the widget's accessibility
    // interface. With no interface it is an empty string, which badlyNamed() reports.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Controls a user reaches with Tab, and every box and list, need a name.
bool needsName(QWidget *widget)
{
    // The bit test catches any policy that includes Tab focus, such as StrongFocus. Scroll areas,
    // combo boxes and line edits need a name even when Tab does not reach them.
    return (widget->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractScrollArea *>(widget)
        || qobject_cast<QComboBox *>(widget) || qobject_cast<QLineEdit *>(widget);
}

// The visible controls of a window or dialog that have no name, or a name
// that still carries the access key's "&".
QStringList badlyNamed(QWidget *window)
{
    QStringList found;
    // findChildren() searches recursively, so controls inside frames and group boxes are checked
    // too; hidden ones are skipped below.
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(window) || !needsName(widget))
            continue;
        const QString name = nameOf(widget);
        // A name made only of spaces counts as none. A "&" means the access-key marker of a
        // caption such as "&Plik" has reached the name.
        if (name.trimmed().isEmpty() || name.contains(u'&'))
            found << u"%1 %2 \"%3\""_s.arg(QString::fromLatin1(widget->metaObject()->className()),
                                              widget->objectName(), name);
    }
    return found;
}

// Runs the action once a dialog box (a message or input box) is up and has
// the keyboard; it runs inside the box's own event loop.
void whenBoxIsActive(std::function<void(QDialog *)> act)
{
    // The box's exec() blocks the code that opens it, so the action runs from a timer whose ticks
    // are delivered inside the box's event loop. The timer has no parent and deletes itself.
    auto *poll = new QTimer;
    poll->setInterval(10);
    // 500 checks 10 ms apart give the box about five seconds to appear. The count sits behind a
    // shared pointer because the lambda's captured copies are const.
    auto tries = std::make_shared<int>(500);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, tries] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Keeps waiting while no modal dialog has the keyboard, unless the tries are used up.
        if ((!box || !box->isActiveWindow()) && --*tries > 0)
            return;
        poll->stop();
        poll->deleteLater();
        // Out of tries with no box: the action never runs, and the test's later checks fail.
        if (!box)
            return;
        // Held in a QPointer because the action may close the box, and a destroyed box then reads
        // as null.
        const QPointer<QDialog> open = box;
        act(box);
        // A failed check inside must not leave the test waiting on the box.
        if (open && open->isVisible())
            open->reject();
    });
    poll->start();
}

// Presses the key on whatever has the keyboard: the open popup menu, or the
// focused control of the active window.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // An open popup takes the keys while the focus widget stays in the window beneath it, so the
    // popup comes first.
    QWidget *target = QApplication::activePopupWidget();
    if (!target)
        target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    // On failure QVERIFY records it and returns from press() only; the test goes on to its own
    // checks.
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

using Names = QHash<QString, QString>;

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void everyControlHasAName_data()
    {
        QTest::addColumn<Window>("window");
        QTest::addColumn<Names>("names");

        // The explorer and the open dialog share these three names, so their lists must read the
        // same.
        const Names lists{{u"dysk"_s, u"Lista stacji dysków"_s},
                          {u"folder"_s, u"Lista folderów"_s},
                          {u"plik"_s, u"Lista plików"_s}};
        QTest::newRow("Start") << Window::Start
                               << Names{{u"cmdStart"_s, u"Start"_s}, {u"Label1"_s, u"Witamy w sytemie Ulmeno !"_s}};
        QTest::newRow("frmDescktop") << Window::Desktop << Names{{u"OLE1"_s, u"Dźwięk typu wave"_s}};
        QTest::newRow("Explorer") << Window::Explorer << lists;
        QTest::newRow("frmEdytor") << Window::Editor << Names{{u"txtOknoTekstu"_s, u"Tekst dokumentu"_s}};
        QTest::newRow("frmOtworz") << Window::OpenDialog
                                   << Names{{u"Stacja_dyskow"_s, lists[u"dysk"_s]},
                                            {u"Dir"_s, lists[u"folder"_s]},
                                            {u"Plik"_s, lists[u"plik"_s]},
                                            {u"cmdOK"_s, u"OK"_s},
                                            {u"cmdCancel"_s, u"Anuluj"_s}};
        QTest::newRow("frmLiczenie") << Window::Calculator
                                     << Names{{u"txtLiczba1"_s, u"Pierwsza liczba"_s},
                                              {u"txtLiczba2"_s, u"Druga liczba"_s},
                                              {u"optDodaj"_s, u"Dodawanie"_s},
                                              {u"optOdejmuj"_s, u"Odejmowanie"_s},
                                              {u"optMnoz"_s, u"Mnożenie"_s},
                                              {u"optDziel"_s, u"Dzielenie"_s},
                                              {u"cmdStart"_s, u"Start"_s},
                                              {u"lblWynik"_s, u"Wynik:"_s}};
        QTest::newRow("frmPilka") << Window::Ball
                                  << Names{{u"cmdStart"_s, u"Start"_s},
                                           {u"cmdStop"_s, u"Stop"_s},
                                           {u"shpPilka"_s, u"Piłka"_s},
                                           {u"Line1"_s, u"Podłoga"_s}};
    }

    void everyControlHasAName()
    {
        QFETCH(Window, window);
        QFETCH(Names, names);
        // Message boxes are captured instead of shown; the last check expects that none came up
        // while the window opened.
        test::ScriptedDialogs dialogs;
        Ulmeno system;
        QVERIFY(openWithTheMouse(system, window));
        QWidget *client = formOf(system, window).client();
        // Only controls under the form's client widget are checked.
        const QStringList unnamed = badlyNamed(client);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        // Each listed control must exist under that object name and announce exactly that name.
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            auto *control = client->findChild<QWidget *>(it.key());
            QVERIFY2(control, qPrintable(it.key()));
            QCOMPARE(nameOf(control), it.value());
        }
        QVERIFY(dialogs.messages.isEmpty());
    }

    void theDesktopsMenuOpensEveryProgramFromTheKeyboard_data()
    {
        QTest::addColumn<Window>("window");
        // Each row follows the menu's order. The first Down reaches the first item, so Down,
        // Return opens Explorator plików. Down, Down, Right enters the second item's submenu,
        // whose first entry is the editor row's choice, and one more Down reaches kalkulator.
        // Three Downs and Right enter the third item, Gry, whose first entry is Piłka. An item
        // added above any of these changes the rows.
        QTest::addColumn<QList<int>>("keys");
        // F10 opens "Menu"; the arrows walk it and its submenus, Enter chooses.
        QTest::newRow("Explorator plików") << Window::Explorer << QList<int>{Qt::Key_Down, Qt::Key_Return};
        QTest::newRow("edytor tekstu") << Window::Editor
                                       << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Return};
        QTest::newRow("kalkulator") << Window::Calculator
                                    << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down,
                                                  Qt::Key_Return};
        QTest::newRow("Piłka") << Window::Ball
                               << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right,
                                             Qt::Key_Return};
    }

    void theDesktopsMenuOpensEveryProgramFromTheKeyboard()
    {
        QFETCH(Window, window);
        QFETCH(QList<int>, keys);
        Ulmeno system;
        system.start();
        QVERIFY(QTest::qWaitForWindowActive(system.welcome.window()));
        // The only control of Start has the focus; Enter presses it.
        QCOMPARE(QApplication::focusWidget(), system.welcome.cmdStart.data());
        press(Qt::Key_Return);
        QVERIFY(system.desktop.window());
        QVERIFY(QTest::qWaitForWindowActive(system.desktop.window()));

        press(Qt::Key_F10);
        // The menu opens through posted events, so the check polls until it is visible.
        QTRY_VERIFY(system.desktop.mnu->isVisible());
        for (int key : std::as_const(keys))
            press(key);
        Form &form = formOf(system, window);
        // Polls because the chosen action may reach the form after the key press has returned.
        QTRY_COMPARE(form.state(), Form::State::Shown);
        QVERIFY(QTest::qWaitForWindowActive(form.window()));
        // The program has the keyboard at once: its first control is focused.
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->window(), form.window());
        QVERIFY(QApplication::focusWidget() != form.window());
    }

    void enterPressesTheFocusedButton()
    {
        test::ScriptedDialogs dialogs;
        Ulmeno system;
        QVERIFY(openWithTheMouse(system, Window::Calculator));
        frmLiczenie &calculator = system.calculator;
        // Keys only: type both numbers, Tab past the options to "Start", Enter.
        QCOMPARE(QApplication::focusWidget(), calculator.txtLiczba1.data());
        // Ctrl+A selects the field's present text, so the typed digit replaces it instead of
        // adding to it.
        press(Qt::Key_A, Qt::ControlModifier);
        test::typeText(QApplication::focusWidget(), u"2"_s);
        press(Qt::Key_Tab);
        press(Qt::Key_A, Qt::ControlModifier);
        test::typeText(QApplication::focusWidget(), u"3"_s);
        // Tab from the second number enters the option group, where Down selects Odejmowanie; the
        // next Tab leaves the group for Start, and 2 − 3 gives −1.
        press(Qt::Key_Tab);
        press(Qt::Key_Down); // Odejmowanie
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), calculator.cmdStart.data());
        press(Qt::Key_Return);
        QCOMPARE(calculator.lblWyswietl->text(), u"-1"_s);
        // Closing the calculator leaves the desktop active for the ball's menu path.
        test::closeWindow(calculator.window());

        QVERIFY(test::clickMenu(system.desktop.window(), {u"Menu"_s, u"Gry"_s, u"Piłka"_s}));
        frmPilka &ball = system.ball;
        QVERIFY(ball.window());
        QVERIFY(QTest::qWaitForWindowActive(ball.window()));
        QCOMPARE(QApplication::focusWidget(), ball.cmdStart.data());
        press(Qt::Key_Return);
        // Enter on cmdStart enables the ball's timer; cmdStop, reached with Tab, disables it
        // again.
        QVERIFY(ball.tmrTimer->isEnabled());
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), ball.cmdStop.data());
        press(Qt::Key_Enter); // the keypad's Enter too
        QVERIFY(!ball.tmrTimer->isEnabled());
        QVERIFY(dialogs.messages.isEmpty());
    }

    void theEditorsBoxesWorkFromTheKeyboard()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(u"list.txt"_s);
        Ulmeno system;
        QVERIFY(openWithTheMouse(system, Window::Editor));
        frmEdytor &editor = system.editor;
        QCOMPARE(QApplication::focusWidget(), editor.txtOknoTekstu.data());

        // "&Zapisz" from the keyboard, the input box left with Escape: nothing saved.
        QString boxName;
        // Set up before the key press, as the box's exec() blocks until the box closes.
        whenBoxIsActive([&boxName](QDialog *box) {
            auto *edit = box->findChild<QLineEdit *>();
            QVERIFY(qobject_cast<QInputDialog *>(box) && edit);
            QCOMPARE(QApplication::focusWidget(), edit);
            boxName = nameOf(edit);
            QCOMPARE(badlyNamed(box), QStringList());
            // Escape cancels the input box, so the save gets no name: no file is written and the
            // caption keeps the untitled name.
            QTest::keyClick(edit, Qt::Key_Escape);
        });
        press(Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(editor.mnuPlik->isVisible());
        press(Qt::Key_Z);
        // Waits until no dialog is modal over the editor; the editor's own window may itself be
        // the active modal widget.
        QTRY_VERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == editor.window());
        QCOMPARE(boxName, u"Wpisz nazwę pliku"_s);
        QCOMPARE(editor.caption(), u"Pelmix  BezNazwy00"_s);
        QTRY_COMPARE(QApplication::focusWidget(), editor.txtOknoTekstu.data());

        // Typed and saved with Enter, the focus back in the text.
        test::typeText(QApplication::focusWidget(), u"Zażółć"_s);
        whenBoxIsActive([file](QDialog *) {
            test::typeText(QApplication::focusWidget(), file);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        press(Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(editor.mnuPlik->isVisible());
        press(Qt::Key_Z);
        // A save under a name puts that path in the caption after "Pelmix ".
        QTRY_COMPARE(editor.caption(), u"Pelmix "_s + file);
        QVERIFY(QFile::exists(file));
        QTRY_COMPARE(QApplication::focusWidget(), editor.txtOknoTekstu.data());

        // An empty text's "&Drukuj" message, closed as OK with Escape, then with Enter.
        press(Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(editor.mnuPlik->isVisible());
        // N empties the text, as the next check waits for, so Drukuj has nothing to print.
        press(Qt::Key_N);
        QTRY_VERIFY(editor.txtOknoTekstu->toPlainText().isEmpty());
        // Escape and Return each close the message; each pass checks its text and that the focus
        // goes back to the text box.
        for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
            QString shown;
            whenBoxIsActive([&shown, key](QDialog *box) {
                auto *message = qobject_cast<QMessageBox *>(box);
                QVERIFY(message);
                shown = message->text();
                QCOMPARE(badlyNamed(box), QStringList());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            });
            press(Qt::Key_P, Qt::AltModifier);
            QTRY_VERIFY(editor.mnuPlik->isVisible());
            press(Qt::Key_D);
            QTRY_COMPARE(shown, u"Brak tekstu do drukowania"_s);
            QTRY_COMPARE(QApplication::focusWidget(), editor.txtOknoTekstu.data());
        }
    }
};

// QTEST_MAIN makes the application object the widgets need and runs every private slot, each _data
// slot first feeding its test's rows.
QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
