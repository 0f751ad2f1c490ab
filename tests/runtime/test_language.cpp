// SPDX-License-Identifier: GPL-3.0-or-later
// Every word on screen in the user's language: the standard menus Qt gives
// the text boxes and scroll bars, and the reasons inside Polish messages.
#include "modulefailure.h"
#include "translations.h"
#include "uitest.h"
#include "ulmeno.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// Each value names a control whose context menu a row opens; open() turns it into the widget that
// gets the right-click.
enum class Control { EditorBox, CalculatorBox, EditorVerticalBar, EditorHorizontalBar };

// Rows hand these to test::UserLocale as the user's locale; Welsh, which has no Qt catalogue, is
// used separately below.
const QLocale polish(QLocale::Polish, QLocale::Poland);
const QLocale english(QLocale::English, QLocale::UnitedStates);

// A menu's items as the user reads them: captions without the shortcut shown
// beside them, separators left out.
QStringList captionsOf(const QMenu *menu)
{
    // Captions are compared with their ampersands kept, so mnemonic markers such as the one in
    // "&Cofnij" must match as well.
    QStringList captions;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            captions << action->text().section(u'\t', 0, 0);
    }
    return captions;
}

// Right-clicks `widget` at its middle and reads the context menu that opens,
// then closes it. A scroll bar's menu runs its own event loop, so the menu is
// read from within it.
QStringList contextMenuOf(QWidget *widget)
{
    // Filled in by the polling timer's handler. It stays empty if no popup shows up before the
    // wait at 737 ends, so the callers' comparisons then fail.
    QStringList captions;
    bool seen = false;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || seen)
            return;
        // `seen` is set before closing the menu, so a later timeout that finds another popup reads
        // nothing and does not close it again.
        seen = true;
        captions = captionsOf(menu);
        test::closeMenus();
    });
    // Polls every 10 ms rather than once, because the menu appears only after the press below and,
    // for a scroll bar, inside its own event loop.
    reader.start(10);
    const QPoint middle = widget->rect().center();
    QTest::mousePress(widget, Qt::RightButton, {}, middle);
    // qWaitFor keeps processing events until the menu has been read or its default timeout passes.
    const bool opened = QTest::qWaitFor([&] { return seen; });
    // The button is released even when no menu came, so the widget is not left with the right
    // button held.
    QTest::mouseRelease(widget, Qt::RightButton, {}, middle);
    if (!opened)
        qWarning("no context menu opened");
    return captions;
}

// Shows the chosen window modally and returns the widget to right-click, or null if the window is
// never exposed; every caller checks for null.
QWidget *open(Ulmeno &system, Control control)
{
    // Only CalculatorBox belongs to the calculator; the text box and both scroll bars belong to
    // the editor.
    Form *form = control == Control::CalculatorBox ? static_cast<Form *>(&system.calculator) : &system.editor;
    form->showModal();
    if (!QTest::qWaitForWindowExposed(form->window()))
        return nullptr;
    // The window is made active so its widgets receive the synthetic mouse and popup events.
    QApplication::setActiveWindow(form->window());
    switch (control) {
    // For the text boxes the click goes to the viewport, the widget that actually receives mouse
    // input inside the scrolling box.
    case Control::EditorBox: return system.editor.txtOknoTekstu->viewport();
    case Control::CalculatorBox: return system.calculator.txtLiczba1->viewport();
    case Control::EditorVerticalBar: return system.editor.txtOknoTekstu->verticalScrollBar();
    case Control::EditorHorizontalBar: return system.editor.txtOknoTekstu->horizontalScrollBar();
    }
    // Reached only for a value outside the enum; the caller's QVERIFY then fails.
    return nullptr;
}

} // namespace

// Required so Control can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Control)

class LanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void standardMenusFollowTheUsersLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<Control>("control");
        QTest::addColumn<QStringList>("captions");
        // The first caption's source text, for reading its translation from
        // the catalogue the program loaded.
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");

        // The same seven captions are expected from both the editor's and the calculator's box,
        // because both use the same Qt text control.
        const QStringList boxInPolish{u"&Cofnij"_s, u"&Przywróć"_s, u"W&ytnij"_s, u"S&kopiuj"_s,
                                      u"&Wklej"_s, u"Usuń"_s, u"Zaznacz wszystko"_s};
        const QStringList boxInEnglish{u"&Undo"_s, u"&Redo"_s, u"Cu&t"_s, u"&Copy"_s,
                                       u"&Paste"_s, u"Delete"_s, u"Select All"_s};
        const QString box = u"QWidgetTextControl"_s;
        const QString bar = u"QScrollBar"_s;
        using enum Control;
        QTest::newRow("pl: editor's box") << polish << EditorBox << boxInPolish << box << u"&Undo"_s;
        QTest::newRow("en: editor's box") << english << EditorBox << boxInEnglish << box << u"&Undo"_s;
        QTest::newRow("pl: calculator's box") << polish << CalculatorBox << boxInPolish << box << u"&Undo"_s;
        QTest::newRow("en: calculator's box") << english << CalculatorBox << boxInEnglish << box << u"&Undo"_s;
        QTest::newRow("pl: vertical scroll bar")
            << polish << EditorVerticalBar
            << QStringList{u"Przewiń tutaj"_s, u"Do góry"_s, u"W dół"_s, u"Strona do góry"_s, u"Strona w dół"_s,
                           u"Przewiń do góry"_s, u"Przewiń w dół"_s}
            << bar << u"Scroll here"_s;
        QTest::newRow("en: vertical scroll bar")
            << english << EditorVerticalBar
            << QStringList{u"Scroll here"_s, u"Top"_s, u"Bottom"_s, u"Page up"_s, u"Page down"_s, u"Scroll up"_s,
                           u"Scroll down"_s}
            << bar << u"Scroll here"_s;
        QTest::newRow("pl: horizontal scroll bar")
            << polish << EditorHorizontalBar
            << QStringList{u"Przewiń tutaj"_s, u"Lewa krawędź"_s, u"Prawa krawędź"_s, u"Strona w lewo"_s,
                           u"Strona w prawo"_s, u"Przewiń w lewo"_s, u"Przewiń w prawo"_s}
            << bar << u"Scroll here"_s;
    }

    void standardMenusFollowTheUsersLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(Control, control);
        QFETCH(QStringList, captions);
        QFETCH(QString, context);
        QFETCH(QString, source);

        const test::UserLocale user(locale);
        // translated() is false when Qt has no catalogue for the locale; the test then fails with
        // the named package instead of comparing English with Polish.
        QVERIFY2(user.translated(), "no Qt translation installed for the locale (package qt6-translations-l10n)");
        Ulmeno system;
        QWidget *widget = open(system, control);
        QVERIFY(widget);
        const QStringList shown = contextMenuOf(widget);
        QCOMPARE(shown, captions);
        // What the loaded catalogue says, not a text of the program's own.
        QCOMPARE(shown.first(), QCoreApplication::translate(context.toLatin1(), source.toLatin1()));
    }

    void inputBoxMenuFollowsTheUsersLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("undo");
        QTest::newRow("pl") << polish << u"&Cofnij"_s;
        QTest::newRow("en") << english << u"&Undo"_s;
    }

    void inputBoxMenuFollowsTheUsersLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, undo);
        const test::UserLocale user(locale);
        Ulmeno system;
        QWidget *box = open(system, Control::EditorBox);
        QVERIFY(box);

        // "Zapisz" asks for the name in the real input box; its line's menu
        // is read while the box waits for the answer.
        QStringList shown;
        // A zero-delay timer runs once the event loop turns, which happens inside the input
        // dialog's own loop started by "Zapisz" at 855.
        QTimer::singleShot(0, [&shown] {
            QWidget *dialog = nullptr;
            // Waits until a modal widget appears; the assignment inside the condition keeps the
            // widget it found.
            const bool asked = QTest::qWaitFor([&dialog] { return (dialog = QApplication::activeModalWidget()); });
            auto *input = qobject_cast<QInputDialog *>(dialog);
            if (asked && input && QTest::qWaitForWindowExposed(input))
                shown = contextMenuOf(input->findChild<QLineEdit *>());
            // Closing the dialog ends its loop, so trigger() at 855 can return. If no dialog
            // appeared, `shown` stays empty and the check at 856 fails.
            if (dialog)
                dialog->close();
        });
        system.editor.mnuZapisz->trigger();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.first(), undo);
        // A line edit's menu is translated under the QLineEdit context, not QWidgetTextControl.
        QCOMPARE(shown.first(), QCoreApplication::translate("QLineEdit", "&Undo"));
    }

    void withoutAnyTranslationQtSpeaksEnglish()
    {
        // A locale Qt has no catalogue for, as when the translations are not installed.
        const test::UserLocale user(QLocale(QLocale::Welsh, QLocale::UnitedKingdom));
        QVERIFY(!user.translated());
        Ulmeno system;
        QWidget *widget = open(system, Control::CalculatorBox);
        QVERIFY(widget);
        QCOMPARE(contextMenuOf(widget).first(), u"&Undo"_s);
    }

    void printingModuleFailureIsToldInPolish_data()
    {
        // Entries come in pairs: the fixture to copy, then the name it gets in the module folder.
        // An empty fixture means a text file is written under that name in its place.
        QTest::addColumn<QStringList>("files"); // laid beside the program: fixture, name
        QTest::addColumn<QString>("reason");

        const QString module = QString::fromUtf8(DEVICES_FILE_NAME);
        const QString needed = QFileInfo(QString::fromUtf8(FIXTURE_NEEDED)).fileName();
        // A text file under the module's name makes the loader reject it as not a library for this
        // system.
        QTest::newRow("not a library") << QStringList{QString(), module}
                                       << u"plik %1 nie jest biblioteką dla tego systemu"_s.arg(module);
        QTest::newRow("a library it needs is missing")
            << QStringList{QString::fromUtf8(FIXTURE_MODULE), module} << u"brak biblioteki %1"_s.arg(needed);
        // The old version of the needed library lacks fixture_value, so the module cannot resolve
        // that symbol.
        QTest::newRow("a library it needs is of another version")
            << QStringList{QString::fromUtf8(FIXTURE_MODULE), module, QString::fromUtf8(FIXTURE_NEEDED_OLD), needed}
            << u"niezgodne wersje bibliotek: %1 wymaga nieznanego symbolu fixture_value"_s.arg(module);
        QTest::newRow("a module without the printing functions")
            << QStringList{QString::fromUtf8(FIXTURE_MODULE), module, QString::fromUtf8(FIXTURE_NEEDED), needed}
            << u"moduł %1 nie ma funkcji ulmeno_devices_system_printer"_s.arg(module);
    }

    void printingModuleFailureIsToldInPolish()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, reason);

        // An installation of its own: the program in bin/, a broken module
        // where the program looks for it first.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir bin(root.filePath(u"bin"_s));
        QVERIFY(bin.mkpath(u"."_s));
        const QDir modules(bin.filePath(QString::fromUtf8(DEVICES_FROM_BINDIR)));
        QVERIFY(modules.mkpath(u"."_s));
        const QString program = bin.filePath(u"print_probe"_s);
        QVERIFY(QFile::copy(QString::fromUtf8(PRINT_PROBE), program));
        // Steps two at a time. The i + 1 bound means an unpaired last entry is skipped rather than
        // read past the end.
        for (qsizetype i = 0; i + 1 < files.size(); i += 2) {
            const QString target = modules.filePath(files.at(i + 1));
            if (files.at(i).isEmpty()) {
                QFile junk(target);
                QVERIFY(junk.open(QIODevice::WriteOnly));
                junk.write("To nie jest biblioteka.\n");
            } else {
                QVERIFY(QFile::copy(files.at(i), target));
            }
        }

        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LC_ALL, LC_MESSAGES and LANGUAGE are removed because any of them set would override LANG
        // and could make the probe speak another language.
        environment.insert(u"LANG"_s, u"pl_PL.UTF-8"_s);
        environment.remove(u"LC_ALL"_s);
        environment.remove(u"LC_MESSAGES"_s);
        environment.remove(u"LANGUAGE"_s);
        probe.setProcessEnvironment(environment);
        probe.start(program, {});
        // The probe is a separate process that loads Qt and the module, so it is given a generous
        // limit before the test counts it as hung.
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        // trimmed() drops the newline the probe prints after each message. More than one message
        // would still show up here and fail the comparison.
        const QString shown = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
        // The expected text is built through RuntimeError::message(), so it carries the same
        // wording and form as a message the user sees.
        QCOMPARE(shown, RuntimeError(ErrorCode::DeviceUnavailable,
                                     u"Nie można wczytać modułu drukowania (%1)."_s.arg(reason))
                            .message());
    }

    void missingModuleIsToldInPolish_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        // %1 is replaced at 949 with the temporary folder, giving a full path where no file
        // exists. The second row is a bare name, so the loader searches its own path and finds
        // nothing.
        QTest::newRow("no file at the path") << u"%1/lib/libulmeno_devices.so"_s
                                             << u"nie znaleziono modułu libulmeno_devices.so"_s;
        QTest::newRow("not on the loader's path") << u"libulmeno_nowhere.so"_s
                                                  << u"nie znaleziono modułu libulmeno_nowhere.so"_s;
    }

    void missingModuleIsToldInPolish()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const test::UserLocale user(polish);
        QTemporaryDir folder;
        QLibrary library(path.contains(u"%1"_s) ? path.arg(folder.path()) : path);
        QVERIFY(!library.load());
        // The reason is worked out from the failed QLibrary; the symbol name is passed along with
        // it.
        QCOMPARE(moduleFailureReason(library, "ulmeno_devices_print"), reason);
    }
};

QTEST_MAIN(LanguageTest)
#include "test_language.moc"
