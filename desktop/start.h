// SPDX-License-Identifier: GPL-3.0-or-later
// The welcome window, the first window of every run.
#pragma once

#include "form.h"

#include <QLabel>
#include <QPushButton>

namespace ulmeno {

class frmDescktop;

class Start final : public Form
{
    Q_OBJECT

public:
    explicit Start(frmDescktop &desktop);

    QPointer<QLabel> Label1;
    QPointer<QPushButton> cmdStart;

protected:
    void build() override;

private:
    void cmdStart_Click();

    frmDescktop &m_desktop;
};

} // namespace ulmeno
