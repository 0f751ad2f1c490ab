// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmdescktop.h"

#include "soundobject.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace ulmeno {

// Each window starts its four program slots empty, so until setProgram fills one its menu item
// does nothing.
frmDescktop::frmDescktop()
    : Form({.name = u"frmDescktop"_s,
            .caption = u"Ulmeno"_s,
            .clientWidth = 8955,
            .clientHeight = 6495,
            .position = QPointF(3090, 2895),
            .backColor = QColor(128, 0, 128)})
{
}

void frmDescktop::setProgram(Program program, Form *window)
{
    // The enum's values index the array in declaration order, Explorer 0 to Ball 3. Each slot is a
    // QPointer, so passing nullptr, or destroying the window later, leaves it null.
    m_programs[size_t(program)] = window;
}

void frmDescktop::build()
{
    OLE1 = add<SoundObject>(u"OLE1"_s, {6480, 1080, 495, 495});

    // The last argument nests an item or submenu: "Menu" holds the explorer item and the
    // "Programy" and "Gry" submenus.
    mnu = addMenu(u"mnu"_s, u"Menu"_s);
    mnuExplorer = addItem(u"mnuExplorer"_s, u"Explorator plików"_s, mnu);
    mnuprogram = addMenu(u"mnuprogram"_s, u"Programy"_s, mnu);
    mnutxt = addItem(u"mnutxt"_s, u"edytor tekstu"_s, mnuprogram);
    mnulicz = addItem(u"mnulicz"_s, u"kalkulator"_s, mnuprogram);
    mnuanimation = addMenu(u"mnuanimation"_s, u"Gry"_s, mnu);
    mnuball = addItem(u"mnuball"_s, u"Piłka"_s, mnuanimation);

    // The handlers look the window up only when clicked, so setProgram may come before or after
    // build.
    on(mnuExplorer.data(), &QAction::triggered, &frmDescktop::mnuExplorer_Click);
    on(mnutxt.data(), &QAction::triggered, &frmDescktop::mnutxt_Click);
    on(mnulicz.data(), &QAction::triggered, &frmDescktop::mnulicz_Click);
    on(mnuball.data(), &QAction::triggered, &frmDescktop::mnuball_Click);
}

void frmDescktop::mnuExplorer_Click()
{
    open(Program::Explorer);
}

void frmDescktop::mnutxt_Click()
{
    open(Program::Editor);
}

void frmDescktop::mnulicz_Click()
{
    open(Program::Calculator);
}

void frmDescktop::mnuball_Click()
{
    open(Program::Ball);
}

void frmDescktop::open(Program program)
{
    // A slot never filled, or whose window was destroyed, is null and the click is ignored.
    if (Form *window = m_programs[size_t(program)])
        window->showModal();
}

} // namespace ulmeno
