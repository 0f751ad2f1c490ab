// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmpilka.h"

using namespace Qt::StringLiterals;

namespace ulmeno {

// The constructor only records the design. The window, the figures and the buttons are made later
// by build(), called from Form::load(). The client area is 6285 by 4440 twips.
frmPilka::frmPilka()
    : Form({.name = u"frmPilka"_s, .caption = u"Ping-pong"_s, .clientWidth = 6285, .clientHeight = 4440})
{
}

void frmPilka::build()
{
    // Figures first, so that the buttons lie above them.
    Line1 = new Line(client(), u"Line1"_s, {0, 3200}, {6372, 3200});
    // The ball's floor is this line's Y1 of 3200 twips, so moving the line moves where the ball
    // turns back up.
    Line1->setBorderWidth(3);
    Line1->setAccessibleName(u"Podłoga"_s);

    // The ball starts with its left edge at 2952 and its top at 1800, and it is 372 twips square.
    shpPilka = new Shape(client(), u"shpPilka"_s, {2952, 1800, 372, 372});
    shpPilka->setKind(Shape::Kind::Circle);
    shpPilka->setBackStyle(Shape::BackStyle::Opaque);
    shpPilka->setBackColor(QColor(255, 0, 0));
    shpPilka->setBorderColor(Qt::black);
    shpPilka->setBorderWidth(1);
    shpPilka->setAccessibleName(u"Piłka"_s);

    cmdStart = add<QPushButton>(u"cmdStart"_s, {1236, 3480, 972, 372});
    cmdStart->setText(u"&Start"_s);
    cmdStop = add<QPushButton>(u"cmdStop"_s, {4068, 3480, 972, 372});
    cmdStop->setText(u"Sto&p"_s);
    // Enter presses the focused button, as Space does.
    cmdStart->setAutoDefault(true);
    cmdStop->setAutoDefault(true);
    QWidget::setTabOrder(cmdStart, cmdStop);

    tmrTimer = new Timer(*this, u"tmrTimer"_s);
    // The timer stays off until Start is clicked, and Stop turns it off again. While it is off,
    // the ball keeps whatever position it had.
    tmrTimer->setEnabled(false);
    tmrTimer->setInterval(1);

    on(cmdStart.data(), &QPushButton::clicked, &frmPilka::cmdStart_Click);
    on(cmdStop.data(), &QPushButton::clicked, &frmPilka::cmdStop_Click);
    on(tmrTimer.data(), &Timer::timer, &frmPilka::tmrTimer_Timer);
}

void frmPilka::Form_Load()
{
    // These are the steps per tick in twips. Form_Load runs after build(), so the timer already
    // exists but is still off.
    krokX = 90;
    krokY = 75;
}

void frmPilka::cmdStart_Click()
{
    tmrTimer->setEnabled(true);
}

void frmPilka::cmdStop_Click()
{
    tmrTimer->setEnabled(false);
}

void frmPilka::tmrTimer_Timer()
{
    // Each test reads the position back from the shape; the sums stay singles.
    shpPilka->setLeft(shpPilka->Left() + krokX);
    shpPilka->setTop(shpPilka->Top() + krokY);
    if (shpPilka->Top() <= 0)
        krokY = qint16(-krokY);
    if (shpPilka->Left() <= 0)
        krokX = qint16(-krokX);
    // For example, the top goes from 1800 in steps of 75. After 13 ticks the bottom is 2775 + 372
    // = 3147, which is still above 3200. After 14 ticks it is 2850 + 372 = 3222, so krokY becomes
    // -75.
    if (shpPilka->Top() + shpPilka->Height() >= Line1->Y1())
        krokY = qint16(-krokY);
    // scaleWidth() is the client area's current width in twips, so a resized window moves the
    // right wall.
    if (shpPilka->Left() + shpPilka->Width() >= float(scaleWidth()))
        krokX = qint16(-krokX);
}

} // namespace ulmeno
