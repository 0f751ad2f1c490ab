// The document file's reading on any bytes: no crash and no undefined
// behaviour; what was read, written again in the encoding it was read in,
// gives back the same bytes followed by CR LF. Writing is also checked
// against the converters themselves: the same bytes as ICU's code page 1250
// (or UTF-8 where that cannot hold the text), also for a text long enough
// to be written in more than one piece.
#include "document.h"

#include <QStringEncoder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::abort();
    }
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

void checkAgainstConverters(QStringView text)
{
    TextEncoding expectedEncoding;
    const QByteArray expected = convertersBytes(text, &expectedEncoding);
    TextEncoding used;
    check(encodeDocument(text, TextEncoding::Cp1250, &used) == expected, "bytes differ from the converters'");
    check(used == expectedEncoding, "encoding differs from the converters'");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Document document = decodeDocument(bytes);

    TextEncoding used;
    check(encodeDocument(document.text, document.encoding, &used) == bytes + "\r\n", "read and written differ");
    check(used == document.encoding, "written in another encoding than read");

    // Every byte read as a character of its own in code page 1250 goes back
    // to that byte; any character read from UTF-8 goes out as the converters
    // write it.
    checkAgainstConverters(document.text);
    checkAgainstConverters(QString::fromUtf8(bytes));
    // Any UTF-16 units, lone surrogates too.
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, size_t(units.size()) * 2);
    checkAgainstConverters(units);

    // Rarely (it costs a hundred short inputs), the text behind a run of
    // ASCII that ends just short of where writing cuts a long text into
    // pieces, so that one of its first units (a surrogate pair, a character
    // beyond code page 1250) meets the cut.
    if (size > 2 && data[0] == 0) {
        constexpr qsizetype Piece = qsizetype(1) << 16; // as in document.cpp
        const QString run(Piece - 1 - data[1] % 4, u'a');
        checkAgainstConverters(run + QString::fromUtf8(bytes.sliced(2)));
        checkAgainstConverters(run + units.sliced(1));
    }
    return 0;
}
