// SPDX-License-Identifier: GPL-3.0-or-later
// Saves the editor's text without leaving the user without feedback: the
// text as it stands is taken in an instant (a snapshot), and everything else
// (encoding what changed, writing, syncing, renaming) happens on a thread of
// its own while every window keeps painting, with a busy cursor and, after a
// moment, a window saying how far it is. User input waits meanwhile; a save
// cannot be stopped half way. The window may even be closed meanwhile: the
// text it held is saved all the same.
#pragma once

#include "textbuffer.h"

#include <QString>

class QWidget;

namespace ulmeno {

// Writes the text to the file in `preferred` (UTF-8 when code page 1250
// cannot hold it) followed by the CR LF a save appends, and returns the
// encoding used. A failure raises a RuntimeError and leaves any earlier file
// as it was.
text::TextEncoding saveDocument(const QString &fileName, text::TextSnapshot text, text::TextEncoding preferred,
                                QWidget *over);

} // namespace ulmeno
