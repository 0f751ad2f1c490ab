// SPDX-License-Identifier: GPL-3.0-or-later
#include "movement.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace ulmeno::movement {

// The separators are a fixed set of ASCII punctuation. Letters, digits, underscore, blanks and
// every non-ASCII character are not separators, so a word run goes on through them until a blank
// or one of these stops it.
bool isWordSeparator(QChar c)
{
    return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c);
}

namespace {

bool isBlank(QStringView text, qsizetype at)
{
    return text.at(at).isSpace();
}

qsizetype nextCharacter(QStringView text, qsizetype position)
{
    // The finder works on a copy of the whole piece on each call, so one step costs time in
    // proportion to the piece's length.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    finder.setPosition(position);
    const qsizetype next = finder.toNextBoundary();
    // When the finder finds no boundary past position (at the piece's end it gives -1), the caret
    // still moves one unit, but never past the size.
    return next > position ? next : std::min(text.size(), position + 1);
}

qsizetype previousCharacter(QStringView text, qsizetype position)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    finder.setPosition(position);
    const qsizetype previous = finder.toPreviousBoundary();
    // The fallback is one unit back; step never calls this at position 0, so the result is at
    // least 0.
    return previous >= 0 && previous < position ? previous : position - 1;
}

qsizetype nextWord(QStringView text, qsizetype at)
{
    const qsizetype size = text.size();
    // The kind of character under the caret picks the run it crosses. Example "foo, bar": from 0
    // the word run stops at the comma, 3, with no blanks after it. From 3 the punctuation run ends
    // at 4 and the blank takes it to 5. A blank under the caret crosses neither run, only the
    // blanks.
    if (isWordSeparator(text.at(at))) {
        while (at < size && isWordSeparator(text.at(at)))
            ++at;
    } else {
        while (at < size && !isBlank(text, at) && !isWordSeparator(text.at(at)))
            ++at;
    }
    while (at < size && isBlank(text, at))
        ++at;
    return at;
}

qsizetype previousWord(QStringView text, qsizetype at)
{
    // Blanks just before the caret go first, then the run that the character before them belongs
    // to, so a step back lands at that run's start.
    while (at > 0 && isBlank(text, at - 1))
        --at;
    if (at > 0 && isWordSeparator(text.at(at - 1))) {
        while (at > 0 && isWordSeparator(text.at(at - 1)))
            --at;
    } else {
        while (at > 0 && !isBlank(text, at - 1) && !isWordSeparator(text.at(at - 1)))
            --at;
    }
    return at;
}

} // namespace

qsizetype step(QStringView text, qsizetype position, Order order, Unit unit)
{
    // Out-of-range positions are clamped first. At either end the caret stays, because crossing to
    // another line is left to the caller.
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (order == Order::Forward) {
        if (position >= text.size())
            return position;
        return unit == Unit::Character ? nextCharacter(text, position) : nextWord(text, position);
    }
    if (position <= 0)
        return position;
    return unit == Unit::Character ? previousCharacter(text, position) : previousWord(text, position);
}

std::optional<Qt::LayoutDirection> strongDirection(QStringView text)
{
    // The piece is read as code points, so a surrogate pair is one character here. Only L, R and
    // AL letters decide, and the first of them wins.
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::direction(c)) {
        case QChar::DirL: return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL: return Qt::RightToLeft;
        default: break;
        }
    }
    return std::nullopt;
}

Order orderOf(Side side, Qt::LayoutDirection lineDirection)
{
    // Right in a left-to-right line gives true == true, which is Forward. Right in a right-to-left
    // line gives true == false, which is Backward. Left in a right-to-left line is Forward. Any
    // direction other than RightToLeft counts as left to right.
    const bool forward = (side == Side::Right) == (lineDirection != Qt::RightToLeft);
    return forward ? Order::Forward : Order::Backward;
}

qsizetype erasedFrom(QStringView text, qsizetype position)
{
    if (position <= 0)
        return 0;
    if (position >= 2) {
        const QChar first = text.at(position - 2);
        const QChar second = text.at(position - 1);
        // Only these two pairs go together. For "e" followed by a combining acute at position 2
        // the result is 1, so only the mark is taken.
        if ((first.isHighSurrogate() && second.isLowSurrogate()) || (first == u'\r' && second == u'\n'))
            return position - 2;
    }
    return position - 1;
}

} // namespace ulmeno::movement
