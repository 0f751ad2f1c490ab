// SPDX-License-Identifier: GPL-3.0-or-later
#include "start.h"

#include "frmdescktop.h"

#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace ulmeno {

// The desktop is held by reference, so it must outlive this window.
Start::Start(frmDescktop &desktop)
    : Form({.name = u"Start"_s,
            .caption = u"Start"_s,
            .clientWidth = 6270,
            .clientHeight = 4575,
            .position = QPointF(4365, 3030)})
    , m_desktop(desktop)
{
}

void Start::build()
{
    Label1 = add<QLabel>(u"Label1"_s, {720, 1680, 4815, 255});
    Label1->setText(u"Witamy w sytemie Ulmeno !"_s);

    cmdStart = add<QPushButton>(u"cmdStart"_s, {1800, 3240, 1935, 495});
    cmdStart->setText(u"&Start"_s);
    // Enter presses the focused button, as Space does.
    cmdStart->setAutoDefault(true);

    on(cmdStart.data(), &QPushButton::clicked, &Start::cmdStart_Click);
}

void Start::cmdStart_Click()
{
    // Every press shows the same desktop object, with its menus and program windows as they were
    // left.
    m_desktop.showModal();
}

} // namespace ulmeno
