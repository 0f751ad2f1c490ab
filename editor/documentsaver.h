// Saves the editor's text without leaving the user without feedback. The
// lines changed since the file was read or last saved are encoded where the
// box is, a budget at a time; everything else (encoding the long lines,
// writing, syncing, renaming) happens on a thread of its own while every
// window keeps painting, with a busy cursor and, after a moment, a window
// saying how far it is. User input waits meanwhile; a save cannot be stopped
// half way.
#pragma once

#include "document.h"

#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace ulmeno {

class EncodedText;

// Writes the text `encoded` follows to the file in the encoding (UTF-8 when
// code page 1250 cannot hold it), every typed line break in the style, and
// returns the encoding used. A failure raises a RuntimeError and leaves any
// earlier file as it was. Should the box go, or windowAlive() turn false,
// before the text is ready, nothing is written and that is raised as an error.
TextEncoding saveDocument(const QString &fileName, const QPointer<EncodedText> &encoded, TextEncoding encoding,
                          LineBreak style, QWidget *over, const std::function<bool()> &windowAlive);

namespace testing {
// Called after every step of making the text ready for a save, on the thread
// that paints; while one is set, each step encodes one piece of lines only.
void setSaveStepObserver(std::function<void()> observer);
} // namespace testing

} // namespace ulmeno
