// SPDX-License-Identifier: GPL-3.0-or-later
#include "guard.h"

#include "dialogs.h"

namespace ulmeno {

void reportUntrappedError(const QString &message)
{
    msgBox(message);
}

} // namespace ulmeno
