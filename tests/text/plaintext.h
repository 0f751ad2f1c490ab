// SPDX-License-Identifier: GPL-3.0-or-later
// The text model's rules worked on a plain QString, the slow and obvious
// way, for the tests to hold the model against.
#pragma once

#include <QList>
#include <QString>

#include <algorithm>

namespace plaintext {

// Whether position lies inside a CR LF or a surrogate pair.
inline bool insidePair(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return false;
    const QChar before = text[position - 1];
    const QChar after = text[position];
    return (before == u'\r' && after == u'\n') || (before.isHighSurrogate() && after.isLowSurrogate());
}

// Where each line starts: after every LF, and after every CR not followed by LF.
inline QList<qsizetype> lineStarts(QStringView text)
{
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')))
            starts.append(i + 1);
    }
    return starts;
}

inline qsizetype lineLength(QStringView text, const QList<qsizetype> &starts, qsizetype line)
{
    if (line + 1 == starts.size())
        return text.size() - starts[line];
    const qsizetype next = starts[line + 1];
    const bool crLf = next >= 2 && text[next - 1] == u'\n' && text[next - 2] == u'\r';
    return next - (crLf ? 2 : 1) - starts[line];
}

struct Range
{
    qsizetype from = 0;
    qsizetype to = 0;
};

// [position, position + length) clamped to the text and moved out of pairs.
inline Range range(QStringView text, qsizetype position, qsizetype length)
{
    Range range;
    range.from = std::clamp<qsizetype>(position, 0, text.size());
    if (insidePair(text, range.from))
        --range.from;
    range.to = range.from;
    if (length > 0) {
        range.to = std::clamp<qsizetype>(position + length, 0, text.size());
        if (insidePair(text, range.to))
            ++range.to;
        range.to = std::max(range.to, range.from);
    }
    return range;
}

} // namespace plaintext
