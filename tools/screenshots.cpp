// Renders every window of the system from the real widgets to PNG files:
//   QT_QPA_PLATFORM=offscreen screenshots <output folder>
// Each window is opened the way a user opens it, so the pictures show what
// the user sees.
#include "ulmeno.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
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
