// Renders every window of the system from the real widgets to PNG files:
//   QT_QPA_PLATFORM=offscreen screenshots <output folder>
// Each window is opened the way a user opens it, so the pictures show what
// the user sees.
#include "ulmeno.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace ulmeno;

namespace {

struct Shot
{
    QString file;
    std::function<Form *(Ulmeno &)> open;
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

QList<Shot> shots()
{
    return {
        {QStringLiteral("start.png"),
         [](Ulmeno &system) -> Form * {
             system.start();
             return &system.welcome;
         }},
        {QStringLiteral("desktop.png"),
         [](Ulmeno &system) -> Form * {
             system.welcome.cmdStart->click();
             return &system.desktop;
         }},
        {QStringLiteral("explorer.png"),
         [](Ulmeno &system) -> Form * {
             const QString previous = QDir::currentPath();
             QDir::setCurrent(documentsFolder());
             system.desktop.mnuExplorer->trigger();
             QDir::setCurrent(previous);
             return &system.explorer;
         }},
        {QStringLiteral("editor.png"),
         [](Ulmeno &system) -> Form * {
             system.desktop.mnutxt->trigger();
             system.editor.txtOknoTekstu->insertPlainText(
                 QStringLiteral("Drogi Pamiętniku!\n\nDziś zażółciłem gęślą jaźń i napisałem list do babci.\n"
                                "Jutro: zakupy, ćwiczenia, łyżwy.\n\nŻółw Józef"));
             return &system.editor;
         }},
        {QStringLiteral("open.png"),
         [](Ulmeno &system) -> Form * {
             const QString previous = QDir::currentPath();
             QDir::setCurrent(documentsFolder());
             system.editor.mnuOtworz->trigger();
             QDir::setCurrent(previous);
             QListView *files = system.openDialog.Plik;
             files->setCurrentIndex(files->model()->index(1, 0));
             return &system.openDialog;
         }},
        {QStringLiteral("calculator.png"),
         [](Ulmeno &system) -> Form * {
             // As a Polish user sees it, after one division.
             QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
             system.desktop.mnulicz->trigger();
             system.calculator.txtLiczba1->setPlainText(QStringLiteral("22"));
             system.calculator.txtLiczba2->setPlainText(QStringLiteral("7"));
             system.calculator.optDziel->click();
             system.calculator.cmdStart->click();
             return &system.calculator;
         }},
        {QStringLiteral("pingpong.png"),
         [](Ulmeno &system) -> Form * {
             // The ball in flight: twenty ticks on from Start, past its first floor bounce.
             system.desktop.mnuball->trigger();
             for (int tick = 0; tick < 20; ++tick)
                 emit system.ball.tmrTimer->timer();
             return &system.ball;
         }},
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
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    Ulmeno system;
    int failures = 0;
    for (const Shot &shot : shots()) {
        Form *form = shot.open(system);
        QMainWindow *window = form->window();
        if (!window || !QTest::qWaitForWindowExposed(window)) {
            std::fprintf(stderr, "%s: window did not appear\n", qPrintable(shot.file));
            ++failures;
            continue;
        }
        QTest::qWait(50);
        if (!window->grab().save(folder.filePath(shot.file))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(shot.file));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
