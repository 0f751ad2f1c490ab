#include "boxtext.h"

#include "documentfill.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ulmeno {

namespace {
// A block's user state before anything is stored in it.
constexpr int TypedHere = -1;
// Set on the box's document when some line keeps a break of its own; only
// then must the lines be walked when the text is taken out.
const char *const keptBreaksProperty = "ulmenoKeptBreaks";
} // namespace

std::vector<KeptBreak> keptBreaks(QStringView text, LineBreak style)
{
    std::vector<KeptBreak> kept;
    int line = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        LineBreak kind;
        const qsizetype length = lineBreakAt(text, i, &kind);
        if (!length)
            continue;
        if (kind != style)
            kept.push_back({line, kind});
        ++line;
        i += length - 1;
    }
    return kept;
}

void applyKeptBreak(QTextDocument *document, const KeptBreak &kept)
{
    document->findBlockByNumber(kept.line).setUserState(int(kept.kind));
}

void markKeptBreaks(QTextDocument *document, bool kept)
{
    document->setProperty(keptBreaksProperty, kept);
}

void setBoxText(QPlainTextEdit *box, QStringView text, LineBreak style)
{
    PreparedDocument prepared;
    prepared.document.text = text.toString();
    prepared.document.lineBreak = style;
    prepared.keptBreaks = keptBreaks(text, style);
    DocumentFill fill(box, std::move(prepared));
    fill.finish();
}

QString boxText(const QTextDocument *document, LineBreak style)
{
    // The raw text keeps every character (toPlainText() would turn no-break
    // spaces into spaces); blocks are separated by U+2029 in it.
    QString text = document->toRawText();
    const bool walkLines = document->property(keptBreaksProperty).toBool();
    const QStringView styleBreak = lineBreakText(style);
    if (!walkLines && styleBreak.size() == 1) {
        // Every line ends in one and the same character: put where it stands.
        if (styleBreak.front() != QChar::ParagraphSeparator)
            text.replace(QChar::ParagraphSeparator, styleBreak.front());
        return text;
    }

    // The breaks are widened in place, from the end backwards: the text grows
    // once, and a text of tens of megabytes is not copied into fresh memory.
    const qsizetype separators = text.count(QChar::ParagraphSeparator);
    std::vector<LineBreak> kinds;
    qsizetype growth = separators * (styleBreak.size() - 1);
    if (walkLines) {
        kinds.resize(size_t(separators), style);
        growth = 0;
        QTextBlock block = document->begin();
        for (LineBreak &kind : kinds) {
            if (const int state = block.userState(); state != TypedHere)
                kind = LineBreak(state);
            growth += lineBreakText(kind).size() - 1;
            block = block.next();
        }
    }
    qsizetype read = text.size();
    qsizetype write = read + growth;
    text.reserve(write);
    text.resize(write);
    QChar *data = text.data();
    for (qsizetype line = separators; line > 0; --line) {
        const qsizetype separator = QStringView(data, read).lastIndexOf(QChar::ParagraphSeparator);
        const qsizetype length = read - separator - 1;
        write -= length;
        std::memmove(data + write, data + separator + 1, size_t(length) * sizeof(QChar));
        const QStringView lineBreak = walkLines ? lineBreakText(kinds[size_t(line - 1)]) : styleBreak;
        write -= lineBreak.size();
        std::copy(lineBreak.begin(), lineBreak.end(), data + write);
        read = separator;
    }
    return text;
}

} // namespace ulmeno
