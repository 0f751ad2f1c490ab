// SPDX-License-Identifier: GPL-3.0-or-later
#include "textboxaccessible.h"

#include "textbox.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// Words and sentences are looked for this far around an offset.
constexpr qint64 Window = 1024;
// The value a reader may ask for as a whole is cut to this many characters.
constexpr qint64 MostValue = qint64(1) << 16;

// Readers take int offsets, so a negative value becomes 0 and an offset past INT_MAX, as in a text
// of more reader characters than an int holds, is cut to INT_MAX.
int toInt(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, INT_MAX));
}

// Every line break an LF, as Qt's own boxes give their text to readers.
QString plainBreaks(QString text)
{
    // A text without any CR is given back as it came.
    if (!text.contains(u'\r'))
        return text;
    // CR LF pairs go first so that each pair turns into one LF and not two: "a\r\nb\rc" becomes
    // "a\nb\nc". Every break then stays one character, as the reader offsets count it.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

TextBoxAccessible::TextBoxAccessible(TextBox *box)
    : QAccessibleWidget(box, QAccessible::EditableText)
{
}

TextBox *TextBoxAccessible::box() const
{
    // The widget is the TextBox handed to the constructor, so the static cast holds.
    return static_cast<TextBox *>(widget());
}

void *TextBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Readers reach the text and its editing through these two interfaces; every other kind is
    // left to the widget's own.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextBoxAccessible::state() const
{
    // The widget's own state, with flags telling readers the text can be edited, spans lines and
    // can be selected.
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString TextBoxAccessible::text(QAccessible::Text kind) const
{
    // The value stops after MostValue reader characters, so a reader asking for the whole of a
    // huge text gets its first 65536 only.
    if (kind == QAccessible::Value)
        return readerText(0, std::min(MostValue, box()->m_readers->length(box()->buffer(), box()->textStart())));
    return QAccessibleWidget::text(kind);
}

qint64 TextBoxAccessible::toReader(qint64 position) const
{
    // Both conversions go through the box's ReaderOffsets counted from textStart, so a byte order
    // mark takes no reader offset.
    return box()->m_readers->toReader(box()->buffer(), position, box()->textStart());
}

qint64 TextBoxAccessible::toPosition(qint64 offset) const
{
    return box()->m_readers->toPosition(box()->buffer(), offset, box()->textStart());
}

// from and to are reader offsets turned into buffer positions, so a CR LF inside the stretch is
// read as two characters and given back as one LF.
QString TextBoxAccessible::readerText(qint64 from, qint64 to) const
{
    const qint64 start = toPosition(from);
    return plainBreaks(box()->buffer().text(start, toPosition(to) - start));
}

void TextBoxAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    // Only selection 0 exists, and only while cursor and anchor differ; otherwise both offsets
    // stay 0.
    if (selectionIndex != 0 || !box()->hasSelection())
        return;
    *startOffset = toInt(toReader(std::min(box()->cursorPosition(), box()->anchorPosition())));
    *endOffset = toInt(toReader(std::max(box()->cursorPosition(), box()->anchorPosition())));
}

int TextBoxAccessible::selectionCount() const
{
    return box()->hasSelection() ? 1 : 0;
}

void TextBoxAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TextBoxAccessible::removeSelection(int selectionIndex)
{
    // Moving the caret to where it already stands, without KeepAnchor, brings the anchor to it:
    // the selection goes, the caret stays.
    if (selectionIndex == 0)
        box()->setCursorPosition(box()->cursorPosition());
}

void TextBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // The start offset becomes the anchor and the end the caret, so the view follows the end; an
    // end before the start selects backwards.
    box()->setSelection(toPosition(startOffset), toPosition(endOffset));
}

int TextBoxAccessible::cursorPosition() const
{
    return toInt(toReader(box()->cursorPosition()));
}

void TextBoxAccessible::setCursorPosition(int position)
{
    box()->setCursorPosition(toPosition(position));
}

QString TextBoxAccessible::text(int startOffset, int endOffset) const
{
    // Offsets are kept within the text; any negative end means the text's end, and an end before
    // the start gives nothing. With 10 characters, (4, -1) reads [4, 10) and (7, 3) reads an empty
    // text.
    const qint64 length = characterCount();
    const qint64 from = std::clamp<qint64>(startOffset, 0, length);
    const qint64 to = endOffset < 0 ? length : std::clamp<qint64>(endOffset, from, length);
    return readerText(from, to);
}

