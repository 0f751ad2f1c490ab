// SPDX-License-Identifier: GPL-3.0-or-later
// An option button that takes a click anywhere in its rectangle, as option
// buttons of the classic forms do: Qt's own takes it only on the circle and
// the caption, so a click in the blank right of a short caption was lost.
// Form::add<QRadioButton>() makes these.
#pragma once

#include <QRadioButton>

namespace ulmeno {

class OptionButton final : public QRadioButton
{
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint &pos) const override;
};

} // namespace ulmeno
