// SPDX-License-Identifier: GPL-3.0-or-later
// The composition of the whole system: the one instance of every window,
// the desktop's menu wired to the programs, and the end of the run.
#pragma once

#include "explorer.h"
#include "frmdescktop.h"
#include "frmedytor.h"
#include "frmliczenie.h"
#include "frmotworz.h"
#include "frmpilka.h"
#include "start.h"

#include <QObject>

namespace ulmeno {

class Ulmeno final : public QObject
{
    Q_OBJECT

public:
    Ulmeno();
    ~Ulmeno() override;

    // Shows the welcome window; the run ends when it is closed.
    void start();
    // Shows the editor alone and opens the files in it, as a desktop's "Open
    // with" expects: no Start and no desktop behind it, and the run ends when
    // the editor is left ("&Koniec" or its close box).
    void open(const QStringList &files);

    // The programs the desktop's menu opens.
    Explorer explorer;
    frmEdytor editor;
    frmOtworz openDialog{editor};
    frmLiczenie calculator;
    frmPilka ball;

    // Declared in stacking order; Start is last since it knows the desktop.
    frmDescktop desktop;
    Start welcome;

signals:
    // Start was closed: every window is gone and the program should end.
    void finished();

private:
    void finish();
    QList<Form *> windows();
};

} // namespace ulmeno
