// SPDX-License-Identifier: GPL-3.0-or-later
// File names as the user reads them and as the file system stores them.
//
// On Unix a name is bytes. Names written by this program are UTF-8, but a
// disk from an older system holds names in code page 1250 (or Latin-1),
// which are no valid UTF-8: Qt would turn their odd bytes into U+FFFD and
// the file could never be opened again. Such a name is shown decoded as code
// page 1250, the likeliest guess for this program's users, and a path the
// user reads is turned back into the stored bytes name by name: a name that
// exists as UTF-8 is taken as it is, otherwise the folder is searched for
// the stored name that reads the same. Elsewhere (Windows, macOS) names are
// Unicode and both directions are Qt's own.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ulmeno {

// The name as shown: UTF-8 when it is valid UTF-8, code page 1250 otherwise.
QString readableFileName(QByteArrayView stored);

// A whole stored path as shown, name by name (as getcwd() gives it).
QString readablePath(QByteArrayView stored);

// The path as the file system stores it, for open(), stat() and the like.
// Every name that does not exist yet (a new file, a missing folder) is UTF-8,
// so a file saved under a new name gets the name the user typed.
QByteArray storedPath(const QString &path);

} // namespace ulmeno
