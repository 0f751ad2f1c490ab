// SPDX-License-Identifier: GPL-3.0-or-later
#include "safecuts.h"

#include <QChar>

#include <algorithm>

namespace ulmeno::cuts {

namespace {

// Nesting deeper than this is not followed by the bidirectional algorithm.
constexpr qsizetype MostBrackets = 63;

// A valid surrogate pair is joined into one code point. A lone surrogate is returned as its own
// unit.
char32_t codePointAt(QStringView text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

bool isExplicit(QChar::Direction direction)
{
    switch (direction) {
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
    // A paragraph separator inside a line ends what was in force.
    case QChar::DirB: return true;
    default: return false;
    }
}

bool isRightToLeftish(QChar::Direction direction)
{
    // Arabic digits (AN) count along with R and AL letters, since any of them can reorder a
    // left-to-right run.
    return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
}

// Whether the character begins a new character after a blank: not a mark,
// a joiner or anything else that attaches to what precedes it.
bool beginsCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return false;
    default: break;
    }
    // Besides marks, the listed code point and ranges are treated as attaching to what precedes
    // them, so a cut before them would split a character.
    return c != 0x200C && c != 0x200D && !(c >= 0x1F3FB && c <= 0x1F3FF) && !(c >= 0xE0020 && c <= 0xE007F);
}

} // namespace

// The isolate depth lives in the member, so an isolate opened in one piece is still open in the
// next. A PDI with no open isolate is ignored. Only a strong letter at depth zero decides the
// direction.
DirectionScan::Direction DirectionScan::feed(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = codePointAt(text, i);
        // The low half of a pair is skipped; its direction was read with the high half.
        if (c > 0xFFFF)
            ++i;
        switch (QChar::direction(c)) {
        case QChar::DirRLI:
        case QChar::DirLRI:
        case QChar::DirFSI: ++m_isolates; break;
        case QChar::DirPDI:
            if (m_isolates > 0)
                --m_isolates;
            break;
        case QChar::DirL:
            if (m_isolates == 0)
                return Direction::LeftToRight;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            if (m_isolates == 0)
                return Direction::RightToLeft;
            break;
        default: break;
        }
    }
    return Direction::Unknown;
}

bool keepsCharactersWhole(QStringView text, qsizetype at)
{
    // Either end of the text is always a boundary.
    if (at <= 0 || at >= text.size())
        return true;
    // A cut between the halves of a surrogate pair splits a code point.
    if (text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
        return false;
    return beginsCharacter(codePointAt(text, at));
}

std::vector<qsizetype> safeCuts(QStringView text, qsizetype from, qsizetype to, bool rightToLeft)
{
    const qsizetype size = text.size();
    // from is at least 1 so that text[i - 1] exists; to is kept within [from, size].
    from = std::clamp<qsizetype>(from, 1, size);
    to = std::clamp<qsizetype>(to, from, size);
    // Counts before each unit of what forbids a cut nearby.
    std::vector<qint32> explicitBefore(size_t(size) + 1, 0);
    std::vector<qint32> rightToLeftBefore(size_t(size) + 1, 0);
    std::vector<qint32> numbersBefore(size_t(size) + 1, 0);
    std::vector<QChar::Direction> direction(size_t(size), QChar::DirON);
    for (qsizetype i = 0; i < size; ++i) {
        const char32_t c = codePointAt(text, i);
        const QChar::Direction d = QChar::direction(c);
        direction[size_t(i)] = d;
        explicitBefore[size_t(i) + 1] = explicitBefore[size_t(i)] + (isExplicit(d) ? 1 : 0);
        // Explicit marks also count as right to left, so they block the left-to-right-only rule as
        // well.
        rightToLeftBefore[size_t(i) + 1] = rightToLeftBefore[size_t(i)] + (isRightToLeftish(d) || isExplicit(d) ? 1 : 0);
        numbersBefore[size_t(i) + 1] = numbersBefore[size_t(i)] + (d == QChar::DirEN ? 1 : 0);
        // The low half copies the direction and adds nothing, so each code point counts once.
        if (c > 0xFFFF && i + 1 < size) {
            ++i;
            direction[size_t(i)] = d;
            explicitBefore[size_t(i) + 1] = explicitBefore[size_t(i)];
            rightToLeftBefore[size_t(i) + 1] = rightToLeftBefore[size_t(i)];
            numbersBefore[size_t(i) + 1] = numbersBefore[size_t(i)];
        }
    }
    // Windows that reach past either end count only the text that is there.
    const auto countIn = [&](const std::vector<qint32> &before, qsizetype a, qsizetype b) {
        a = std::clamp<qsizetype>(a, 0, size);
        b = std::clamp<qsizetype>(b, 0, size);
        return before[size_t(b)] - before[size_t(a)];
    };

    std::vector<qsizetype> cuts;
    // Open brackets, as the bidirectional algorithm pairs them: the closing
    // bracket each waits for, and where it was opened.
    std::vector<std::pair<char32_t, qsizetype>> open;
    qsizetype lastLeftToRight = -1;
    // The scan starts at 0, not from, so brackets opened and the last left-to-right letter before
    // from are already known at the first candidate.
    for (qsizetype i = 0; i < to; ++i) {
        if (i >= from) {
            const QChar before = text.at(i - 1);
            // What opened more than a window ago is taken as never closed.
            const bool bracketsClosed = open.empty() || open.back().second < i - Window;
            // A cut needs a space or tab before it, no open bracket, no explicit mark within
            // Window on either side, and whole characters on both sides.
            if ((before == u' ' || before == u'\t') && bracketsClosed
                && countIn(explicitBefore, i - Window, i + Window) == 0 && keepsCharactersWhole(text, i)) {
                const QChar::Direction d = direction[size_t(i)];
                const bool ownLetter = rightToLeft ? (d == QChar::DirR || d == QChar::DirAL) : d == QChar::DirL;
                // Digits take the direction of the letter before them: one
                // must be near, unless there are none (a run of tabs).
                const bool allLeftToRight =
                    !rightToLeft && countIn(rightToLeftBefore, i - Window, i + Window) == 0
                    && (lastLeftToRight >= i - Window || countIn(numbersBefore, i - Window, i + Window) == 0);
                if (ownLetter || allLeftToRight)
                    cuts.push_back(i);
            }
        }
        const char32_t c = codePointAt(text, i);
        const QChar::Direction d = direction[size_t(i)];
        if (d == QChar::DirL)
            lastLeftToRight = i;
        // Only neutral mirrored characters are paired. An opener pushes its mirror as the closer
        // it waits for. Past MostBrackets, deeper openers are not tracked.
        if (d == QChar::DirON && QChar::hasMirrored(c)) {
            const QChar::Category category = QChar::category(c);
            if (category == QChar::Punctuation_Open) {
                if (qsizetype(open.size()) < MostBrackets)
                    open.emplace_back(QChar::mirroredChar(c), i);
            } else if (category == QChar::Punctuation_Close) {
                const auto match = std::find_if(open.rbegin(), open.rend(),
                                                [c](const auto &entry) { return entry.first == c; });
                // A closer matches the innermost opener waiting for it and drops it along with
                // everything opened after it. In "( [ )" the ")" closes both. A closer that
                // nothing waits for is ignored.
                if (match != open.rend())
                    open.erase(std::prev(match.base()), open.end());
            }
        }
        // Skips the low half, as in the counting loop.
        if (c > 0xFFFF)
            ++i;
    }
    return cuts;
}

} // namespace ulmeno::cuts
