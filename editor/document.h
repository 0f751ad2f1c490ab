// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's document file: the text exactly as the box holds it, in code
// page 1250 or UTF-8, followed by one CR LF that saving appends. No header,
// no encoding mark.
//
// A file is read whole and kept as its bytes (text/textbuffer.h): a file
// that is valid UTF-8 with some non-ASCII content is UTF-8 (a leading byte
// order mark is kept as a character), any other is code page 1250, which
// gives every one of the 256 bytes a character of its own, so nothing read
// is ever lost. Saving writes the bytes of what is unchanged as they were
// read, whatever their line breaks, in the file's own encoding; a text with
// a character code page 1250 cannot hold is written as UTF-8 instead.
#pragma once

#include "textbuffer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

namespace ulmeno {

class ByteSink;
struct ReadProgress;

// The text of a file's bytes, its lines counted.
std::unique_ptr<text::TextBuffer> textOf(QByteArray bytes);
// The whole of a regular file through the one reader (readRegularFile()),
// its lines counted; a file that cannot be read raises a RuntimeError naming
// it and the reason.
std::unique_ptr<text::TextBuffer> readText(const QString &fileName);

// The encoding a save of the text writes in when it would rather write in
// `preferred`: code page 1250 only when it holds every character.
text::TextEncoding savedEncoding(const text::TextSnapshot &text, text::TextEncoding preferred);
// The document file of the text: its bytes in the encoding, then CR LF.
// `written` (when given) counts the bytes as they go out.
void writeDocument(const text::TextSnapshot &text, text::TextEncoding encoding, ByteSink &sink,
                   std::atomic<qint64> *written = nullptr);
// Its size in bytes.
qint64 documentSize(const text::TextSnapshot &text, text::TextEncoding encoding);

} // namespace ulmeno
