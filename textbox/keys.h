// SPDX-License-Identifier: GPL-3.0-or-later
// The text box's keys: one table from a key to what it does, read both when
// the window asks whether the box takes a key before its shortcuts do, and
// when the key is pressed. The bindings are those of a plain Qt text box
// under the current platform theme, and a few of the desktop's own that hold
// under every theme (Ctrl+Y and Ctrl+Shift+Z redo, Ctrl+K deletes to the
// line's end).
#pragma once

#include <QKeySequence>

#include <optional>

class QKeyEvent;

namespace ulmeno::keys {

enum class Command {
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    CharacterLeft,
    CharacterRight,
    WordLeft,
    WordRight,
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    LineStart,
    LineEnd,
    TextStart,
    TextEnd,
    EraseBackward,
    EraseForward,
    EraseWordBackward,
    EraseWordForward,
    EraseToLineEnd,
    NewLine,
    Tab,
};

// Whether a move takes the caret alone or stretches the selection with it.
enum class Mode { Move, Select };

struct Action
{
    Command command;
    Mode mode = Mode::Move;

    friend bool operator==(const Action &, const Action &) = default;
};

// What the key does; none for a key that types or that the box leaves alone.
std::optional<Action> actionFor(const QKeyEvent *event);

// The text the key types, empty when it types nothing (a key with Ctrl, a
// control character).
QString typedText(const QKeyEvent *event);

} // namespace ulmeno::keys
