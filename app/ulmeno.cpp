// SPDX-License-Identifier: GPL-3.0-or-later
#include "ulmeno.h"

namespace ulmeno {

Ulmeno::Ulmeno()
    : welcome(desktop)
{
    desktop.setProgram(frmDescktop::Program::Explorer, &explorer);
    desktop.setProgram(frmDescktop::Program::Editor, &editor);
    desktop.setProgram(frmDescktop::Program::Calculator, &calculator);
    desktop.setProgram(frmDescktop::Program::Ball, &ball);
    editor.setOpenDialog(&openDialog);
    connect(&welcome, &Form::unloaded, this, &Ulmeno::finish);
}

Ulmeno::~Ulmeno() = default;

void Ulmeno::start()
{
    welcome.showModeless();
}

QList<Form *> Ulmeno::windows()
{
    return {&desktop, &explorer, &openDialog, &editor, &calculator, &ball};
}

void Ulmeno::finish()
{
    // Windows that were only hidden go too: no invisible process stays behind.
    for (Form *window : windows())
        window->unload();
    emit finished();
}

} // namespace ulmeno
