// SPDX-License-Identifier: GPL-3.0-or-later
#include "translations.h"
#include "ulmeno.h"
#include "windowsystem.h"

#include <QApplication>

int main(int argc, char **argv)
{
    ulmeno::prepareWindowSystem();
    QApplication app(argc, argv);
    ulmeno::installTranslations();
    QApplication::setApplicationName(QStringLiteral("Ulmeno"));
    // Hidden windows must not keep the run alive, nor may the run end while
    // one of them is merely hidden: Start alone decides.
    QApplication::setQuitOnLastWindowClosed(false);

    ulmeno::Ulmeno system;
    QObject::connect(&system, &ulmeno::Ulmeno::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    system.start();
    return app.exec();
}
