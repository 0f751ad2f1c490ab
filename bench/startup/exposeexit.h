// SPDX-License-Identifier: GPL-3.0-or-later
// Ends a start-up probe the moment its first window is on screen.
#pragma once

#include <QString>

namespace ulmeno::bench {

// Once the top-level widget named `windowName` is exposed and its first paint
// is done, the process ends at once, without tearing anything down, so that
// the whole process's lifetime is its start-up. A window that never appears
// ends the process with status 2 after ten seconds.
void exitWhenExposed(const QString &windowName);

} // namespace ulmeno::bench
