// SPDX-License-Identifier: GPL-3.0-or-later
// Ulmeno's start-up as the program does it, up to the Start window on screen.
// Measured from outside by bench_startup; prints nothing.
#include "exposeexit.h"
#include "ulmeno.h"
#include "windowsystem.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    ulmeno::prepareWindowSystem(); // as the program does
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Ulmeno"_s);
    QApplication::setQuitOnLastWindowClosed(false);
    ulmeno::bench::exitWhenExposed(u"Start"_s);

    ulmeno::Ulmeno system;
    system.start();
    return app.exec();
}
