// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"
#include "translations.h"
#include "ulmeno.h"
#include "windowsystem.h"

#include <QApplication>

int main(int argc, char **argv)
{
    ulmeno::prepareWindowSystem();
    // Before any window exists: --help, --version and a refused argument
    // answer without one, and without a display.
    const ulmeno::CommandLine command = ulmeno::readCommandLine(argc, argv);
    if (command.action != ulmeno::CommandLine::Action::Run)
        return ulmeno::finish(command);

    QApplication app(argc, argv);
    ulmeno::installTranslations();
    // Hidden windows must not keep the run alive, nor may the run end while
    // one of them is merely hidden: Start alone decides, or the editor when
    // it was started with files.
    QApplication::setQuitOnLastWindowClosed(false);

    ulmeno::Ulmeno system;
    QObject::connect(&system, &ulmeno::Ulmeno::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (command.files.isEmpty())
        system.start();
    else
        system.open(command.files);
    return app.exec();
}
