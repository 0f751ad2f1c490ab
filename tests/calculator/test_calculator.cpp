// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator window, driven as a user drives it, in the Polish locale
// and in an English one.
#include "frmliczenie.h"
#include "runtime.h"
#include "uitest.h"
#include "ulmeno.h"

#include <QFontDatabase>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// Operation names the four radio options of the form.
enum class Operation { Add, Subtract, Multiply, Divide };
// Message names which dialog, if any, a calculation is expected to raise.
enum class Message { None, DivisionByZero, Overflow };

// The exact text expected among the scripted dialogs' messages when the divisor reads as zero.
const QString divisionByZero = u"Dzielenie przez 0 jest niemożliwe!"_s;

// Maps an Operation to the form's matching radio button, or nullptr for any value outside the four
// cases.
QRadioButton *optionFor(frmLiczenie &form, Operation operation)
{
    switch (operation) {
    case Operation::Add: return form.optDodaj;
    case Operation::Subtract: return form.optOdejmuj;
    case Operation::Multiply: return form.optMnoz;
    case Operation::Divide: return form.optDziel;
    }
    return nullptr;
}

// Replaces a box's text by typing, as a user does.
void type(QPlainTextEdit *box, const QString &text)
{
    // Clicking the viewport gives the box focus, and Ctrl+A then Backspace clears whatever it
    // held, including the initial "0".
    QTest::mouseClick(box->viewport(), Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
    // If the typed text came out different, the test fails here rather than at the later result
    // check.
    QCOMPARE(box->toPlainText(), text);
}

// Sets both operands, selects the operation and presses Start, all through mouse and key events,
// so the form's own handlers run.
void calculate(frmLiczenie &form, const QString &first, const QString &second, Operation operation)
{
    type(form.txtLiczba1, first);
    type(form.txtLiczba2, second);
    QTest::mouseClick(optionFor(form, operation), Qt::LeftButton);
    // Confirms the click selected the option before Start is pressed.
    QVERIFY(optionFor(form, operation)->isChecked());
    QTest::mouseClick(form.cmdStart, Qt::LeftButton);
}

// Waits until the window is exposed and makes it active, so that later key events reach its
// widgets.
void openAndWait(frmLiczenie &form)
{
    form.showModal();
    QVERIFY(QTest::qWaitForWindowExposed(form.window()));
    QApplication::setActiveWindow(form.window());
}

// The designed face when the font database has it, otherwise the platform's general font, so the
// font checks hold on systems without that face.
QFont expectedFont()
{
    const QString family = u"MS Sans Serif"_s;
    return QFont(QFontDatabase::hasFamily(family) ? family
                                                  : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

} // namespace

Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Message)

class CalculatorTest : public QObject
{
    Q_OBJECT

private slots:
    // A test may change the default locale; resetting it to C after each one keeps later tests
    // independent of it.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Geometries are written in twips and converted with the twipsToPixels helpers, so the
    // expectations state the design and not the pixel sizes of one screen.
    void laidOutAsDesigned()
    {
        frmLiczenie form;
        openAndWait(form);
        QCOMPARE(form.window()->objectName(), u"frmLiczenie"_s);
        QCOMPARE(form.caption(), u"Program matematyczny"_s);
        QCOMPARE(form.client()->size(), twipsToPixels(4935, 3555));

        struct Expected
        {
            QWidget *control;
            QString name;
            QRect at;
        };
        const QList<Expected> controls = {
            {form.txtLiczba1, u"txtLiczba1"_s, twipsToPixelsRect(656, 720, 1100, 468)},
            {form.txtLiczba2, u"txtLiczba2"_s, twipsToPixelsRect(3480, 720, 1100, 468)},
            {form.optDodaj, u"optDodaj"_s, twipsToPixelsRect(1866, 600, 1440, 200)},
            {form.optOdejmuj, u"optOdejmuj"_s, twipsToPixelsRect(1866, 840, 1440, 200)},
            {form.optMnoz, u"optMnoz"_s, twipsToPixelsRect(1866, 1080, 1200, 200)},
            {form.optDziel, u"optDziel"_s, twipsToPixelsRect(1866, 1320, 1200, 200)},
            {form.cmdStart, u"cmdStart"_s, twipsToPixelsRect(1980, 1920, 972, 372)},
            {form.lblWyswietl, u"lblWyswietl"_s, twipsToPixelsRect(2580, 2520, 1452, 372)},
        };
        for (const Expected &expected : controls) {
            QCOMPARE(expected.control->objectName(), expected.name);
            QCOMPARE(expected.control->geometry(), expected.at);
        }
        QCOMPARE(form.txtLiczba1->toPlainText(), u"0"_s);
        QCOMPARE(form.txtLiczba2->toPlainText(), u"0"_s);
        QCOMPARE(form.optDodaj->text(), u"Dodawanie"_s);
        QCOMPARE(form.optOdejmuj->text(), u"Odejmowanie"_s);
        QCOMPARE(form.optMnoz->text(), u"Mnożenie"_s);
        QCOMPARE(form.optDziel->text(), u"Dzielenie"_s);
        QCOMPARE(form.cmdStart->text(), u"&Start"_s);
        // Each option's caption fits beside its button.
        for (QRadioButton *option : {form.optDodaj.data(), form.optOdejmuj.data(), form.optMnoz.data(),
                                     form.optDziel.data()}) {
            QStyleOptionButton style;
            style.initFrom(option);
            const QRect text = option->style()->subElementRect(QStyle::SE_RadioButtonContents, &style, option);
            // A caption wider than the contents rectangle the style gives the option would be
            // clipped; the option's name is reported on failure.
            QVERIFY2(option->fontMetrics().horizontalAdvance(option->text()) <= text.width(),
                     qPrintable(option->objectName()));
        }
        QCOMPARE(form.lblWynik->text(), u"Wynik:"_s);
        QCOMPARE(form.lblWyswietl->text(), u"0"_s);

        // "Wynik:" sizes itself to its text from its place in the layout.
        QCOMPARE(form.lblWynik->objectName(), u"lblWynik"_s);
        // Only this label's position is fixed; its size is whatever sizeHint gives for its text in
        // the chosen font.
        QCOMPARE(form.lblWynik->pos(), twipsToPixelsPoint(900, 2520));
        QCOMPARE(form.lblWynik->size(), form.lblWynik->sizeHint());

        // QFontInfo reports the family actually resolved, so the comparison uses the same
        // resolution as each control's font.
        const QString family = QFontInfo(expectedFont()).family();
        const QList<QWidget *> numberControls = {form.txtLiczba1, form.txtLiczba2, form.lblWynik, form.lblWyswietl};
        for (QWidget *control : numberControls) {
            const QFontInfo used(control->font());
            QCOMPARE(used.family(), family);
            QVERIFY(used.bold());
            // The point size is read from the requested font, not from QFontInfo.
            QCOMPARE(control->font().pointSizeF(), 13.5);
        }
    }

    // Each box ends up holding "12\n3", and Start shows 24 with the default Add, so only the first
    // line counts: 12 + 12 = 24.
    void boxesAreMultiLineAndRightAligned()
    {
        frmLiczenie form;
        openAndWait(form);
        for (QPlainTextEdit *box : {form.txtLiczba1.data(), form.txtLiczba2.data()}) {
            type(box, u"12"_s);
            QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClicks(box, u"3"_s);
            QCOMPARE(box->toPlainText(), u"12\n3"_s);
            // The first line's text begins in the right half of the box.
            QTextCursor start = box->textCursor();
            start.movePosition(QTextCursor::Start);
            // Right alignment shows as the cursor at the start of the text lying past the
            // viewport's middle.
            QVERIFY(box->cursorRect(start).left() > box->viewport()->width() / 2);
        }
        QTest::mouseClick(form.cmdStart, Qt::LeftButton);
        QCOMPARE(form.lblWyswietl->text(), u"24"_s);
    }

    void optionsAreOneGroupAndTabFollowsTheLayout()
    {
        frmLiczenie form;
        openAndWait(form);
        const QList<QRadioButton *> options = {form.optDodaj, form.optOdejmuj, form.optMnoz, form.optDziel};
        auto selected = [&] {
            QList<QRadioButton *> checked;
            for (QRadioButton *option : options) {
                if (option->isChecked())
                    checked << option;
            }
            return checked;
        };
        QCOMPARE(selected(), QList<QRadioButton *>{form.optDodaj});
        QTest::mouseClick(form.optMnoz, Qt::LeftButton);
        QCOMPARE(selected(), QList<QRadioButton *>{form.optMnoz});
        // Clicking a checked option again leaves it checked, so the four act as one exclusive
        // group.
        QTest::mouseClick(form.optMnoz, Qt::LeftButton);
        QCOMPARE(selected(), QList<QRadioButton *>{form.optMnoz});
        QTest::mouseClick(form.optOdejmuj, Qt::LeftButton);
        QCOMPARE(selected(), QList<QRadioButton *>{form.optOdejmuj});

        // The focus chain follows the layout's tab order; Tab itself stops at
        // the selected option only, and the arrow keys move within the group.
        QList<QWidget *> chain;
        // Walks the focus chain once, from txtLiczba1 back to itself, and keeps only the client's
        // direct children.
        for (QWidget *widget = form.txtLiczba1->nextInFocusChain(); widget != form.txtLiczba1;
             widget = widget->nextInFocusChain()) {
            if (widget->parentWidget() == form.client())
                chain << widget;
        }
        // The labels are in the chain, yet Tab passes over them, as the press sequence below shows
        // by going from cmdStart straight back to txtLiczba1.
        QCOMPARE(chain, (QList<QWidget *>{form.txtLiczba2, form.optDodaj, form.optOdejmuj, form.optMnoz,
                                          form.optDziel, form.cmdStart, form.lblWynik, form.lblWyswietl}));
        form.txtLiczba1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), form.txtLiczba1.data());
        auto press = [](Qt::Key key) {
            QTest::keyClick(QApplication::focusWidget(), key);
            return QApplication::focusWidget()->objectName();
        };
        QCOMPARE(press(Qt::Key_Tab), u"txtLiczba2"_s);
        // With optOdejmuj selected, Tab from txtLiczba2 lands on it and not on optDodaj; Down then
        // moves both focus and selection to optMnoz.
        QCOMPARE(press(Qt::Key_Tab), u"optOdejmuj"_s);
        QCOMPARE(press(Qt::Key_Down), u"optMnoz"_s);
        QCOMPARE(selected(), QList<QRadioButton *>{form.optMnoz});
        QCOMPARE(press(Qt::Key_Tab), u"cmdStart"_s);
        QCOMPARE(press(Qt::Key_Tab), u"txtLiczba1"_s);
    }

    // Add is checked when the form opens, so its row preselects Divide; the other rows preselect
    // Add, and each click therefore has to change the selection.
    void clickRightOfTheCaptionSelects_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<Operation>("before"); // selected before the click
        using enum Operation;
        QTest::newRow("Dodawanie") << Add << Divide;
        QTest::newRow("Odejmowanie") << Subtract << Add;
        QTest::newRow("Mnożenie") << Multiply << Add;
        QTest::newRow("Dzielenie") << Divide << Add;
    }

    void clickRightOfTheCaptionSelects()
    {
        QFETCH(Operation, operation);
        QFETCH(Operation, before);
        frmLiczenie form;
        openAndWait(form);
        QRadioButton *option = optionFor(form, operation);
        // Space selects the earlier option from the keyboard, so the click below is the only mouse
        // event sent to the group.
        QTest::keyClick(optionFor(form, before), Qt::Key_Space);
        QVERIFY(optionFor(form, before)->isChecked());
        QVERIFY(!option->isChecked());

        // The rectangle's last column, right of the caption: Qt's own option
        // button takes no click there unless its caption reaches the edge
        // (as "Odejmowanie" does in a face wider than MS Sans Serif).
        const QPoint blank(option->width() - 1, option->height() / 2);
        QTest::mouseClick(option, Qt::LeftButton, {}, blank);
        QVERIFY(option->isChecked());
        QVERIFY(!optionFor(form, before)->isChecked());
        // The click also moves focus to the option.
        QCOMPARE(QApplication::focusWidget(), option);
        // Still one group: a second click leaves it selected.
        QTest::mouseClick(option, Qt::LeftButton, {}, blank);
        QVERIFY(option->isChecked());
    }

    void startAtOnceShowsZeroAndTheAccessKeyPressesIt()
    {
        // Collects the text of each message the form raises in messages, so the test can check
        // that none appeared.
        test::ScriptedDialogs dialogs;
        frmLiczenie form;
        openAndWait(form);
        // Clearing the label first shows that Start writes a result, with 0 + 0 shown as "0".
        form.lblWyswietl->setText(QString());
        QTest::mouseClick(form.cmdStart, Qt::LeftButton);
        QCOMPARE(form.lblWyswietl->text(), u"0"_s);

        type(form.txtLiczba1, u"4"_s);
        // The access key presses the button as a click does, with its brief animation.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        // QTRY_COMPARE waits because the animated press arrives later; 4 + 0 gives 4.
        QTRY_COMPARE(form.lblWyswietl->text(), u"4"_s);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // Each row gives the operands, the operation, the label text expected and the dialog expected;
    // rows built with same expect identical text in both locales.
    void calculates_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<Message>("message");

        // Every row runs in both locales; the label shows "5" before each.
        auto row = [](const char *name, const QString &first, const QString &second, Operation operation,
                      const QString &inPolish, const QString &inEnglish, Message message = Message::None) {
            QTest::addRow("pl: %s", name) << QLocale(QLocale::Polish, QLocale::Poland) << first << second
                                          << operation << inPolish << message;
            QTest::addRow("en: %s", name) << QLocale(QLocale::English, QLocale::UnitedStates) << first << second
                                          << operation << inEnglish << message;
        };
        auto same = [&row](const char *name, const QString &first, const QString &second, Operation operation,
                           const QString &shown, Message message = Message::None) {
            row(name, first, second, operation, shown, shown, message);
        };
        using enum Operation;
        // Input is read with a dot whatever the locale, while the result uses the locale's decimal
        // separator.
        row("1.5 + 2", u"1.5"_s, u"2"_s, Add, u"3,5"_s, u"3.5"_s);
        // Reading stops at the comma, so 1 + 2 = 3.
        same("1,5 + 2 stops at the comma", u"1,5"_s, u"2"_s, Add, u"3"_s);
        // A quotient is shown with two decimals.
        row("7 / 2", u"7"_s, u"2"_s, Divide, u"3,50"_s, u"3.50"_s);
        row("1 / 3", u"1"_s, u"3"_s, Divide, u"0,33"_s, u"0.33"_s);
        // The quotient passes through single precision, where 123456789 rounds to 123456792.
        row("quotient held as a single", u"123456789"_s, u"1"_s, Divide, u"123456792,00"_s, u"123456792.00"_s);
        row("negative quotient", u"-2"_s, u"3"_s, Divide, u"-0,67"_s, u"-0.67"_s);
        same("divide by 0", u"7"_s, u"0"_s, Divide, u"5"_s, Message::DivisionByZero);
        same("divide by 0.0", u"7"_s, u"0.0"_s, Divide, u"5"_s, Message::DivisionByZero);
        // An empty or unparsable divisor reads as zero, so the division-by-zero message appears
        // and the label keeps 5.
        same("divide by nothing", u"7"_s, QString(), Divide, u"5"_s, Message::DivisionByZero);
        same("divide by letters", u"7"_s, u"abc"_s, Divide, u"5"_s, Message::DivisionByZero);
        // Unparsable letters read as 0, so 0 + 2 = 2.
        same("letters + 2", u"abc"_s, u"2"_s, Add, u"2"_s);
        // Leading blanks, signs and an exponent are accepted: -150 - 25 = -175.
        same("signs and blanks", u"  -1.5e2"_s, u"+25"_s, Subtract, u"-175"_s);
        // 250 × -0.05 = -12.5, with the exponent's sign and a missing leading digit both read.
        row("exponents", u"2.5E+2"_s, u"-.5e-1"_s, Multiply, u"-12,5"_s, u"-12.5"_s);
        // 0 × -1 is shown as "0", not "-0".
        same("no negative zero", u"0"_s, u"-1"_s, Multiply, u"0"_s);
        same("15 digits", u"123456789012345"_s, u"0"_s, Add, u"123456789012345"_s);
        // Fifteen digits show in full, but 999999999999999 + 1 = 10^15 switches to exponent form
        // with a sign.
        same("very large", u"999999999999999"_s, u"1"_s, Add, u"1E+15"_s);
        row("very large product", u"1.5e100"_s, u"-1e200"_s, Multiply, u"-1,5E+300"_s, u"-1.5E+300"_s);
        // Small results use exponent form with two exponent digits.
        same("very small", u"1e-5"_s, u"1"_s, Multiply, u"1E-05"_s);
        row("small", u"0.0003"_s, u"0.0002"_s, Subtract, u"0,0001"_s, u"0.0001"_s);
        // When a result exceeds a double, the overflow message appears and the label keeps 5.
        same("sum beyond a double", u"1e308"_s, u"1e308"_s, Add, u"5"_s, Message::Overflow);
        same("difference beyond a double", u"-1e308"_s, u"1e308"_s, Subtract, u"5"_s, Message::Overflow);
        same("product beyond a double", u"1e200"_s, u"1e200"_s, Multiply, u"5"_s, Message::Overflow);
        same("quotient beyond a double", u"1e300"_s, u"1e-300"_s, Divide, u"5"_s, Message::Overflow);
        // 1e39 fits a double but not a single, so the quotient overflows.
        same("quotient beyond a single", u"1e39"_s, u"1"_s, Divide, u"5"_s, Message::Overflow);
        // The operand itself is beyond a double before any operation is done.
        same("number beyond a double", u"1e309"_s, u"0"_s, Add, u"5"_s, Message::Overflow);
    }

    void calculates()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(Operation, operation);
        QFETCH(QString, shown);
        QFETCH(Message, message);
        // The locale is set before the form is created, so the form formats in it; cleanup
        // restores C afterwards.
        QLocale::setDefault(locale);
        test::ScriptedDialogs dialogs;
        frmLiczenie form;
        openAndWait(form);
        // A first calculation puts 5 on the label, so rows that raise a message can show the label
        // was left unchanged.
        calculate(form, u"2"_s, u"3"_s, Operation::Add);
        QCOMPARE(form.lblWyswietl->text(), u"5"_s);

        calculate(form, first, second, operation);
        QCOMPARE(form.lblWyswietl->text(), shown);
        switch (message) {
        case Message::None: QCOMPARE(dialogs.messages, QStringList()); break;
        case Message::DivisionByZero: QCOMPARE(dialogs.messages, QStringList{divisionByZero}); break;
        case Message::Overflow:
            // The expected overflow text comes from RuntimeError, and the next line pins its exact
            // wording.
            QCOMPARE(dialogs.messages, QStringList{RuntimeError(ErrorCode::Overflow).message()});
            QCOMPARE(dialogs.messages.first(), u"Błąd wykonania nr 6: przepełnienie."_s);
            break;
        }
        // A raised message leaves the form shown rather than unloading it.
        QCOMPARE(form.state(), Form::State::Shown);
    }

    void reopeningAfterCloseStartsAfresh()
    {
        frmLiczenie form;
        openAndWait(form);
        calculate(form, u"6"_s, u"7"_s, Operation::Multiply);
        QCOMPARE(form.lblWyswietl->text(), u"42"_s);
        test::closeWindow(form.window());
        // Closing the window unloads the form; the deferred deletions are flushed before showModal
        // is called again.
        QCOMPARE(form.state(), Form::State::NotLoaded);
        test::flushDeletes();

        openAndWait(form);
        // Reopening restores the designed defaults rather than the values from before the close.
        QCOMPARE(form.txtLiczba1->toPlainText(), u"0"_s);
        QCOMPARE(form.txtLiczba2->toPlainText(), u"0"_s);
        QVERIFY(form.optDodaj->isChecked());
        QVERIFY(!form.optMnoz->isChecked());
        QCOMPARE(form.lblWyswietl->text(), u"0"_s);
    }

    // Starts the whole system, passes the welcome screen and opens the calculator through the
    // desktop menu, where it shows as application-modal.
    void openedFromTheDesktopOverIt()
    {
        Ulmeno system;
        system.start();
        QTest::mouseClick(system.welcome.cmdStart, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(system.desktop.window()));
        QVERIFY(test::clickMenu(system.desktop.window(), {u"Menu"_s, u"Programy"_s, u"kalkulator"_s}));
        QCOMPARE(system.calculator.state(), Form::State::Shown);
        QVERIFY(QTest::qWaitForWindowExposed(system.calculator.window()));
        QVERIFY(system.calculator.window()->windowModality() == Qt::ApplicationModal);
        calculate(system.calculator, u"1.5"_s, u"2"_s, Operation::Add);
        // The expected text is 3.5 formatted by the current default locale, whatever that locale
        // is.
        QCOMPARE(system.calculator.lblWyswietl->text(), QLocale().toString(3.5));

        test::closeWindow(system.welcome.window());
        // Closing the welcome window also unloads the calculator.
        QCOMPARE(system.calculator.state(), Form::State::NotLoaded);
    }
};

// QTEST_MAIN creates a full application because these tests show widgets.
QTEST_MAIN(CalculatorTest)
#include "test_calculator.moc"