int TextBoxAccessible::characterCount() const
{
    return toInt(box()->m_readers->length(box()->buffer(), box()->textStart()));
}

void TextBoxAccessible::boundsAt(qint64 position, QAccessible::TextBoundaryType boundaryType, qint64 *start,
                                 qint64 *end) const
{
    const TextBuffer &buffer = box()->buffer();
    const qint64 first = box()->textStart();
    const qint64 length = buffer.length();
    // A position outside the text is brought to its start, past a byte order mark, or to its end.
    position = std::clamp<qint64>(position, first, std::max(first, length));
    const qint64 line = buffer.lineAt(position);
    const qint64 lineStart = std::max(buffer.lineStart(line), first);
    // lineEnd is where the line's characters stop before its break; lineNext, past the break,
    // equals lineEnd on the last line.
    const qint64 lineEnd = buffer.lineStart(line) + buffer.lineLength(line);
    // A line with its break: the next line starts where it ends.
    const qint64 lineNext = line + 1 < buffer.lineCount() ? buffer.lineStart(line + 1) : lineEnd;
    switch (boundaryType) {
    // A character is one position, two for a surrogate pair, and at a line's end the whole break:
    // for a line "ab\r\n" from 0, position 2 gives [2, 4).
    case QAccessible::CharBoundary:
        *start = position;
        *end = position < lineEnd ? std::min(lineEnd, position + 1) : lineNext;
        if (*end == position + 1 && buffer.insidePair(*end))
            ++*end;
        return;
    // A line is given as at most MostValue characters, starting up to half of that before the
    // position and ending no later than past its break; an end that would split a surrogate pair
    // is drawn back one.
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        // Of a line of millions of characters, a stretch around the place.
        *start = std::max(lineStart, position - MostValue / 2);
        *end = std::min(lineNext, *start + MostValue);
        if (*end < lineNext && buffer.insidePair(*end))
            --*end;
        return;
    // The whole text from past the byte order mark, with no bound here; textAtOffset cuts it.
    case QAccessible::NoBoundary:
        *start = first;
        *end = length;
        return;
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        // Words and sentences are looked for within Window characters each side, inside the line
        // without its break, so a line of millions of characters costs at most 2048 read; a longer
        // sentence is cut at the window's edges.
        const qint64 from = std::max(lineStart, position - Window);
        const qint64 to = std::min(lineEnd, position + Window);
        const QString window = buffer.text(from, to - from);
        QTextBoundaryFinder finder(boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                              : QTextBoundaryFinder::Sentence,
                                   window);
        // The boundaries around the position: [before, after).
        qsizetype at = position - from;
        finder.setPosition(at);
        // before is the position itself when a boundary stands there, else the previous boundary;
        // at the window's end nothing follows, so after stays at the end.
        qsizetype before = finder.isAtBoundary() && at < window.size() ? at : finder.toPreviousBoundary();
        finder.setPosition(at);
        qsizetype after = at < window.size() ? finder.toNextBoundary() : window.size();
        // The finder answers -1 when there is no boundary that way; the window's edges are used
        // then.
        if (before < 0)
            before = 0;
        if (after < 0)
            after = window.size();
        if (boundaryType == QAccessible::WordBoundary) {
            // A word goes with the blanks after it, as screen readers count
            // words from their starts: blanks belong to the word before them.
            const auto blank = [&](qsizetype a, qsizetype b) {
                return a < b && QStringView(window).sliced(a, b - a).trimmed().isEmpty();
            };
            // Were the finder's boundaries in "foo  bar" at 0, 3, 5 and 8, a position in the
            // blanks first gets [3, 5), widened back to [0, 5); a position in "foo" gets [0, 3),
            // widened forward to [0, 5) by the loop below.
            if (blank(before, after) && before > 0) {
                finder.setPosition(before);
                const qsizetype word = finder.toPreviousBoundary();
                before = word < 0 ? 0 : word;
            }
            finder.setPosition(after);
            // Each following piece made only of blanks is taken in; the loop stops at the first
            // piece with other characters, or when no boundary is left, as -1 is not past after.
            for (qsizetype next = finder.toNextBoundary(); next > after && blank(after, next);
                 next = finder.toNextBoundary())
                after = next;
        }
        *start = from + before;
        *end = from + after;
        // A unit reaching the line's end takes the break with it, so a line's last word or
        // sentence ends where the next line begins.
        if (*end == lineEnd)
            *end = lineNext;
        return;
    }
    }
    *start = *end = position;
}

