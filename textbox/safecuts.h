// SPDX-License-Identifier: GPL-3.0-or-later
// Where a long line may be cut into pieces that are laid out apart and put
// side by side, with every glyph and every character's place as in the
// whole line; and which way a line runs. Widget-free.
//
// The Unicode bidirectional algorithm resolves a character's level from the
// nearest letters of a known direction on either side. A cut at p is safe
// when the character at p is such a letter of the line's own direction and
// the one before it is a blank or a tab: whatever precedes the blank, it
// then resolves to the line's direction, as does the blank at the end of a
// piece laid out alone, and the letter at p is where every rule that looks
// back from the next piece stops. Both sides of the cut stand at the line's
// own level, so no reordering crosses it. Shaping never joins across a
// blank, and a letter after a blank always begins a character.
//
// In a left-to-right line, a blank or tab among characters none of which is
// right-to-left (no Hebrew or Arabic letters, no Arabic digits) is safe too,
// before whatever follows it that begins a character: everything there
// resolves left to right, digits too as long as a Latin letter is near
// before them (a run of tabs alone has none and needs none).
//
// Neither holds while a bracket pair may span the cut (brackets take their
// direction from what they enclose), nor near an explicit direction mark
// (embeddings and isolates), so such places are not cut.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace ulmeno::cuts {

// How far around a cut the text is read to tell whether it is safe.
constexpr qsizetype Window = 1024;

// The direction a plain text box gives a paragraph: that of its first letter
// of a known direction outside isolates, left to right when there is none.
// Fed the line piece by piece; Unknown until such a letter is found.
class DirectionScan
{
public:
    enum class Direction { LeftToRight, RightToLeft, Unknown };
    Direction feed(QStringView text);

private:
    int m_isolates = 0;
};

// The safe cuts in [from, to) of text, in order: a cut at p falls between
// text[p - 1] and text[p]. `text` must hold Window characters before `from`
// and after `to` where the line has them. rightToLeft is the line's
// direction.
std::vector<qsizetype> safeCuts(QStringView text, qsizetype from, qsizetype to, bool rightToLeft);

// Whether a cut at `at` keeps characters whole (a grapheme boundary).
bool keepsCharactersWhole(QStringView text, qsizetype at);

} // namespace ulmeno::cuts
