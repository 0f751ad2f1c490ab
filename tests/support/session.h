// SPDX-License-Identifier: GPL-3.0-or-later
// The whole system as a user starts it: Start pressed and the desktop shown,
// and from there the programs opened through the desktop's menu.
#pragma once

#include "ulmeno.h"

#include <QString>

namespace ulmeno::test {

// Starts the system and presses Start; true once the desktop is shown.
bool startDesktop(Ulmeno &system);
// Menu › Programy › edytor tekstu; true once the editor is shown.
bool openEditor(Ulmeno &system);

class Session
{
public:
    enum class Start { DesktopOnly, WithEditor };

    explicit Session(Start start = Start::WithEditor);

    // Opens the editor from the desktop (again).
    bool openEditor();
    // An item of one of the editor's menus: menu(u"&Plik"_s, u"&Zapisz"_s).
    bool menu(const QString &top, const QString &item);
    // Plik › Otworz; true once the open dialog is shown.
    bool openDialog();
    // The open dialog's "&OK", clicked.
    void pressOK();

    Ulmeno system;
    frmEdytor &editor = system.editor;
    frmOtworz &dialog = system.openDialog;
    // Whatever the constructor was asked to open is shown.
    bool ready = false;
};

} // namespace ulmeno::test
