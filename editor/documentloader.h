// Reads a document for a window without leaving the user without feedback:
// a busy cursor at once, and a progress window when reading takes longer
// than a moment. The window stays painted meanwhile.
#pragma once

#include "document.h"

class QWidget;

namespace ulmeno {

// Reads the whole file as readDocument() does and raises what it raises.
Document loadDocument(const QString &fileName, QWidget *parent);

} // namespace ulmeno