// start and end are buffer positions; the offsets given back are the reader's, and the text has LF
// breaks.
QString TextBoxAccessible::stretch(qint64 start, qint64 end, int *startOffset, int *endOffset) const
{
    *startOffset = toInt(toReader(start));
    *endOffset = toInt(toReader(end));
    return plainBreaks(box()->buffer().text(start, end - start));
}

QString TextBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                        int *endOffset) const
{
    qint64 start = 0;
    qint64 end = 0;
    boundsAt(toPosition(offset), boundaryType, &start, &end);
    // Only NoBoundary is cut, to the first MostValue reader characters of the text.
    if (boundaryType == QAccessible::NoBoundary)
        end = toPosition(std::min<qint64>(toReader(end), MostValue));
    return stretch(start, end, startOffset, endOffset);
}

QString TextBoxAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    qint64 start = 0;
    qint64 end = 0;
    boundsAt(toPosition(offset), boundaryType, &start, &end);
    // Nothing comes before a unit starting at the text's start, and the whole text has no
    // neighbour; readers are told so with offsets of -1.
    if (start <= box()->textStart() || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    // The character just before the unit starts one back, or two when the unit follows a surrogate
    // pair; the unit around it is the one before.
    const qint64 before = box()->buffer().insidePair(start - 1) ? start - 2 : start - 1;
    boundsAt(before, boundaryType, &start, &end);
    return stretch(start, end, startOffset, endOffset);
}

QString TextBoxAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const
{
    qint64 start = 0;
    qint64 end = 0;
    boundsAt(toPosition(offset), boundaryType, &start, &end);
    // Nothing follows a unit ending at the text's end; otherwise the unit beginning where this one
    // ends is the next.
    if (end >= box()->buffer().length() || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    boundsAt(end, boundaryType, &start, &end);
    return stretch(start, end, startOffset, endOffset);
}

QRect TextBoxAccessible::characterRect(int offset) const
{
    TextBox *textBox = box();
    const qint64 position = toPosition(offset);
    const QPoint at = textBox->pointOf(position);
    const QPoint next = textBox->pointOf(toPosition(qint64(offset) + 1));
    // The width is the distance to the next character when it is on the same row and to the right;
    // otherwise, as at a line's end or where the next stands to the left, it is one pixel.
    const int width = next.y() == at.y() && next.x() > at.x() ? next.x() - at.x() : 1;
    const QRect local(at, QSize(width, textBox->lineHeight()));
    // Readers expect screen coordinates, so the viewport rectangle is mapped to global ones.
    return QRect(textBox->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int TextBoxAccessible::offsetAtPoint(const QPoint &point) const
{
    TextBox *textBox = box();
    const QPoint local = textBox->viewport()->mapFromGlobal(point);
    // A point outside the viewport, as on the scroll bars, falls on no character.
    if (!textBox->viewport()->rect().contains(local))
        return -1;
    return toInt(toReader(textBox->positionAt(local)));
}

void TextBoxAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The end is shown first and the start last, so that a stretch too long for the screen leaves
    // its start in view.
    box()->showPosition(toPosition(endIndex));
    box()->showPosition(toPosition(startIndex));
}

QString TextBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // What Qt's own boxes tell of their text, for one font and one
    // paragraph style: the stretch is a line's characters, or its break.
    const qint64 count = characterCount();
    // Offset -2 asks for the caret's place; -1 and the text's length ask for the last character.
    // In an empty text that gives -1 again, answered with offsets of -1.
    if (offset == -2)
        offset = cursorPosition();
    if (offset == -1 || offset == count)
        offset = int(count - 1);
    if (offset < 0 || offset > count) {
        *startOffset = *endOffset = -1;
        return {};
    }
    const TextBuffer &buffer = box()->buffer();
    const qint64 position = toPosition(offset);
    const qint64 line = buffer.lineAt(position);
    const qint64 lineEnd = buffer.lineStart(line) + buffer.lineLength(line);
    // A position on a line's break gets a stretch of that break's one reader character; any other
    // gets its line's characters, from past a byte order mark to before the break.
    if (position >= lineEnd) {
        *startOffset = offset;
        *endOffset = offset + 1;
    } else {
        *startOffset = toInt(toReader(std::max(buffer.lineStart(line), box()->textStart())));
        *endOffset = toInt(toReader(lineEnd));
    }
    const QFont font = box()->font();
    QString family = font.families().value(0);
    QString attributes;
    if (!family.isEmpty()) {
        // The backslash is escaped first, so the backslashes added before the other characters are
        // not escaped again: "A:B" becomes "A\:B".
        for (const QChar special : {u'\\', u':', u',', u'=', u';', u'"'})
            family.replace(special, QString(u'\\') + special);
        attributes += u"font-family:\"%1\";"_s.arg(family);
    }
    // A font sized in pixels has a point size of -1 and gets no size here.
    if (const int size = font.pointSize(); size > 0)
        attributes += u"font-size:%1pt;"_s.arg(size);
    // Any weight above normal, even a medium one, is told as bold.
    attributes += font.weight() > QFont::Normal ? u"font-weight:bold;"_s : u"font-weight:normal;"_s;
    attributes += font.style() == QFont::StyleItalic    ? u"font-style:italic;"_s
                  : font.style() == QFont::StyleOblique ? u"font-style:oblique;"_s
                                                        : u"font-style:normal;"_s;
    if (font.underline())
        attributes += u"text-underline-style:solid;text-underline-type:single;"_s;
    // The line's direction is the one the box lays it out in: that of its first letter with a
    // direction.
    if (box()->lineDirection(line) == Qt::RightToLeft)
        attributes += u"writing-mode:rl;"_s;
    attributes += u"text-position:baseline;text-align:left;"_s;
    return attributes;
}

void TextBoxAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, {});
}

void TextBoxAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void TextBoxAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    TextBox *textBox = box();
    // An end of -1 is the text's end, as for reading.
    const qint64 end = endOffset < 0 ? characterCount() : std::max(startOffset, endOffset);
    // The range is selected and the text put over it as a user's insert would be, so undo takes it
    // back and the view, caret and readers follow.
    textBox->setSelection(toPosition(startOffset), toPosition(end));
    textBox->insertText(text);
}

// Reader offsets -------------------------------------------------------------

void ReaderOffsets::count(const TextBuffer &buffer, qint64 from, qint64 to, std::vector<Block> &into) const
{
    // One Block is made for every Every lines of [from, to), the last shorter when to falls
    // between.
    const qint64 lines = buffer.lineCount();
    for (qint64 at = from; at < to; at += Every) {
        const qint64 end = std::min(to, at + Every);
        Block block{end - at, 0};
        const qint64 first = buffer.lineStart(at);
        const qint64 last = end < lines ? buffer.lineStart(end) : buffer.length();
        // When the block averages at most 256 characters a line its text is read whole; longer
        // lines are only measured, a break two characters long being a CR LF. The text's last line
        // has no break and never counts.
        if (last - first <= 256 * block.lines) {
            // Short lines: their text read in one pass.
            buffer.read(first, last, [&](QStringView piece) {
                block.crLfs += piece.count(u"\r\n");
                return true;
            });
        } else {
            // Long ones: only their ends looked at.
            for (qint64 line = at; line < end; ++line)
                block.crLfs += line + 1 < lines
                                   && buffer.lineStart(line + 1) - buffer.lineStart(line) - buffer.lineLength(line) == 2;
        }
        into.push_back(block);
    }
}

void ReaderOffsets::changed(const TextBuffer &buffer, qint64 first, qint64 last, qint64 added)
{
    // The line before may have had its break changed too (a CR that met an LF).
    const qint64 from = std::max<qint64>(0, first - 1);
    // Lines past those counted have no block yet; they are counted when asked for.
    if (from >= m_covered)
        return;
    // The blocks that held the lines changed, [i, j], held old lines [start, end).
    std::size_t i = 0;
    qint64 start = 0;
    // i is the block holding line from and start its first line: with blocks of 100 and 100 lines
    // and from 149, i is 1 and start 100.
    while (start + m_blocks[i].lines <= from)
        start += m_blocks[i++].lines;
    // The last changed line in the numbering before the edit; added is how many lines the edit
    // added, negative when it removed some.
    const qint64 oldLast = last - added;
    if (oldLast >= m_covered) {
        // The edit went on past the lines counted: they are counted again when asked for.
        m_blocks.resize(i);
        m_covered = start;
        return;
    }
    std::size_t j = i;
    qint64 end = start + m_blocks[i].lines;
    while (end <= oldLast)
        end += m_blocks[++j].lines;
    std::vector<Block> again;
    count(buffer, start, end + added, again);
    m_blocks.erase(m_blocks.begin() + qsizetype(i), m_blocks.begin() + qsizetype(j) + 1);
    m_blocks.insert(m_blocks.begin() + qsizetype(i), again.begin(), again.end());
    m_covered += added;
}

