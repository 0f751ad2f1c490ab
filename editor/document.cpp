#include "document.h"

#include "textfile.h"

#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

const char *const cp1250 = "windows-1250";

bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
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
    return document;
}

QByteArray encodeDocument(QStringView text, TextEncoding encoding, TextEncoding *used)
{
    const auto encode = [text](QStringEncoder &encoder) {
        QByteArray bytes(encoder.requiredSpace(text.size()) + 2, Qt::Uninitialized);
        char *end = encoder.appendToBuffer(bytes.data(), text);
        *end++ = '\r';
        *end++ = '\n';
        bytes.truncate(end - bytes.constData());
        return bytes;
    };
    QByteArray bytes;
    if (encoding == TextEncoding::Cp1250) {
        QStringEncoder encoder(cp1250, QStringEncoder::Flag::Stateless);
        bytes = encode(encoder);
        if (encoder.hasError())
            encoding = TextEncoding::Utf8;
    }
    if (encoding == TextEncoding::Utf8) {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        bytes = encode(encoder);
    }
    if (used)
        *used = encoding;
    return bytes;
}

Document readDocument(const QString &fileName)
{
    return decodeDocument(readFileBytes(fileName));
}

TextEncoding writeDocument(const QString &fileName, QStringView text, TextEncoding encoding)
{
    TextEncoding used;
    writeFileBytes(fileName, encodeDocument(text, encoding, &used));
    return used;
}

} // namespace ulmeno
