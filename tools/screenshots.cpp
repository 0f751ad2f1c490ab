// SPDX-License-Identifier: GPL-3.0-or-later
// Renders every window of the system, and the menus and boxes a Polish user
// meets in them, from the real widgets to PNG files:
//   QT_QPA_PLATFORM=offscreen screenshots <output folder>
// Each window is opened the way a user opens it, so the pictures show what
// the user sees; Qt's own texts come in Polish, as for a Polish user.
#include "translations.h"
#include "ulmeno.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace ulmeno;

namespace {

struct Shot
{
    QString file;
    std::function<QPixmap(Ulmeno &)> take;
};

// A small home folder of our own, so the pictures show the same on every machine.
QString documentsFolder()
{
    static QTemporaryDir home;
    const QDir folder(home.path());
    for (const char *name : {"Dokumenty/Listy", "Dokumenty/Praca", "Dokumenty/Zdjęcia z wakacji"})
        folder.mkpath(QString::fromUtf8(name));
    for (const char *name : {"list do babci.txt", "notatki.txt", "plan tygodnia.txt", "przepisy.txt", "Żółw Józef.txt"})
        QFile(folder.filePath(QStringLiteral("Dokumenty/") + QString::fromUtf8(name))).open(QIODevice::WriteOnly);
    return folder.filePath(QStringLiteral("Dokumenty"));
}

QPixmap pictureOf(QWidget *window)
{
    if (!window || !QTest::qWaitForWindowExposed(window))
        return {};
    QTest::qWait(50);
    return window->grab();
}

// Opens a window as `open` does and takes its picture.
std::function<QPixmap(Ulmeno &)> window(std::function<Form *(Ulmeno &)> open)
{
    return [open](Ulmeno &system) { return pictureOf(open(system)->window()); };
}

// Waits, in the event loop that `step` runs, for `found` to give a widget;
// then `act` on it. Returns once `step` has returned.
void whileRunning(const std::function<void()> &step, const std::function<QWidget *()> &found,
                  const std::function<void(QWidget *)> &act)
{
    QTimer poll;
    bool done = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *widget = found();
        if (done || !widget || !widget->isVisible())
            return;
        done = true;
        poll.stop();
        act(widget);
    });
    poll.start(20);
    step();
    if (!QTest::qWaitFor([&] { return done; }, 5000))
        std::fprintf(stderr, "nothing opened\n");
}

// The picture of the message or input box that `ask` opens; `answer` then
// closes it (cancelled unless it says otherwise).
QPixmap pictureOfBox(const std::function<void()> &ask,
                     const std::function<void(QDialog *)> &answer = [](QDialog *box) { box->reject(); })
{
    QPixmap picture;
    whileRunning(
        ask, [] { return qobject_cast<QDialog *>(QApplication::activeModalWidget()); },
        [&](QWidget *box) {
            picture = pictureOf(box);
            answer(static_cast<QDialog *>(box));
        });
    return picture;
}

// The window with the menus that `open` pops up over it, as they stand on screen.
QPixmap pictureWithMenus(Form &form, const std::function<void()> &open)
{
    QPixmap picture;
    QWidget *window = form.window();
    whileRunning(
        open, [] { return QApplication::activePopupWidget(); },
        [&](QWidget *) {
            QTest::qWait(50);
            picture = window->grab();
            QPainter painter(&picture);
            const QPoint origin = window->mapToGlobal(QPoint(0, 0));
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMenu *>(top) && top->isVisible())
                    painter.drawPixmap(top->pos() - origin, top->grab());
            }
            while (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        });
    return picture;
}

// A right click on `widget` at `at`, as the mouse gives it.
void rightClick(QWidget *widget, QPoint at)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

void openMenu(QMainWindow *window, QMenu *menu)
{
    QMenuBar *bar = window->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
}

