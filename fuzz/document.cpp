// SPDX-License-Identifier: GPL-3.0-or-later
// The document file's reading on any bytes: no crash and no undefined
// behaviour; what was read, written again in the encoding it was read in,
// gives back the same bytes followed by CR LF. Writing a typed text is also
// checked against the converters themselves: the same bytes as ICU's code
// page 1250 (or UTF-8 where that cannot hold the text). Texts long enough to
// be written in several pieces are the text model's own tests'.
#include "document.h"
#include "savefile.h"

#include <QStringEncoder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace ulmeno;
using text::TextEncoding;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::abort();
    }
}

// What a save writes of the text, in the encoding it would rather use.
QByteArray saved(const text::TextBuffer &text, TextEncoding preferred, TextEncoding *used)
{
    const text::TextSnapshot snapshot = text.snapshot();
    *used = savedEncoding(snapshot, preferred);
    ByteArraySink sink;
    writeDocument(snapshot, *used, sink);
    return sink.bytes;
}

// The document's bytes made by the converters in one call.
QByteArray convertersBytes(QStringView text, TextEncoding *used)
{
    QStringEncoder cp1250("windows-1250", QStringEncoder::Flag::Stateless);
    QByteArray bytes = cp1250.encode(text);
    *used = TextEncoding::Cp1250;
    if (cp1250.hasError()) {
        QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        bytes = utf8.encode(text);
        *used = TextEncoding::Utf8;
    }
    return bytes + "\r\n";
}

void checkAgainstConverters(QStringView typed)
{
    TextEncoding expectedEncoding;
    const QByteArray expected = convertersBytes(typed, &expectedEncoding);
    text::TextBuffer text;
    text.replace(0, 0, typed);
    TextEncoding used;
    check(saved(text, TextEncoding::Cp1250, &used) == expected, "bytes differ from the converters'");
    check(used == expectedEncoding, "encoding differs from the converters'");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::unique_ptr<text::TextBuffer> read = textOf(bytes);

    TextEncoding used;
    check(saved(*read, read->encoding(), &used) == bytes + "\r\n", "read and written differ");
    check(used == read->encoding(), "written in another encoding than read");

    // Every character read from UTF-8 goes out as the converters write it.
    checkAgainstConverters(QString::fromUtf8(bytes));
    // Any UTF-16 units, lone surrogates too.
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, size_t(units.size()) * 2);
    checkAgainstConverters(units);

    return 0;
}
