// SPDX-License-Identifier: GPL-3.0-or-later
// The window runtime on a small window of its own: load and unload, the
// window's variables, Resize, geometry in twips, the dialogs and run-time errors.
#include "runtime.h"
#include "uitest.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// A window of 3000 by 1500 twips. Its counters and licznik are plain members of the Form object,
// so they outlive an unload, while the buttons made in build() do not. cmdBlad raises an untrapped
// run-time error and cmdDalej only counts its clicks.
class frmProba final : public Form
{
public:
    frmProba()
        : Form({.name = u"frmProba"_s, .caption = u"Próba"_s, .clientWidth = 3000, .clientHeight = 1500})
    {
    }

    // Window variables: they outlive unloading.
    int loads = 0;
    int resizes = 0;
    double lastScaleWidth = 0;
    QString licznik;
    int clicks = 0;

    // These QPointers become null once their buttons are deleted on unload, which is what the
    // close-box test checks after flushing deletions.
    QPointer<QPushButton> cmdBlad;
    QPointer<QPushButton> cmdDalej;

protected:
    // Geometry is given in twips. At 96 dpi, 15 twips make one pixel, so {150, 150, 1500, 450}
    // becomes the pixel rectangle (10, 10, 100, 30). build runs on each load, so a reload after an
    // unload makes new buttons.
    void build() override
    {
        cmdBlad = add<QPushButton>(u"cmdBlad"_s, {150, 150, 1500, 450});
        cmdBlad->setText(u"&Błąd"_s);
        cmdDalej = add<QPushButton>(u"cmdDalej"_s, {150, 750, 1500, 450});
        cmdDalej->setText(u"&Dalej"_s);
        on(cmdBlad.data(), &QPushButton::clicked, &frmProba::cmdBlad_Click);
        on(cmdDalej.data(), &QPushButton::clicked, &frmProba::cmdDalej_Click);
    }

    void Form_Load() override { ++loads; }

    // Records scaleWidth while the handler runs, so the test sees the value the event reported
    // rather than one read later.
    void Form_Resize() override
    {
        ++resizes;
        lastScaleWidth = scaleWidth();
    }

private:
    void cmdBlad_Click()
    {
        // The throw leaves the click handler uncaught by the form. The tests expect the runtime to
        // report it as error 6 and keep the window shown.
        throw RuntimeError(ErrorCode::Overflow);
    }

    void cmdDalej_Click() { ++clicks; }
};

// Answers the next real Qt dialog that opens, after checking it.
template<typename Check>
void whenDialogOpens(Check check)
{
    // singleShot(0) queues the check so that it runs inside the event loop the modal dialog
    // starts. The call that opens the dialog then blocks until the check closes it. QTRY_VERIFY
    // polls until the dialog is active. A failed check inside the lambda returns only from the
    // lambda.
    QTimer::singleShot(0, [check] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        check(QApplication::activeModalWidget());
    });
}

} // namespace

class RuntimeTest : public QObject
{
    Q_OBJECT

private slots:
    // 1440 twips make an inch, so at 96 dpi 15 twips make a pixel: 6270/15 = 418 and 4575/15 =
    // 305.
    void twipsFollowTheScreensDpi()
    {
        QCOMPARE(logicalDpiX(), 96.0);
        QCOMPARE(twipsToPixelsX(1440), 96);
        QCOMPARE(twipsToPixels(6270, 4575), QSize(418, 305));
        QCOMPARE(pixelsToTwipsY(305), 4575.0);
        // Neighbours share an edge however the twips round.
        const QRect a = twipsToPixelsRect(0, 0, 1007, 100);
        // Both rectangles meet at x = 1007 twips, which is not a whole pixel. The check holds only
        // if a's right edge and b's left edge round from the same position.
        const QRect b = twipsToPixelsRect(1007, 0, 1007, 100);
        QCOMPARE(a.right() + 1, b.left());
    }

