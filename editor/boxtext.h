// Moves a document's text into and out of the editor's box without losing
// its line breaks. The box knows only lines: CR LF, LF, a lone CR (and the
// paragraph and frame marks) each end one. So each line remembers, in its
// block's user state, a break read from the file that differs from the
// document's style; every other line, and every line typed, ends in the
// style. A line split or joined by typing may take its neighbour's break.
#pragma once

#include "document.h"

#include <vector>

class QPlainTextEdit;
class QTextDocument;

namespace ulmeno {

// A line whose break is not the document's style.
struct KeptBreak
{
    int line = 0;
    LineBreak kind = LineBreak::CrLf;
};

// Every such line of the text, in order; no widget needed, any thread.
std::vector<KeptBreak> keptBreaks(QStringView text, LineBreak style);
// Gives the lines of a document filled with the text their kept breaks.
void applyKeptBreak(QTextDocument *document, const KeptBreak &kept);
// Tells boxText() whether any line of the document keeps a break of its own.
void markKeptBreaks(QTextDocument *document, bool kept);

// Puts the whole text into the box at once (see DocumentFill for a text
// too large for that).
void setBoxText(QPlainTextEdit *box, QStringView text, LineBreak style);
QString boxText(const QTextDocument *document, LineBreak style);

} // namespace ulmeno
