// SPDX-License-Identifier: GPL-3.0-or-later
// The layouts of the lines the text box shows, kept apart from painting and
// input (so that a second view could have a cache of its own): which lines
// are laid out, what a change of the text does to them, the direction each
// line runs in, and how wide the widest line is, for the horizontal scroll
// bar.
//
// Only lines that were shown, or that the caret was in, are laid out; at
// most a few hundred are kept, besides those on the screen and long lines
// (whose reading took a while). In a file as read, the widest line is one
// of the few longest the index found, and only those are measured; in an
// edited text it is estimated from the widths of the characters of every
// line, read in idle time, and measured exactly once found. It follows the
// text as it changes, also when the widest line gets shorter or goes.
#pragma once

#include "linelayout.h"

#include <QDeadlineTimer>

#include <map>
#include <memory>

namespace ulmeno {

class LayoutCache
{
public:
    explicit LayoutCache(const QFont &font);
    ~LayoutCache();

    // The text the cache is of, and the font; either starts it afresh.
    void reset(const text::TextBuffer *buffer, const QFont &font);
    TextMeasure &measure() { return *m_measure; }
    // The height of a line: that of a plain text box's line in the font.
    int lineHeight() const { return m_lineHeight; }

    // The layout of a line, made when first asked for.
    LineLayout &line(qint64 line);
    LineLayout::Source source(qint64 line) const;
    // The direction a line's characters run in, as Qt lays it out.
    Qt::LayoutDirection direction(qint64 line);

    // After a change of the text: the lines it touched are laid out afresh,
    // those after it keep their layouts under their new numbers.
    // linesBefore is the count of lines before the change.
    void changed(const text::TextChange &change, qint64 linesBefore);
    // Lets go of layouts far from what is shown.
    void keepFew(qint64 firstShown, qint64 lastShown, qint64 caretLine);
    // Lets go of every layout (memory is wanted).
    void clear();

    // Pre-edit text shown in a line (line -1: none).
    void setPreedit(qint64 line, const LineLayout::Preedit &preedit);

    // The widest line's width as far as known.
    qreal widestLine() const { return m_widest.width; }
    // Takes a line's width as known now (a line shown).
    void noteWidth(qint64 line, qreal width);
    // Reads on in the estimate of the widest line until the deadline; true
    // when it is done, or waits for the index of a file as read.
    bool findWidest(const QDeadlineTimer &deadline);

private:
    struct Widest
    {
        qint64 line = -1;
        qreal width = 0;
    };
    // The estimate read through the text, line by line.
    struct Scan
    {
        qint64 position = 0;
        qint64 line = 0;
        qreal x = 0;
        Widest best;
        bool done = false;
    };

    Qt::LayoutDirection directionOf(qint64 start, qint64 length) const;
    void restartScan();
    void scanUntil(const QDeadlineTimer &deadline);
    void finishScan();
    // The widest of the longest lines the index found.
    void widestOfSource();

    const text::TextBuffer *m_buffer = nullptr;
    std::unique_ptr<TextMeasure> m_measure;
    int m_lineHeight = 1;
    std::map<qint64, std::unique_ptr<LineLayout>> m_lines;
    qint64 m_preeditLine = -1;
    LineLayout::Preedit m_preedit;
    Widest m_widest;
    Scan m_scan;
};

} // namespace ulmeno