    // A second load() finds the window already loaded, so Form_Load runs once. State moves from
    // NotLoaded to Hidden, not to Shown.
    void loadBuildsControlsThenRunsLoad()
    {
        frmProba form;
        QCOMPARE(form.state(), Form::State::NotLoaded);
        QVERIFY(!form.cmdBlad);
        form.load();
        QCOMPARE(form.state(), Form::State::Hidden);
        QCOMPARE(form.loads, 1);
        QCOMPARE(form.window()->objectName(), u"frmProba"_s);
        QCOMPARE(form.cmdBlad->objectName(), u"cmdBlad"_s);
        QCOMPARE(form.cmdBlad->geometry(), QRect(10, 10, 100, 30));
        form.load();
        QCOMPARE(form.loads, 1);
    }

    void closeBoxUnloadsButKeepsVariables()
    {
        frmProba form;
        form.showModal();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        form.licznik = u"zachowany"_s;
        form.setCaption(u"Zmieniony"_s);
        QPointer<QPushButton> oldButton = form.cmdBlad;

        // The unloaded signal fires synchronously within the close. The old widgets are only
        // deleted once pending deletions are flushed, so oldButton is checked after flushDeletes.
        QSignalSpy unloaded(&form, &Form::unloaded);
        test::closeWindow(form.window());
        QCOMPARE(unloaded.count(), 1);
        QCOMPARE(form.state(), Form::State::NotLoaded);
        test::flushDeletes();
        QVERIFY(!oldButton);
        QVERIFY(!form.cmdBlad);

        form.showModal();
        QVERIFY(form.cmdBlad);
        QCOMPARE(form.loads, 2);
        QCOMPARE(form.licznik, u"zachowany"_s);
        QCOMPARE(form.caption(), u"Próba"_s); // the caption belongs to the window, not to its variables
    }

    void hideKeepsEverything()
    {
        frmProba form;
        form.showModal();
        form.setCaption(u"Ukryty"_s);
        QPointer<QPushButton> button = form.cmdBlad;
        form.hide();
        QCOMPARE(form.state(), Form::State::Hidden);
        form.showModal();
        QCOMPARE(form.loads, 1);
        QCOMPARE(form.cmdBlad, button);
        QCOMPARE(form.caption(), u"Ukryty"_s);
    }

    // load alone raises no Resize; the first display raises one. A width of 300 px at 15 twips per
    // pixel gives scaleWidth 4500. Resizing to the same size raises nothing, so the count stays at
    // 2.
    void resizeRunsAfterDisplayAndOnEachChange()
    {
        frmProba form;
        form.load();
        QCOMPARE(form.resizes, 0);
        form.showModal();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QCOMPARE(form.resizes, 1);
        QCOMPARE(form.lastScaleWidth, 3000.0);
        QCOMPARE(form.scaleHeight(), 1500.0);

        form.window()->resize(300, 200);
        // The resize event arrives through the event loop, hence the polling compare.
        QTRY_COMPARE(form.resizes, 2);
        QCOMPARE(form.lastScaleWidth, 4500.0);
        form.window()->resize(300, 200);
        QCOMPARE(form.resizes, 2);
    }

    // While top is shown modally, clicks on beneath are dropped. Both hiding top and closing it
    // give input back to beneath.
    void modalWindowBlocksTheOnesBeneath()
    {
        frmProba beneath;
        frmProba top;
        beneath.showModeless();
        QVERIFY(QTest::qWaitForWindowExposed(beneath.window()));
        top.showModal();
        QVERIFY(QTest::qWaitForWindowExposed(top.window()));

        QTest::mouseClick(beneath.cmdDalej, Qt::LeftButton);
        QCOMPARE(beneath.clicks, 0);
        QTest::mouseClick(top.cmdDalej, Qt::LeftButton);
        QCOMPARE(top.clicks, 1);

        top.hide();
        QTest::mouseClick(beneath.cmdDalej, Qt::LeftButton);
        QCOMPARE(beneath.clicks, 1);

        top.showModal();
        test::closeWindow(top.window());
        QTest::mouseClick(beneath.cmdDalej, Qt::LeftButton);
        QCOMPARE(beneath.clicks, 2);
    }

