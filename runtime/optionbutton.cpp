// SPDX-License-Identifier: GPL-3.0-or-later
#include "optionbutton.h"

namespace ulmeno {

bool OptionButton::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

} // namespace ulmeno
