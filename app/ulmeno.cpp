// SPDX-License-Identifier: GPL-3.0-or-later
#include "ulmeno.h"

#include "guard.h"

#include <QTimer>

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

void Ulmeno::open(const QStringList &files)
{
    connect(&editor, &Form::hidden, this, &Ulmeno::finish);
    connect(&editor, &Form::unloaded, this, &Ulmeno::finish);
    editor.showModeless();
    // Once the event loop runs: the loader turns it while it reads.
    QTimer::singleShot(0, &editor, [this, files] { runGuarded([&] { editor.openFiles(files); }); });
}

QList<Form *> Ulmeno::windows()
{
    return {&desktop, &explorer, &openDialog, &editor, &calculator, &ball};
}

void Ulmeno::finish()
{
    // The editor leaving is the end only once.
    disconnect(&editor, nullptr, this, nullptr);
    // Windows that were only hidden go too: no invisible process stays behind.
    for (Form *window : windows())
        window->unload();
    emit finished();
}

} // namespace ulmeno
