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

int toInt(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, INT_MAX));
}

} // namespace

TextBoxAccessible::TextBoxAccessible(TextBox *box)
    : QAccessibleWidget(box, QAccessible::EditableText)
{
}

TextBox *TextBoxAccessible::box() const
{
    return static_cast<TextBox *>(widget());
}

void *TextBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString TextBoxAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value) {
        const TextBuffer &buffer = box()->buffer();
        return buffer.text(0, std::min(buffer.length(), MostValue));
    }
    return QAccessibleWidget::text(kind);
}

void TextBoxAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !box()->hasSelection())
        return;
    *startOffset = toInt(std::min(box()->cursorPosition(), box()->anchorPosition()));
    *endOffset = toInt(std::max(box()->cursorPosition(), box()->anchorPosition()));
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
    if (selectionIndex == 0)
        box()->setCursorPosition(box()->cursorPosition());
}

void TextBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    box()->setCursorPosition(startOffset);
    box()->setCursorPosition(endOffset, TextBox::Selection::KeepAnchor);
}

int TextBoxAccessible::cursorPosition() const
{
    return toInt(box()->cursorPosition());
}

void TextBoxAccessible::setCursorPosition(int position)
{
    box()->setCursorPosition(position);
}

QString TextBoxAccessible::text(int startOffset, int endOffset) const
{
    const qint64 length = box()->buffer().length();
    const qint64 from = std::clamp<qint64>(startOffset, 0, length);
    const qint64 to = endOffset < 0 ? length : std::clamp<qint64>(endOffset, from, length);
    return exactly(from, to);
}

QString TextBoxAccessible::exactly(qint64 from, qint64 to) const
{
    // Readers count units: one that asks for half of a CR LF gets that half.
    return box()->buffer().units(from, to - from);
}

int TextBoxAccessible::characterCount() const
{
    return toInt(box()->buffer().length());
}

void TextBoxAccessible::boundsAt(qint64 offset, QAccessible::TextBoundaryType boundaryType, qint64 *start,
                                 qint64 *end) const
{
    const TextBuffer &buffer = box()->buffer();
    const qint64 length = buffer.length();
    offset = std::clamp<qint64>(offset, 0, length);
    const qint64 line = buffer.lineAt(offset);
    const qint64 lineStart = buffer.lineStart(line);
    const qint64 lineEnd = lineStart + buffer.lineLength(line);
    // A line with its break: the next line starts where it ends.
    const qint64 lineNext = line + 1 < buffer.lineCount() ? buffer.lineStart(line + 1) : lineEnd;
    switch (boundaryType) {
    case QAccessible::CharBoundary:
        *start = offset;
        *end = std::min(length, offset + 1);
        if (*end > *start) {
            const QString pair = buffer.text(offset, std::min<qint64>(2, length - offset));
            if (pair.size() == 2 && pair.at(0).isHighSurrogate() && pair.at(1).isLowSurrogate())
                *end = offset + 2;
        }
        return;
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        *start = lineStart;
        *end = lineNext;
        return;
    case QAccessible::NoBoundary:
        *start = 0;
        *end = length;
        return;
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        const qint64 from = std::max(lineStart, offset - Window);
        const qint64 to = std::min(lineEnd, offset + Window);
        const QString window = buffer.text(from, to - from);
        QTextBoundaryFinder finder(boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                              : QTextBoundaryFinder::Sentence,
                                   window);
        // The boundaries around the offset: [before, after).
        qsizetype at = offset - from;
        finder.setPosition(at);
        qsizetype before = finder.isAtBoundary() && at < window.size() ? at : finder.toPreviousBoundary();
        finder.setPosition(at);
        qsizetype after = at < window.size() ? finder.toNextBoundary() : window.size();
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
            if (blank(before, after) && before > 0) {
                finder.setPosition(before);
                const qsizetype word = finder.toPreviousBoundary();
                before = word < 0 ? 0 : word;
            }
            finder.setPosition(after);
            for (qsizetype next = finder.toNextBoundary(); next > after && blank(after, next);
                 next = finder.toNextBoundary())
                after = next;
        }
        *start = from + before;
        *end = from + after;
        if (*end == lineEnd)
            *end = lineNext;
        return;
    }
    }
    *start = *end = offset;
}

QString TextBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                        int *endOffset) const
{
    qint64 start = 0;
    qint64 end = 0;
    boundsAt(offset, boundaryType, &start, &end);
    if (boundaryType == QAccessible::NoBoundary)
        end = std::min(end, start + MostValue);
    *startOffset = toInt(start);
    *endOffset = toInt(end);
    return exactly(start, end);
}

QString TextBoxAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    qint64 start = 0;
    qint64 end = 0;
    boundsAt(offset, boundaryType, &start, &end);
    if (start <= 0 || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    boundsAt(start - 1, boundaryType, &start, &end);
    *startOffset = toInt(start);
    *endOffset = toInt(end);
    return exactly(start, end);
}

QString TextBoxAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const
{
    qint64 start = 0;
    qint64 end = 0;
    boundsAt(offset, boundaryType, &start, &end);
    if (end >= box()->buffer().length() || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    boundsAt(end, boundaryType, &start, &end);
    *startOffset = toInt(start);
    *endOffset = toInt(end);
    return exactly(start, end);
}

QRect TextBoxAccessible::characterRect(int offset) const
{
    TextBox *textBox = box();
    const QPoint at = textBox->pointOf(offset);
    const QPoint next = textBox->pointOf(std::min<qint64>(qint64(offset) + 1, textBox->buffer().length()));
    const int width = next.y() == at.y() && next.x() > at.x() ? next.x() - at.x() : 1;
    const QRect local(at, QSize(width, textBox->lineHeight()));
    return QRect(textBox->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int TextBoxAccessible::offsetAtPoint(const QPoint &point) const
{
    TextBox *textBox = box();
    const QPoint local = textBox->viewport()->mapFromGlobal(point);
    if (!textBox->viewport()->rect().contains(local))
        return -1;
    return toInt(textBox->positionAt(local));
}

void TextBoxAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    box()->showPosition(endIndex);
    box()->showPosition(startIndex);
}

QString TextBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One font for the whole text.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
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
    const qint64 end = endOffset < 0 ? textBox->buffer().length() : std::max(startOffset, endOffset);
    textBox->setCursorPosition(startOffset);
    textBox->setCursorPosition(end, TextBox::Selection::KeepAnchor);
    textBox->insertText(text);
}

} // namespace ulmeno
