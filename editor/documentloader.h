// SPDX-License-Identifier: GPL-3.0-or-later
// Opens a file into the editor without leaving the user without feedback or
// a way out. The file is read on a thread of its own, so every window keeps
// painting and answering; a busy cursor shows at once, and after a moment a
// progress window tells how much of the file is read. Its "Anuluj" (or
// Escape, or its close box) stops the reading and leaves the editor exactly
// as it was. Once read, the file's first lines are shown at once; its lines
// are counted on a thread while they are (text/textbuffer.h).
#pragma once

#include <QString>

class QWidget;

namespace ulmeno {

class frmEdytor;

enum class Loading { Done, Cancelled };

// Puts the file's text into the editor's box, whose encoding and line
// breaks then follow it; the caption is the caller's to set. A file that
// grew or shrank while it was read is shown as it was read, and a message
// says that it was changing. A file that cannot be read, or is too large for
// the memory at hand, raises a RuntimeError and changes nothing, as a cancel
// does.
Loading loadDocument(const QString &fileName, frmEdytor &editor, QWidget *parent);

} // namespace ulmeno
