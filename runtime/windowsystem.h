// SPDX-License-Identifier: GPL-3.0-or-later
// What the window system must be told before the application object exists.
#pragma once

namespace ulmeno {

// Call first thing in main(), before QApplication is made.
void prepareWindowSystem();

} // namespace ulmeno