QList<Shot> shots()
{
    return {
        {QStringLiteral("start.png"), window([](Ulmeno &system) -> Form * {
             system.start();
             return &system.welcome;
         })},
        {QStringLiteral("desktop.png"), window([](Ulmeno &system) -> Form * {
             system.welcome.cmdStart->click();
             return &system.desktop;
         })},
        {QStringLiteral("desktop-menu.png"),
         [](Ulmeno &system) {
             frmDescktop &desktop = system.desktop;
             return pictureWithMenus(desktop, [&desktop] {
                 openMenu(desktop.window(), desktop.mnu);
                 // Down to "Programy" and into it, as the keyboard goes.
                 for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right})
                     QTest::keyClick(desktop.mnu, key);
             });
         }},
        {QStringLiteral("explorer.png"), window([](Ulmeno &system) -> Form * {
             const QString previous = QDir::currentPath();
             QDir::setCurrent(documentsFolder());
             system.desktop.mnuExplorer->trigger();
             QDir::setCurrent(previous);
             return &system.explorer;
         })},
        {QStringLiteral("editor.png"), window([](Ulmeno &system) -> Form * {
             system.explorer.hide();
             system.desktop.mnutxt->trigger();
             system.editor.txtOknoTekstu->insertText(
                 QStringLiteral("Drogi Pamiętniku!\n\nDziś zażółciłem gęślą jaźń i napisałem list do babci.\n"
                                "Jutro: zakupy, ćwiczenia, łyżwy.\n\nŻółw Józef"));
             return &system.editor;
         })},
        {QStringLiteral("editor-file-menu.png"),
         [](Ulmeno &system) {
             return pictureWithMenus(system.editor,
                                     [&system] { openMenu(system.editor.window(), system.editor.mnuPlik); });
         }},
        {QStringLiteral("editor-format-menu.png"),
         [](Ulmeno &system) {
             system.editor.mnuPogrubiony->trigger();
             return pictureWithMenus(system.editor,
                                     [&system] { openMenu(system.editor.window(), system.editor.mnuFormat); });
         }},
        {QStringLiteral("editor-text-menu.png"),
         [](Ulmeno &system) {
             system.editor.mnuPogrubiony->trigger();
             TextBox *box = system.editor.txtOknoTekstu;
             return pictureWithMenus(system.editor, [box] { rightClick(box->viewport(), QPoint(120, 40)); });
         }},
        {QStringLiteral("editor-scroll-bar-menu.png"),
         [](Ulmeno &system) {
             QScrollBar *bar = system.editor.txtOknoTekstu->verticalScrollBar();
             return pictureWithMenus(system.editor, [bar] { rightClick(bar, bar->rect().center()); });
         }},
        {QStringLiteral("editor-save.png"),
         [](Ulmeno &system) { return pictureOfBox([&system] { system.editor.mnuZapisz->trigger(); }); }},
        {QStringLiteral("editor-font-size.png"),
         [](Ulmeno &system) { return pictureOfBox([&system] { system.editor.mnuWielkosc->trigger(); }); }},
        {QStringLiteral("editor-save-failed.png"),
         [](Ulmeno &system) {
             // A name in a folder that is not there: the message the save gives.
             const QString name = QDir(documentsFolder()).filePath(QStringLiteral("Brak/list.txt"));
             // The input box is answered, then the message is taken, whenever
             // each appears: the save itself runs beside the event loop.
             QPixmap picture;
             QTimer answer;
             QObject::connect(&answer, &QTimer::timeout, [&] {
                 QWidget *box = QApplication::activeModalWidget();
                 if (!box || !box->isVisible())
                     return;
                 if (auto *input = qobject_cast<QInputDialog *>(box)) {
                     input->setTextValue(name);
                     input->accept();
                 } else if (auto *message = qobject_cast<QMessageBox *>(box)) {
                     picture = pictureOf(message);
                     message->accept();
                     answer.stop();
                 }
             });
             answer.start(20);
             system.editor.mnuZapisz->trigger();
             return QTest::qWaitFor([&] { return !picture.isNull(); }, 5000) ? picture : QPixmap();
         }},
        {QStringLiteral("open-no-file.png"),
         [](Ulmeno &system) {
             // OK before any file was clicked.
             const QString previous = QDir::currentPath();
             QDir::setCurrent(documentsFolder());
             system.editor.mnuOtworz->trigger();
             QDir::setCurrent(previous);
             if (!QTest::qWaitForWindowExposed(system.openDialog.window()))
                 return QPixmap();
             return pictureOfBox([&system] { system.openDialog.cmdOK->click(); });
         }},
        {QStringLiteral("open.png"), window([](Ulmeno &system) -> Form * {
             QListView *files = system.openDialog.Plik;
             files->setCurrentIndex(files->model()->index(1, 0));
             return &system.openDialog;
         })},
        {QStringLiteral("calculator.png"), window([](Ulmeno &system) -> Form * {
             system.openDialog.unload();
             system.editor.unload();
             system.desktop.mnulicz->trigger();
             system.calculator.txtLiczba1->setPlainText(QStringLiteral("22"));
             system.calculator.txtLiczba2->setPlainText(QStringLiteral("7"));
             system.calculator.optDziel->click();
             system.calculator.cmdStart->click();
             return &system.calculator;
         })},
        {QStringLiteral("calculator-text-menu.png"),
         [](Ulmeno &system) {
             QPlainTextEdit *box = system.calculator.txtLiczba1;
             return pictureWithMenus(system.calculator,
                                     [box] { rightClick(box->viewport(), box->viewport()->rect().center()); });
         }},
        {QStringLiteral("calculator-division-by-zero.png"),
         [](Ulmeno &system) {
             system.calculator.txtLiczba2->setPlainText(QStringLiteral("0"));
             return pictureOfBox([&system] { system.calculator.cmdStart->click(); });
         }},
        {QStringLiteral("calculator-overflow.png"),
         [](Ulmeno &system) {
             system.calculator.txtLiczba1->setPlainText(QStringLiteral("1e308"));
             system.calculator.txtLiczba2->setPlainText(QStringLiteral("1e308"));
             system.calculator.optDodaj->click();
             return pictureOfBox([&system] { system.calculator.cmdStart->click(); });
         }},
        {QStringLiteral("pingpong.png"), window([](Ulmeno &system) -> Form * {
             // The ball in flight: twenty ticks on from Start, past its first floor bounce.
             system.calculator.unload();
             system.desktop.mnuball->trigger();
             for (int tick = 0; tick < 20; ++tick)
                 emit system.ball.tmrTimer->timer();
             return &system.ball;
         })},
    };
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots <output folder>\n");
        return 2;
    }
    // As a Polish user sees it, whatever the machine's own locale.
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    QLocale::setDefault(polish);
    if (!installTranslations(polish))
        std::fprintf(stderr, "warning: no Polish translation of Qt's texts (package qt6-translations-l10n)\n");

    const QDir folder(QString::fromLocal8Bit(argv[1]));
    Ulmeno system;
    int failures = 0;
    for (const Shot &shot : shots()) {
        const QPixmap picture = shot.take(system);
        if (picture.isNull()) {
            std::fprintf(stderr, "%s: nothing to see\n", qPrintable(shot.file));
            ++failures;
            continue;
        }
        if (!picture.save(folder.filePath(shot.file))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(shot.file));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
