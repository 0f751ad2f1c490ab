// SPDX-License-Identifier: GPL-3.0-or-later
#include "document.h"

#include "encoding.h"
#include "filereader.h"
#include "savefile.h"

namespace ulmeno {

namespace {

// Appended after every saved text; documentSize adds its size too, so the reported size matches
// what writeDocument sends.
const QByteArray documentEnd = "\r\n";

} // namespace

std::unique_ptr<text::TextBuffer> textOf(QByteArray bytes)
{
    // The encoding is detected and the line index built before the buffer is made from the source.
    auto source = std::make_shared<text::TextSource>(std::move(bytes), text::TextSource::Detect::Encoding);
    source->buildIndex();
    return std::make_unique<text::TextBuffer>(std::move(source));
}

std::unique_ptr<text::TextBuffer> readText(const QString &fileName)
{
    return textOf(readRegularFile(fileName));
}

text::TextEncoding savedEncoding(const text::TextSnapshot &text, text::TextEncoding preferred)
{
    // Code page 1250 is kept only when every character fits; any other preferred encoding is
    // returned unchanged.
    if (preferred == text::TextEncoding::Cp1250 && !text.fitsCp1250())
        return text::TextEncoding::Utf8;
    return preferred;
}

void writeDocument(const text::TextSnapshot &text, text::TextEncoding encoding, ByteSink &sink,
                   std::atomic<qint64> *written)
{
    // Each encoded piece goes to the sink as soon as it is made, and relaxed adds are enough since
    // the counter orders no other memory.
    text.write(encoding, [&](QByteArrayView bytes) {
        sink.write(bytes);
        if (written)
            written->fetch_add(bytes.size(), std::memory_order_relaxed);
    });
    sink.write(documentEnd);
    if (written)
        written->fetch_add(documentEnd.size(), std::memory_order_relaxed);
}

qint64 documentSize(const text::TextSnapshot &text, text::TextEncoding encoding)
{
    return text.encodedSize(encoding) + documentEnd.size();
}

} // namespace ulmeno
