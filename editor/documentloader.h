// Opens a file into the editor without leaving the user without feedback or
// a way out. The file is read and decoded on a thread of its own and then
// put into the box a slice at a time (DocumentFill), so every window keeps
// painting and answering. A busy cursor shows at once; after a moment a
// progress window tells how far it is, first in bytes read of the file's
// size, then in text put into the box, and its "Anuluj" (or Escape, or its
// close box) stops everything and leaves the editor exactly as it was.
#pragma once

#include <QString>

class QWidget;

namespace ulmeno {

class frmEdytor;

enum class Loading { Done, Cancelled };

// Puts the file's document into the editor's box, whose encoding and line
// breaks then follow it; the caption is the caller's to set. A file that
// cannot be read, or is too large for the memory at hand, raises a
// RuntimeError and changes nothing, as a cancel does.
Loading loadDocument(const QString &fileName, frmEdytor &editor, QWidget *parent);

} // namespace ulmeno
