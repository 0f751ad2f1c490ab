// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline for Ulmeno's start-up: a bare Qt Widgets window with one label,
// of Start's size, started and ended the same way. Prints nothing.
#include "exposeexit.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Ulmeno"_s);
    QApplication::setQuitOnLastWindowClosed(false);
    ulmeno::bench::exitWhenExposed(u"bare"_s);

    QMainWindow window;
    window.setObjectName(u"bare"_s);
    window.setWindowTitle(u"Start"_s);
    window.setCentralWidget(new QLabel(u"Witamy w sytemie Ulmeno !"_s));
    window.resize(418, 305); // Start's client area at 96 DPI
    window.show();
    return app.exec();
}
