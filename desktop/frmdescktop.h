// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop: a purple window whose one menu opens the four programs, with
// the sound clip in its corner.
#pragma once

#include "form.h"
#include "soundobject.h"

#include <array>

#include <QAction>
#include <QMenu>

namespace ulmeno {



class frmDescktop final : public Form
{
    Q_OBJECT

public:
    enum class Program { Explorer, Editor, Calculator, Ball };

    frmDescktop();

    // The window a menu item opens; an item with none does nothing.
    void setProgram(Program program, Form *window);

    QPointer<QMenu> mnu;
    QPointer<QAction> mnuExplorer;
    QPointer<QMenu> mnuprogram;
    QPointer<QAction> mnutxt;
    QPointer<QAction> mnulicz;
    QPointer<QMenu> mnuanimation;
    QPointer<QAction> mnuball;
    QPointer<SoundObject> OLE1;

protected:
    void build() override;

private:
    void mnuExplorer_Click();
    void mnutxt_Click();
    void mnulicz_Click();
    void mnuball_Click();
    void open(Program program);

    std::array<QPointer<Form>, 4> m_programs;
};

} // namespace ulmeno
