// SPDX-License-Identifier: GPL-3.0-or-later
#include "session.h"

#include "uitest.h"

#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace ulmeno::test {

bool startDesktop(Ulmeno &system)
{
    // The welcome form's start button is clicked with the left mouse button, the way a user leaves
    // the welcome screen.
    system.start();
    QTest::mouseClick(system.welcome.cmdStart, Qt::LeftButton);
    // The && stops before qWaitForWindowExposed when the desktop has no window, so a failed start
    // returns false instead of waiting on a null window.
    return system.desktop.window() && QTest::qWaitForWindowExposed(system.desktop.window());
}

bool openEditor(Ulmeno &system)
{
    // True only when every click of the three-caption path lands, the editor reports
    // Form::State::Shown, and its window gets exposed in time.
    return clickMenu(system.desktop.window(), {u"Menu"_s, u"Programy"_s, u"edytor tekstu"_s})
           && system.editor.state() == Form::State::Shown && QTest::qWaitForWindowExposed(system.editor.window());
}

Session::Session(Start start)
{
    // Short-circuit order: the editor is opened only once the desktop is up, and never for
    // Start::DesktopOnly.
    ready = startDesktop(system) && (start == Start::DesktopOnly || openEditor());
}

bool Session::openEditor()
{
    return test::openEditor(system);
}

bool Session::menu(const QString &top, const QString &item)
{
    return clickMenu(editor.window(), {top, item});
}

bool Session::openDialog()
{
    return menu(u"&Plik"_s, u"&Otworz"_s) && dialog.state() == Form::State::Shown
           && QTest::qWaitForWindowExposed(dialog.window());
}

void Session::pressOK()
{
    QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
}

} // namespace ulmeno::test
