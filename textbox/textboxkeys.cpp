// SPDX-License-Identifier: GPL-3.0-or-later
// The text box's keys: what each does to the caret, the selection and the
// text, as a plain Qt text box does it.
#include "textbox.h"

#include "layoutcache.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// How far around the caret a move reads first; a word that runs past it is
// read further, up to MostRead (a longer word is passed in several steps).
constexpr qint64 ReadAround = 256;
constexpr qint64 MostRead = qint64(1) << 20;

} // namespace

bool TextBox::takesKey(const QKeyEvent *event)
{
    // A letter with Alt is the window's (a menu's underlined letter).
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return keys::actionFor(event).has_value()
           || ((modifiers & ~Qt::ShiftModifier) == Qt::NoModifier && !keys::typedText(event).isEmpty());
}

void TextBox::keyPressEvent(QKeyEvent *event)
{
    if (!m_buffer->indexed()) {
        // The lines are still being counted; the key is pressed once they are.
        m_waitingInput << std::shared_ptr<QEvent>(event->clone());
        event->accept();
        return;
    }
    if (handleKey(event))
        event->accept();
    else
        QAbstractScrollArea::keyPressEvent(event);
}

bool TextBox::handleKey(QKeyEvent *event)
{
    if (const std::optional<keys::Action> action = keys::actionFor(event)) {
        run(*action);
        return true;
    }
    const QString text = keys::typedText(event);
    if (text.isEmpty())
        return false;
    typeText(text);
    return true;
}

void TextBox::run(keys::Action action)
{
    using keys::Command;
    using movement::Side;
    using movement::Unit;
    const Selection selection = action.mode == keys::Mode::Select ? Selection::KeepAnchor : Selection::Move;
    switch (action.command) {
    case Command::Undo: undo(); break;
    case Command::Redo: redo(); break;
    case Command::Cut: cut(); break;
    case Command::Copy: copy(); break;
    case Command::Paste: paste(); break;
    case Command::SelectAll: selectAll(); break;
    case Command::CharacterLeft: moveHorizontally(Side::Left, Unit::Character, selection); break;
    case Command::CharacterRight: moveHorizontally(Side::Right, Unit::Character, selection); break;
    case Command::WordLeft: moveHorizontally(Side::Left, Unit::Word, selection); break;
    case Command::WordRight: moveHorizontally(Side::Right, Unit::Word, selection); break;
    case Command::LineUp: moveVertically(-1, selection); break;
    case Command::LineDown: moveVertically(1, selection); break;
    case Command::PageUp: movePage(-1, selection); break;
    case Command::PageDown: movePage(1, selection); break;
    case Command::LineStart: moveCaret(m_buffer->lineStart(m_buffer->lineAt(m_cursor)), selection); break;
    case Command::LineEnd: {
        const qint64 line = m_buffer->lineAt(m_cursor);
        moveCaret(m_buffer->lineStart(line) + m_buffer->lineLength(line), selection);
        break;
    }
    case Command::TextStart: moveCaret(0, selection); break;
    case Command::TextEnd: moveCaret(m_buffer->length(), selection); break;
    case Command::EraseBackward: eraseBackward(Unit::Character); break;
    case Command::EraseForward: eraseForward(Unit::Character); break;
    case Command::EraseWordBackward: eraseBackward(Unit::Word); break;
    case Command::EraseWordForward: eraseForward(Unit::Word); break;
    case Command::EraseToLineEnd: eraseToLineEnd(); break;
    case Command::NewLine: newLine(); break;
    case Command::Tab: typeText(u"\t"_s); break;
    }
}

void TextBox::typeText(const QString &text)
{
    const qint64 from = std::min(m_cursor, m_anchor);
    const qint64 length = std::max(m_cursor, m_anchor) - from;
    // Typing over a selection is one step with the typing that follows.
    edit(from, length, inStyle(text), EditKind::Typing);
}

void TextBox::newLine()
{
    const qint64 from = std::min(m_cursor, m_anchor);
    const qint64 to = std::max(m_cursor, m_anchor);
    QString lineBreak = text::lineBreakText(m_buffer->lineBreak()).toString();
    // A break that would join a lone CR before it or a lone LF after it into
    // one CR LF would make no new line: it is typed as a CR LF, which joins
    // nothing.
    const bool joinsBefore = lineBreak.startsWith(u'\n') && from > 0 && m_buffer->units(from - 1, 1) == u"\r";
    const bool joinsAfter = lineBreak.endsWith(u'\r') && m_buffer->units(to, 1) == u"\n";
    if (joinsBefore || joinsAfter)
        lineBreak = u"\r\n"_s;
    edit(from, to - from, lineBreak, EditKind::Other);
}

Qt::LayoutDirection TextBox::lineDirection(qint64 line) const
{
    const qint64 start = m_buffer->lineStart(line);
    std::optional<Qt::LayoutDirection> direction;
    m_buffer->read(start, start + m_buffer->lineLength(line), [&](QStringView piece) {
        direction = movement::strongDirection(piece);
        return !direction;
    });
    return direction.value_or(Qt::LeftToRight);
}

