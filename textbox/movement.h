// SPDX-License-Identifier: GPL-3.0-or-later
// Where the caret goes by a character or a word, on a plain string: a piece
// of one line, without its break, read around the caret. No widget here, so
// that each rule can be held to Qt's own text layout on the same string.
#pragma once

#include <QStringView>

#include <optional>

namespace ulmeno::movement {

// How far one press goes.
enum class Unit {
    // A whole letter with its marks, a surrogate pair, an emoji sequence.
    Character,
    // Over a word, or a run of punctuation, and the blanks after it (forward);
    // back over blanks, then a word or a run of punctuation (backward).
    Word,
};

// Which way in the text.
enum class Order { Forward, Backward };

// Which way on the screen an arrow key points.
enum class Side { Left, Right };

// One step from position, inside the piece: at its ends the caret stays
// (crossing to the next line is the caller's).
qsizetype step(QStringView text, qsizetype position, Order order, Unit unit);

// The direction the first letter of a known direction gives a line; none
// when the piece has no such letter (the line goes on looking, or is left
// to right).
std::optional<Qt::LayoutDirection> strongDirection(QStringView text);

// Which way in the text an arrow key moves in a line of that direction: in
// a right-to-left line Right goes back, as in any Qt text box (logical
// moves, the order of the text, not of the glyphs).
Order orderOf(Side side, Qt::LayoutDirection lineDirection);

// What Backspace takes before position: one unit of a letter with marks, but
// a surrogate pair or a CR LF whole. Returns where the taking starts.
qsizetype erasedFrom(QStringView text, qsizetype position);

// The characters that stop a word move besides blanks.
bool isWordSeparator(QChar c);

} // namespace ulmeno::movement