    void theWindowBeneathGetsTheKeyboardBack()
    {
        frmProba beneath;
        frmProba top;
        beneath.showModeless();
        QVERIFY(QTest::qWaitForWindowActive(beneath.window()));
        top.showModal();
        QVERIFY(QTest::qWaitForWindowActive(top.window()));
        top.hide();
        // Activation changes asynchronously, so the test polls until the window beneath is active
        // again.
        QTRY_COMPARE(QApplication::activeWindow(), beneath.window());

        top.showModal();
        QVERIFY(QTest::qWaitForWindowActive(top.window()));
        test::closeWindow(top.window());
        QTRY_COMPARE(QApplication::activeWindow(), beneath.window());
    }

    void untrappedErrorIsShownAndTheProgramGoesOn()
    {
        // ScriptedDialogs records message texts instead of showing dialogs. That lets the click on
        // cmdBlad return, so the test can check the one message and that the form still handles
        // cmdDalej.
        test::ScriptedDialogs dialogs;
        frmProba form;
        form.showModal();
        QTest::mouseClick(form.cmdBlad, Qt::LeftButton);
        QCOMPARE(dialogs.messages, QStringList{u"Błąd wykonania nr 6: przepełnienie."_s});
        QTest::mouseClick(form.cmdDalej, Qt::LeftButton);
        QCOMPARE(form.clicks, 1);
        QCOMPARE(form.state(), Form::State::Shown);
    }

    void errorMessageNamesWhatFailed()
    {
        const RuntimeError error(ErrorCode::FileNotFound, u"/tmp/brak.txt: No such file"_s);
        // The message is the numbered text, then a newline and the detail passed in; what()
        // returns the same text as UTF-8.
        QCOMPARE(error.message(), u"Błąd wykonania nr 53: nie znaleziono pliku.\n/tmp/brak.txt: No such file"_s);
        QCOMPARE(QString::fromUtf8(error.what()), error.message());
    }

    void messageBoxIsOkOnlyWithoutIconUnderTheSystemsCaption()
    {
        bool checked = false;
        whenDialogOpens([&checked](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), u"Ulmeno"_s);
            QCOMPARE(box->text(), u"Nie wybrałeś pliku!"_s);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->buttons().size(), 1);
            QCOMPARE(box->standardButton(box->buttons().first()), QMessageBox::Ok);
            checked = true;
            QTest::keyClick(box, Qt::Key_Return);
        });
        msgBox(u"Nie wybrałeś pliku!"_s);
        // checked proves the callback ran and closed the box before msgBox returned.
        QVERIFY(checked);
    }

    void inputBoxReturnsTheTextOrEmptyOnCancel_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        // With nothing typed the default "8" comes back. Typed text replaces it. Escape yields a
        // null QString whatever was typed.
        QTest::newRow("default accepted") << QString() << int(Qt::Key_Return) << u"8"_s;
        QTest::newRow("typed") << u"12"_s << int(Qt::Key_Return) << u"12"_s;
        QTest::newRow("cancelled") << u"12"_s << int(Qt::Key_Escape) << QString();
    }

    void inputBoxReturnsTheTextOrEmptyOnCancel()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, expected);
        whenDialogOpens([typed, key](QWidget *widget) {
            auto *dialog = qobject_cast<QInputDialog *>(widget);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), u"Wielkość czcionki"_s);
            QCOMPARE(dialog->labelText(), u"Podaj wielkość czcionki:"_s);
            QCOMPARE(dialog->textValue(), u"8"_s);
            auto *edit = dialog->findChild<QLineEdit *>();
            QVERIFY(edit);
            if (!typed.isEmpty()) {
                // Selecting all makes the typed text replace the default "8" instead of being
                // added to it.
                edit->selectAll();
                QTest::keyClicks(edit, typed);
            }
            QTest::keyClick(edit, Qt::Key(key));
        });
        QCOMPARE(inputBox(u"Podaj wielkość czcionki:"_s, u"Wielkość czcionki"_s, u"8"_s), expected);
    }
};

QTEST_MAIN(RuntimeTest)
#include "test_runtime.moc"
