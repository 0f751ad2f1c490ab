#include "boxtext.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace ulmeno {

namespace {
// A block's user state before anything is stored in it.
constexpr int TypedHere = -1;
// Set on the box's document when some line keeps a break of its own; only
// then must the lines be walked when the text is taken out.
const char *const keptBreaks = "ulmenoKeptBreaks";
} // namespace

void setBoxText(QPlainTextEdit *box, QStringView text, LineBreak style)
{
    box->setPlainText(text.toString());
    QTextDocument *document = box->document();
    bool kept = false;
    int line = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        LineBreak kind;
        const qsizetype length = lineBreakAt(text, i, &kind);
        if (!length)
            continue;
        if (kind != style) {
            document->findBlockByNumber(line).setUserState(int(kind));
            kept = true;
        }
        ++line;
        i += length - 1;
    }
    document->setProperty(keptBreaks, kept);
}

QString boxText(const QTextDocument *document, LineBreak style)
{
    // The raw text keeps every character (toPlainText() would turn no-break
    // spaces into spaces); blocks are separated by U+2029 in it.
    const QString raw = document->toRawText();
    const bool walkLines = document->property(keptBreaks).toBool();
    QString text(raw.size() + qsizetype(document->blockCount()) * 2, Qt::Uninitialized);
    QChar *out = text.data();
    QTextBlock block = document->begin();
    for (const QChar c : raw) {
        if (c != QChar::ParagraphSeparator) {
            *out++ = c;
            continue;
        }
        LineBreak lineBreak = style;
        if (walkLines) {
            if (const int state = block.userState(); state != TypedHere)
                lineBreak = LineBreak(state);
            block = block.next();
        }
        for (const QChar b : lineBreakText(lineBreak))
            *out++ = b;
    }
    text.truncate(out - text.constData());
    return text;
}

} // namespace ulmeno
