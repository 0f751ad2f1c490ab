// Moves a document's text into and out of the editor's box without losing
// its line breaks. The box knows only lines: CR LF, LF, a lone CR (and the
// paragraph and frame marks) each end one. So each line remembers, in its
// block's user state, a break read from the file that differs from the
// document's style; every other line, and every line typed, ends in the
// style. A line split or joined by typing may take its neighbour's break.
#pragma once

#include "document.h"

class QPlainTextEdit;
class QTextDocument;

namespace ulmeno {

void setBoxText(QPlainTextEdit *box, QStringView text, LineBreak style);
QString boxText(const QTextDocument *document, LineBreak style);

} // namespace ulmeno