qint64 TextBox::stepFrom(qint64 position, movement::Order order, movement::Unit unit) const
{
    const qint64 line = m_buffer->lineAt(position);
    const qint64 start = m_buffer->lineStart(line);
    const qint64 end = start + m_buffer->lineLength(line);
    if (order == movement::Order::Forward && position >= end)
        return line + 1 < m_buffer->lineCount() ? m_buffer->lineStart(line + 1) : position;
    if (order == movement::Order::Backward && position <= start)
        return line > 0 ? m_buffer->lineStart(line - 1) + m_buffer->lineLength(line - 1) : 0;
    for (qint64 read = ReadAround;; read *= 2) {
        const qint64 from = std::max(start, position - read);
        const qint64 to = std::min(end, position + read);
        // Exactly these units: the text's own reading would widen a cut pair.
        const QString around = m_buffer->units(from, to - from);
        const qint64 stepped = from + movement::step(around, position - from, order, unit);
        // A step that stops at the edge of what was read may go on beyond it.
        const bool atEdge = order == movement::Order::Forward ? stepped == to && to < end : stepped == from && from > start;
        if (!atEdge || read >= MostRead)
            return stepped;
    }
}

qint64 TextBox::nextCharacter(qint64 position) const
{
    return stepFrom(position, movement::Order::Forward, movement::Unit::Character);
}

void TextBox::moveHorizontally(movement::Side side, movement::Unit unit, Selection selection)
{
    const movement::Order order = movement::orderOf(side, lineDirection(m_buffer->lineAt(m_cursor)));
    // Left or Right on a selection goes to its end on that side, as moved.
    if (unit == movement::Unit::Character && selection == Selection::Move && hasSelection()) {
        moveCaret(order == movement::Order::Forward ? std::max(m_cursor, m_anchor) : std::min(m_cursor, m_anchor),
                  Selection::Move);
        return;
    }
    moveCaret(stepFrom(m_cursor, order, unit), selection);
}

void TextBox::moveVertically(qint64 lines, Selection selection)
{
    const qint64 line = m_buffer->lineAt(m_cursor);
    if (m_preferredX < 0)
        m_preferredX = caretX();
    const qint64 count = m_buffer->indexed() ? m_buffer->lineCount() : m_buffer->estimatedLineCount();
    const qint64 target = std::clamp<qint64>(line + lines, 0, std::max<qint64>(0, count - 1));
    qint64 position;
    if (target == line && lines != 0) {
        if (selection == Selection::Move)
            return;
        // Selecting up from the first line takes in the rest of it.
        position = lines > 0 ? m_buffer->lineStart(line) + m_buffer->lineLength(line) : m_buffer->lineStart(line);
    } else {
        position = m_buffer->lineStart(target)
                   + layoutOf(target).offsetAt(m_preferredX, m_layout->source(target), m_layout->measure());
    }
    moveCaret(position, selection, true);
}

void TextBox::movePage(qint64 direction, Selection selection)
{
    const int page = std::max(1, visibleLines() - 1);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(direction) * page);
    // Line by line as far as the text goes: on its first or last line a
    // page key leaves the caret where it is.
    const qint64 line = m_buffer->lineAt(m_cursor);
    const qint64 count = m_buffer->indexed() ? m_buffer->lineCount() : m_buffer->estimatedLineCount();
    const qint64 target = std::clamp<qint64>(line + direction * page, 0, std::max<qint64>(0, count - 1));
    if (target != line)
        moveVertically(target - line, selection);
}

void TextBox::eraseSelection()
{
    const qint64 from = std::min(m_cursor, m_anchor);
    edit(from, std::max(m_cursor, m_anchor) - from, {}, EditKind::Other);
}

void TextBox::eraseBackward(movement::Unit unit)
{
    if (hasSelection()) {
        eraseSelection();
        return;
    }
    if (m_cursor == 0)
        return;
    qint64 from;
    if (unit == movement::Unit::Word) {
        from = stepFrom(m_cursor, movement::Order::Backward, movement::Unit::Word);
    } else {
        const qint64 start = std::max<qint64>(0, m_cursor - 2);
        from = start + movement::erasedFrom(m_buffer->units(start, m_cursor - start), m_cursor - start);
    }
    // A run of Backspace is one step; a line break taken is one of its own.
    const bool lineBreak = m_buffer->lineAt(from) != m_buffer->lineAt(m_cursor);
    edit(from, m_cursor - from, {},
         unit == movement::Unit::Character && !lineBreak ? EditKind::Erasing : EditKind::Other);
}

void TextBox::eraseForward(movement::Unit unit)
{
    if (hasSelection()) {
        eraseSelection();
        return;
    }
    const qint64 to = stepFrom(m_cursor, movement::Order::Forward, unit);
    if (to <= m_cursor)
        return;
    const bool lineBreak = m_buffer->lineAt(to) != m_buffer->lineAt(m_cursor);
    edit(m_cursor, to - m_cursor, {},
         unit == movement::Unit::Character && !lineBreak ? EditKind::Erasing : EditKind::Other);
}

void TextBox::eraseToLineEnd()
{
    // From the selection's other end, or the caret, to the end of the
    // caret's line; at the line's end nothing, the break stays.
    const qint64 line = m_buffer->lineAt(m_cursor);
    const qint64 end = m_buffer->lineStart(line) + m_buffer->lineLength(line);
    const qint64 from = std::min(m_anchor, end);
    const qint64 to = std::max(m_anchor, end);
    if (to > from)
        edit(from, to - from, {}, EditKind::Other);
    else
        moveCaret(end, Selection::Move);
}

} // namespace ulmeno
