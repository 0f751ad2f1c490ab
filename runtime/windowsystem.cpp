// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowsystem.h"

#include <QByteArray>
#include <QtGlobal>

namespace ulmeno {

void prepareWindowSystem()
{
    // On X11 with shared-memory images, Qt waits for the server to finish
    // reading the last frame before painting over any part of it: a round
    // trip on every frame of a moving figure, so that the running ball wakes
    // the program and the server more than twice as often as its ticks need
    // (bench/pingpong/xvfb.sh shows both ways). Sent over the socket instead,
    // a frame of a few thousand pixels needs no wait; a full repaint of a
    // large window costs a copy to the server, which a local server takes in
    // milliseconds. Left alone when the environment already sets it.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
}

} // namespace ulmeno
