// The editor's document file: the text exactly as the box holds it, in code
// page 1250 (or UTF-8, see below), followed by one CR LF that saving appends.
// No header, no encoding mark. Widget-free; the editor and its open dialog
// both use it.
//
// Reading takes every byte of a file. A file that is valid UTF-8 with some
// non-ASCII content is read as UTF-8 (a leading byte order mark is kept as a
// character), any other as code page 1250, which gives every one of the 256
// bytes a character of its own, so nothing read is ever lost. Writing uses the
// encoding the document was read in; a text with a character that code page
// 1250 cannot hold is written as UTF-8 instead. Decoding and encoding go
// through QStringDecoder/QStringEncoder (ICU); code page 1250 is written
// through ICU's own mapping, read from its decoder once and turned around.
#pragma once

#include <QByteArray>
#include <QString>

namespace ulmeno {

class ByteSink;
struct ReadProgress;

enum class TextEncoding { Cp1250, Utf8 };

// How a line ends. Only the first three occur in ordinary files; the others
// are characters the box also takes as the end of a line.
enum class LineBreak { CrLf, Lf, Cr, ParagraphSeparator, FrameStart, FrameEnd };

struct Document
{
    // The characters as stored, every line break as it is in the file.
    QString text;
    TextEncoding encoding = TextEncoding::Cp1250;
    // The file's style, the break new lines get: that of the first CR LF,
    // LF or lone CR in the file, CR LF when there is none.
    LineBreak lineBreak = LineBreak::CrLf;
    // The bytes the text was read from (shared, not copied); empty for a
    // text made here.
    QByteArray bytes;
};

// The characters a break is written as.
QStringView lineBreakText(LineBreak lineBreak);
// Length of the line break starting at text[at] (0 when there is none).
qsizetype lineBreakAt(QStringView text, qsizetype at, LineBreak *kind = nullptr);

Document decodeDocument(const QByteArray &bytes);
// The text in the given encoding (UTF-8 when code page 1250 cannot hold it)
// followed by CR LF; the encoding really used is stored in *used.
QByteArray encodeDocument(QStringView text, TextEncoding encoding, TextEncoding *used = nullptr);
// The same bytes into a sink a piece at a time (a save's, say); returns the
// encoding used.
TextEncoding encodeDocument(QStringView text, TextEncoding encoding, ByteSink &sink);
// Appends the text's bytes in the encoding to out; false when code page 1250
// cannot hold one of its characters (out then holds part of them).
bool appendEncoded(QByteArray &out, QStringView text, TextEncoding encoding);

// Reads the whole of a regular file (readRegularFile()); a file that cannot
// be read raises a RuntimeError naming it and the reason.
Document readDocument(const QString &fileName, ReadProgress *progress = nullptr);

} // namespace ulmeno