qint64 ReaderOffsets::crLfsBefore(const TextBuffer &buffer, qint64 line)
{
    const qint64 lines = buffer.lineCount();
    line = std::clamp<qint64>(line, 0, lines);
    // Past the lines counted, more are counted from m_covered: enough to reach the line, in whole
    // Every steps, at least one, never past the last line; m_covered is then summed from the
    // blocks again.
    if (m_covered < line) {
        count(buffer, m_covered, std::min(lines, m_covered + std::max(Every, (line - m_covered + Every - 1) / Every * Every)),
              m_blocks);
        m_covered = 0;
        for (const Block &block : m_blocks)
            m_covered += block.lines;
    }
    qint64 crLfs = 0;
    qint64 at = 0;
    std::size_t block = 0;
    // Whole blocks before the line add their counts; inside the block holding the line, counting
    // goes line by line.
    while (block < m_blocks.size() && at + m_blocks[block].lines <= line) {
        at += m_blocks[block].lines;
        crLfs += m_blocks[block++].crLfs;
    }
    // Within the block, line by line.
    for (; at < line; ++at)
        crLfs += at + 1 < lines && buffer.lineStart(at + 1) - buffer.lineStart(at) - buffer.lineLength(at) == 2 ? 1 : 0;
    return crLfs;
}

qint64 ReaderOffsets::toReader(const TextBuffer &buffer, qint64 position, qint64 start)
{
    position = std::clamp<qint64>(position, start, std::max(start, buffer.length()));
    const qint64 line = buffer.lineAt(position);
    // Inside a CR LF: at the break.
    position = std::min(position, buffer.lineStart(line) + buffer.lineLength(line) + 1);
    // In "ab\r\ncd", position 3, inside the CR LF, gives 3 − 0 − 0 = 3, and position 4, the next
    // line's start, gives 4 − 0 − 1 = 3: the break is one reader character. With a byte order mark
    // start is 1, and position 1 gives 0.
    return position - start - crLfsBefore(buffer, line);
}

qint64 ReaderOffsets::toPosition(const TextBuffer &buffer, qint64 offset, qint64 start)
{
    // Offsets of 0 and below are the text's start, past any byte order mark.
    if (offset <= 0)
        return start;
    const qint64 lines = buffer.lineCount();
    // The block that holds the offset, then the line.
    crLfsBefore(buffer, 0);
    qint64 low = 0;
    qint64 crLfs = 0;
    // Blocks are walked, more being counted when the walk passes the last one, until the next
    // block's first line starts past the offset in reader terms; low is then the holding block's
    // first line, crLfs the CR LFs before it.
    for (std::size_t block = 0;; ++block) {
        if (block == m_blocks.size()) {
            if (m_covered >= lines)
                break;
            crLfsBefore(buffer, m_covered + 1);
        }
        const qint64 next = low + m_blocks[block].lines;
        if (next >= lines || std::max<qint64>(0, buffer.lineStart(next) - start - crLfs - m_blocks[block].crLfs) > offset)
            break;
        low = next;
        crLfs += m_blocks[block].crLfs;
    }
    // Line by line from the block's first, the CR LFs before each counted on the way.
    qint64 line = low;
    for (; line + 1 < lines; ++line) {
        const qint64 here = buffer.lineStart(line + 1) - buffer.lineStart(line) - buffer.lineLength(line) == 2 ? 1 : 0;
        if (std::max<qint64>(0, buffer.lineStart(line + 1) - start - crLfs - here) > offset)
            break;
        crLfs += here;
    }
    const qint64 lineStart = std::max(buffer.lineStart(line), start);
    const qint64 lineEnd = buffer.lineStart(line) + buffer.lineLength(line);
    // The max with 0 makes a byte order mark's line start count as reader offset 0.
    const qint64 inLine = offset - std::max<qint64>(0, buffer.lineStart(line) - start - crLfs);
    if (lineStart + inLine <= lineEnd)
        return lineStart + inLine;
    // Past the last line's end: the text's end.
    return line + 1 < lines ? buffer.lineStart(line + 1) : lineEnd;
}

qint64 ReaderOffsets::length(const TextBuffer &buffer, qint64 start)
{
    // The reader length is the text's positions less one for each CR LF and one for a byte order
    // mark.
    return toReader(buffer, buffer.length(), start);
}

} // namespace ulmeno
