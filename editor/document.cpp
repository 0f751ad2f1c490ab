#include "document.h"

#include "errors.h"
#include "filereader.h"
#include "savefile.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

const char *const cp1250 = "windows-1250";

bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// Code page 1250 for writing: ICU's own mapping, read once by decoding every
// byte and turned around. A text of millions of characters goes through it
// several times faster than through the converter, with the same bytes.
class Cp1250Table
{
public:
    static const Cp1250Table &instance()
    {
        static const Cp1250Table table;
        return table;
    }

    // One byte per UTF-16 unit into out; false as soon as a unit has none
    // (out is then partly written).
    bool encode(QStringView text, char *out) const
    {
        const char16_t *in = text.utf16();
        const qsizetype size = text.size();
        // Checked once per stretch, so that the loop itself does not branch.
        constexpr qsizetype Stretch = 4096;
        for (qsizetype from = 0; from < size; from += Stretch) {
            const qsizetype to = std::min(size, from + Stretch);
            bool missing = false;
            for (qsizetype i = from; i < to; ++i) {
                const char16_t unit = in[i];
                const uchar byte = m_byte[unit];
                missing |= (byte == 0) & (unit != 0);
                out[i] = char(byte);
            }
            if (missing)
                return false;
        }
        return true;
    }

private:
    Cp1250Table()
    {
        QStringDecoder decoder(cp1250, QStringDecoder::Flag::Stateless);
        std::array<int, 0x10000> bytesFor{};
        for (int byte = 1; byte < 256; ++byte) {
            const char c = char(byte);
            const QString decoded = decoder.decode(QByteArrayView(&c, 1));
            if (decoder.hasError() || decoded.size() != 1 || decoded.front() == QChar::ReplacementCharacter)
                continue;
            const char16_t unit = decoded.front().unicode();
            m_byte[unit] = uchar(byte);
            ++bytesFor[unit];
        }
        // A character two bytes stand for is left to the converter's fallback:
        // the table must never pick a byte the converter would not.
        for (int unit = 0; unit < 0x10000; ++unit) {
            if (bytesFor[unit] > 1)
                m_byte[unit] = 0;
        }
    }

    // The byte for each UTF-16 unit; 0 where there is none (U+0000 is 0 too).
    std::array<uchar, 0x10000> m_byte{};
};

// The text's bytes and the closing CR LF, made a piece at a time in one
// small buffer: a text of tens of megabytes is never encoded whole into
// fresh memory. Returns the encoding used.
TextEncoding encodeInPieces(QStringView text, TextEncoding encoding, ByteSink &sink)
{
    constexpr qsizetype Piece = qsizetype(1) << 16; // UTF-16 units
    const qsizetype longest = std::min(text.size(), Piece);
    if (encoding == TextEncoding::Cp1250) {
        QByteArray buffer(longest, Qt::Uninitialized);
        bool fits = true;
        for (qsizetype from = 0; fits && from < text.size(); from += Piece) {
            const QStringView piece = text.sliced(from, std::min(Piece, text.size() - from));
            fits = Cp1250Table::instance().encode(piece, buffer.data());
            if (fits)
                sink.write(QByteArrayView(buffer.constData(), piece.size()));
        }
        if (fits) {
            sink.write("\r\n");
            return encoding;
        }
        sink.restart();
        encoding = TextEncoding::Utf8;
    }
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray buffer(utf8.requiredSpace(longest), Qt::Uninitialized);
    for (qsizetype from = 0; from < text.size();) {
        qsizetype size = std::min(Piece, text.size() - from);
        // A surrogate pair is never cut in two.
        if (from + size < text.size() && text.at(from + size - 1).isHighSurrogate())
            --size;
        const char *end = utf8.appendToBuffer(buffer.data(), text.sliced(from, size));
        sink.write(QByteArrayView(buffer.constData(), end - buffer.constData()));
        from += size;
    }
    sink.write("\r\n");
    return encoding;
}

LineBreak firstLineBreak(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        LineBreak kind;
        if (lineBreakAt(text, i, &kind) && (kind == LineBreak::CrLf || kind == LineBreak::Lf || kind == LineBreak::Cr))
            return kind;
    }
    return LineBreak::CrLf;
}

} // namespace

QStringView lineBreakText(LineBreak lineBreak)
{
    switch (lineBreak) {
    case LineBreak::CrLf: return u"\r\n";
    case LineBreak::Lf: return u"\n";
    case LineBreak::Cr: return u"\r";
    case LineBreak::ParagraphSeparator: return u"\u2029";
    case LineBreak::FrameStart: return u"\uFDD0";
    case LineBreak::FrameEnd: return u"\uFDD1";
    }
    return u"\r\n";
}

qsizetype lineBreakAt(QStringView text, qsizetype at, LineBreak *kind)
{
    LineBreak found;
    qsizetype length = 1;
    switch (text.at(at).unicode()) {
    case u'\r':
        if (at + 1 < text.size() && text.at(at + 1) == u'\n') {
            found = LineBreak::CrLf;
            length = 2;
        } else {
            found = LineBreak::Cr;
        }
        break;
    case u'\n': found = LineBreak::Lf; break;
    case 0x2029: found = LineBreak::ParagraphSeparator; break;
    case 0xFDD0: found = LineBreak::FrameStart; break;
    case 0xFDD1: found = LineBreak::FrameEnd; break;
    default: return 0;
    }
    if (kind)
        *kind = found;
    return length;
}

Document decodeDocument(const QByteArray &bytes)
{
    Document document;
    if (!isAscii(bytes)) {
        // Stateless with the initial mark converted: every byte reaches the text.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError()) {
            document.text = std::move(text);
            document.encoding = TextEncoding::Utf8;
        }
    }
    if (document.encoding == TextEncoding::Cp1250) {
        QStringDecoder decoder(cp1250, QStringDecoder::Flag::Stateless);
        document.text = decoder.decode(bytes);
    }
    document.lineBreak = firstLineBreak(document.text);
    document.bytes = bytes;
    return document;
}

QByteArray encodeDocument(QStringView text, TextEncoding encoding, TextEncoding *used)
{
    ByteArraySink sink;
    sink.bytes.reserve(text.size() + 2);
    encoding = encodeInPieces(text, encoding, sink);
    if (used)
        *used = encoding;
    return std::move(sink.bytes);
}

TextEncoding encodeDocument(QStringView text, TextEncoding encoding, ByteSink &sink)
{
    return encodeInPieces(text, encoding, sink);
}

bool appendEncoded(QByteArray &out, QStringView text, TextEncoding encoding)
{
    const qsizetype at = out.size();
    if (encoding == TextEncoding::Cp1250) {
        out.resize(at + text.size());
        return Cp1250Table::instance().encode(text, out.data() + at);
    }
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    out.resize(at + utf8.requiredSpace(text.size()));
    const char *end = utf8.appendToBuffer(out.data() + at, text);
    out.resize(end - out.constData());
    return true;
}

Document readDocument(const QString &fileName, ReadProgress *progress)
{
    QByteArray bytes = readRegularFile(fileName, progress);
    try {
        return decodeDocument(bytes);
    } catch (const std::bad_alloc &) {
        bytes.clear();
        throw outOfMemoryFor(fileName);
    }
}

} // namespace ulmeno
