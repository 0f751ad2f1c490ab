// SPDX-License-Identifier: GPL-3.0-or-later
#include "keys.h"

#include <QKeyEvent>

#include <algorithm>
#include <variant>

namespace ulmeno::keys {

namespace {

using Key = QKeySequence::StandardKey;

// One row of the table: the key it reacts to and the action it yields; the table is read top to
// bottom, so a row's place decides which of two rows sharing a key takes effect.
struct Binding
{
    // A standard key follows the platform theme; a key combination holds
    // under every theme.
    std::variant<Key, QKeyCombination> key;
    // The command with its mode; rows that only name a command take Mode::Move from Action's
    // default, so the Select rows alone stretch the selection.
    Action action;
};

// The first binding that matches wins: the fixed keys come after the
// standard ones so that a theme's own binding of the same key goes first.
const Binding bindings[] = {
    {Key::Undo, {Command::Undo}},
    {Key::Redo, {Command::Redo}},
    {Key::Cut, {Command::Cut}},
    {Key::Copy, {Command::Copy}},
    {Key::Paste, {Command::Paste}},
    {Key::SelectAll, {Command::SelectAll}},
    {Key::MoveToNextChar, {Command::CharacterRight}},
    {Key::SelectNextChar, {Command::CharacterRight, Mode::Select}},
    {Key::MoveToPreviousChar, {Command::CharacterLeft}},
    {Key::SelectPreviousChar, {Command::CharacterLeft, Mode::Select}},
    {Key::MoveToNextWord, {Command::WordRight}},
    {Key::SelectNextWord, {Command::WordRight, Mode::Select}},
    {Key::MoveToPreviousWord, {Command::WordLeft}},
    {Key::SelectPreviousWord, {Command::WordLeft, Mode::Select}},
    {Key::MoveToNextLine, {Command::LineDown}},
    {Key::SelectNextLine, {Command::LineDown, Mode::Select}},
    {Key::MoveToPreviousLine, {Command::LineUp}},
    {Key::SelectPreviousLine, {Command::LineUp, Mode::Select}},
    {Key::MoveToNextPage, {Command::PageDown}},
    {Key::SelectNextPage, {Command::PageDown, Mode::Select}},
    {Key::MoveToPreviousPage, {Command::PageUp}},
    {Key::SelectPreviousPage, {Command::PageUp, Mode::Select}},
    {Key::MoveToStartOfLine, {Command::LineStart}},
    {Key::SelectStartOfLine, {Command::LineStart, Mode::Select}},
    {Key::MoveToStartOfBlock, {Command::LineStart}},
    {Key::SelectStartOfBlock, {Command::LineStart, Mode::Select}},
    {Key::MoveToEndOfLine, {Command::LineEnd}},
    {Key::SelectEndOfLine, {Command::LineEnd, Mode::Select}},
    {Key::MoveToEndOfBlock, {Command::LineEnd}},
    {Key::SelectEndOfBlock, {Command::LineEnd, Mode::Select}},
    {Key::MoveToStartOfDocument, {Command::TextStart}},
    {Key::SelectStartOfDocument, {Command::TextStart, Mode::Select}},
    {Key::MoveToEndOfDocument, {Command::TextEnd}},
    {Key::SelectEndOfDocument, {Command::TextEnd, Mode::Select}},
    {Key::Delete, {Command::EraseForward}},
    {Key::DeleteEndOfWord, {Command::EraseWordForward}},
    {Key::DeleteStartOfWord, {Command::EraseWordBackward}},
    {Key::DeleteEndOfLine, {Command::EraseToLineEnd}},
    // A line separator typed breaks the line here: lines break only at
    // CR, LF and CR LF.
    {Key::InsertParagraphSeparator, {Command::NewLine}},
    {Key::InsertLineSeparator, {Command::NewLine}},
    {QKeyCombination(Qt::Key_Backspace), {Command::EraseBackward}},
    {QKeyCombination(Qt::ShiftModifier, Qt::Key_Backspace), {Command::EraseBackward}},
    {QKeyCombination(Qt::Key_Tab), {Command::Tab}},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_Y), {Command::Redo}},
    {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z), {Command::Redo}},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_K), {Command::EraseToLineEnd}},
};

} // namespace

// Returns the first row whose key matches, or none. For example, Ctrl+K gives EraseToLineEnd in
// Mode::Move from the last row, unless a standard key earlier in the table already matches that
// press.
std::optional<Action> actionFor(const QKeyEvent *event)
{
    // Keys of the keypad do what the others do.
    const QKeyCombination pressed(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
    for (const Binding &binding : bindings) {
        // std::visit calls the lambda with whichever alternative the row's variant holds.
        const bool matches = std::visit(
            [&](const auto &key) {
                // The branch is chosen at compile time from the held type: a standard key is
                // matched by QKeyEvent::matches, so the platform decides; a fixed combination must
                // equal the press exactly, Shift included, which is why Backspace has one row with
                // Shift and one without.
                if constexpr (std::is_same_v<std::decay_t<decltype(key)>, Key>)
                    return event->matches(key);
                else
                    return key == pressed;
            },
            binding.key);
        if (matches)
            return binding.action;
    }
    // A key that types text, or one the box ignores, arrives here; the table has no catch-all row.
    return std::nullopt;
}

QString typedText(const QKeyEvent *event)
{
    const QString text = event->text();
    // One unprintable character rejects the whole text, not just that character. Tab is the only
    // exception. Alt and Shift are not checked, so Shift+a still types "A".
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        || std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isPrint() && c != u'\t'; }))
        return {};
    // Returned unchanged: one key press can yield more than one character.
    return text;
}

} // namespace ulmeno::keys
