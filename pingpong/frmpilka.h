// SPDX-License-Identifier: GPL-3.0-or-later
// The ping-pong window: a red ball bouncing between the window's top, its
// sides and the floor line, set going and frozen by two buttons.
#pragma once

#include "form.h"
#include "line.h"
#include "shape.h"
#include "timer.h"

#include <QPushButton>

namespace ulmeno {

class frmPilka final : public Form
{
    Q_OBJECT

public:
    frmPilka();

    QPointer<Shape> shpPilka;
    QPointer<Line> Line1;
    QPointer<QPushButton> cmdStart;
    QPointer<QPushButton> cmdStop;
    QPointer<Timer> tmrTimer;

    // Window variables, in twips per tick. The ball's position has no copy
    // here: it is shpPilka's own Left and Top.
    qint16 krokX = 0;
    qint16 krokY = 0;

protected:
    void build() override;
    void Form_Load() override;

private:
    void cmdStart_Click();
    void cmdStop_Click();
    void tmrTimer_Timer();
};

} // namespace ulmeno
