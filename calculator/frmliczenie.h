// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator: two numbers, one of four operations chosen with option
// buttons, and the result in a label.
#pragma once

#include "form.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace ulmeno {

class frmLiczenie final : public Form
{
    Q_OBJECT

public:
    frmLiczenie();

    QPointer<QPlainTextEdit> txtLiczba1;
    QPointer<QPlainTextEdit> txtLiczba2;
    QPointer<QRadioButton> optDodaj;
    QPointer<QRadioButton> optOdejmuj;
    QPointer<QRadioButton> optMnoz;
    QPointer<QRadioButton> optDziel;
    QPointer<QPushButton> cmdStart;
    QPointer<QLabel> lblWynik;
    QPointer<QLabel> lblWyswietl;

protected:
    void build() override;

private:
    void cmdStart_Click();
};

} // namespace ulmeno
