// SPDX-License-Identifier: GPL-3.0-or-later
// How one line of the text box is laid out, without ever shaping more of it
// than is shown.
//
// Shaping text (QTextLayout) takes about a microsecond a character: a line
// of 50 MB would take a minute. So a line is cut into blocks of a few
// thousand characters and each block into runs of a few hundred, cut also
// at every tab. A run is shaped only when it is shown or the caret is in it;
// until then its width is the sum of its characters' widths in the font,
// which for most scripts is what shaping gives, give or take kerning. A
// block not yet read at all counts its characters at the font's average
// width. Widths only ever get better: refine() reads blocks in idle time.
//
// A run's glyphs are placed by Qt's own layout relative to the run's start;
// runs follow each other at the sum of the widths before them, and a tab
// goes to the next tab stop. A short line is one run, laid out exactly as a
// text box would lay it out, and the first run of a long line is laid out
// exactly as a short line with the same characters.
#pragma once

#include "textbuffer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QTextLayout>

#include <memory>
#include <vector>

class QDeadlineTimer;
class QPainter;

namespace ulmeno {

// The box's font as the layout needs it: metrics, tab stops and the widths
// of single characters, asked of the font once each.
class TextMeasure
{
public:
    TextMeasure(const QFont &font, qreal tabStop);

    const QFont &font() const { return m_font; }
    const QFontMetricsF &metrics() const { return m_metrics; }
    qreal tabStop() const { return m_tabStop; }
    // Where a tab that begins at x ends.
    qreal afterTab(qreal x) const;
    // The estimated width of characters without a tab.
    qreal estimate(QStringView text);
    qreal averageWidth() const { return m_average; }

private:
    QFont m_font;
    QFontMetricsF m_metrics;
    qreal m_tabStop;
    qreal m_average;
    // Width of each UTF-16 unit once asked; negative until then.
    std::vector<float> m_width;
};

// What a stretch of a line does to the x it starts at: without a tab it
// adds its width; with one, the text before its first tab is added, the tab
// goes to the next stop, and what follows (to the stretch's end) is added,
// whatever the x it started at: after a tab everything is aligned to the
// stops. Stretches put one after another make one again.
struct Span
{
    bool tab = false;
    qreal before = 0;
    qreal after = 0;

    qreal apply(qreal x, const TextMeasure &measure) const;
    static Span join(const Span &first, const Span &second, const TextMeasure &measure);
};

class LineRuns
{
public:
    // Characters of a block, at most; a line no longer is one block.
    static constexpr qint64 BlockLength = 16384;
    // Characters of a run, at most.
    static constexpr int RunLength = 256;

    // The line as long as it is, nothing of it read yet.
    explicit LineRuns(qint64 length, const TextMeasure &measure);
    ~LineRuns();
    LineRuns(const LineRuns &) = delete;
    LineRuns &operator=(const LineRuns &) = delete;

    qint64 length() const { return m_length; }
    // Its width as far as known: exact for every run shaped so far.
    qreal width(TextMeasure &measure);
    bool refined() const { return m_unread == 0; }

    // The line's text is read from the buffer at lineStart, a block at a time.
    struct Source
    {
        const text::TextBuffer &buffer;
        qint64 lineStart;
    };

    // The x of the caret before the character at offset (the line's end
    // included); the run it is in gets shaped. At the place of pre-edit
    // text, preeditCursor (when not negative) is the caret's place in it.
    qreal xOf(qint64 offset, const Source &source, TextMeasure &measure, int preeditCursor = -1);
    // The offset whose caret place is nearest to x.
    qint64 offsetAt(qreal x, const Source &source, TextMeasure &measure);

    struct Paint
    {
        QPainter &painter;
        // Where the line's x = 0 and its top are on the painter.
        QPointF origin;
        // The part of the line to paint, in line x.
        qreal left = 0;
        qreal right = 0;
        // Selected characters of the line, [selectionStart, selectionEnd).
        qint64 selectionStart = 0;
        qint64 selectionEnd = 0;
        QColor selectionBackground = {};
        QColor selectionText = {};
        // Extra room kept right of the line's end while it is selected with its break.
        qreal lineEndSelection = 0;
        int lineHeight = 0;
    };
    void paint(const Paint &paint, const Source &source, TextMeasure &measure);

    // Shows pre-edit text at this offset (-1: none): the run holding it is
    // shaped with it, and everything after it moves right by its width.
    void setPreedit(qint64 offset, const QString &text, const QList<QTextLayout::FormatRange> &formats);

    // Reads blocks not read yet until the deadline, left to right; true once
    // every one is read.
    bool refine(const QDeadlineTimer &deadline, const Source &source, TextMeasure &measure);

    // The line's text changed in [offset, offset + removed), now `added`
    // characters, and the line stays one line (no break came or went).
    void edited(qint64 offset, qint64 removed, qint64 added, const Source &source, TextMeasure &measure);

    // Lets go of every shaped layout (the font changed, or memory is wanted).
    void forgetShapes();

private:
    struct Run;
    struct Block;

    void makeBlocks(qint64 from, qint64 to, std::vector<Block> &into) const;
    void read(size_t block, const Source &source, TextMeasure &measure);
    void shape(Block &block, Run &run, const Source &source, TextMeasure &measure);
    // The block's span made anew from its runs' widths.
    static void joinRuns(Block &block, const TextMeasure &measure);
    // The block holding offset (the last one for the line's end).
    size_t blockAt(qint64 offset) const;
    size_t blockAtX(qreal x, TextMeasure &measure);
    void updateStarts(TextMeasure &measure);
    // Where a run ends that starts at x.
    qreal runX(const Run &run, qreal x, const TextMeasure &measure) const;
    bool holdsPreedit(const Block &block, const Run &run) const;
    // An offset of the line as a position in the run's layout, whose text
    // holds the pre-edit text too.
    int layoutPosition(const Block &block, const Run &run, qint64 offset, int preeditCursor) const;
    qint64 safeBoundary(qint64 offset, const Source &source) const;
    QString runText(const Block &block, const Run &run, const Source &source) const;

    qint64 m_length;
    std::vector<Block> m_blocks;
    // Where each block starts, in line x; stale while m_startsDirty.
    std::vector<qreal> m_starts;
    bool m_startsDirty = true;
    qint64 m_unread = 0;
    int m_shaped = 0;

    qint64 m_preeditAt = -1;
    QString m_preedit;
    QList<QTextLayout::FormatRange> m_preeditFormats;
};

} // namespace ulmeno
