// SPDX-License-Identifier: GPL-3.0-or-later
// How one line of the text box is laid out and painted: exactly as a plain
// text box lays out a paragraph that does not wrap, without ever shaping
// more of a long line than is shown.
//
// A line of up to WholeLength characters is one QTextLayout, made with the
// options a plain text box gives its paragraphs: what it draws, where the
// caret stands and where a click lands are Qt's own, for every script and
// direction.
//
// A longer line is cut into pieces of a few hundred characters, each its own
// QTextLayout, shaped only when shown. A cut is made only where it cannot
// change what is drawn (see SafeCuts): before a letter of the line's own
// direction that follows a blank or a tab, so that shaping never spans it
// and both its sides stand at the line's own bidirectional level. The
// pieces then stand side by side in the order the line's direction gives:
// left to right in a left-to-right line, right to left in a right-to-left
// one, each shaped and ordered inside as the whole line would be. A tab
// ends where it would in the whole line: a piece is laid out where it
// starts, modulo the tab stop. Until a piece is shaped its width is
// estimated from the widths of its characters; widths only ever get better
// (refine() reads the line in idle time).
//
// Limitations: a stretch of more than MostPieceLength characters with no
// place to cut (no letter of the line's direction after a blank, or a
// bracket left open or an explicit direction mark in force near every
// candidate) is cut anyway, at a blank or between characters; across such a
// cut the bidirectional order of the whole line is not followed. A bracket
// opened more than SafeCuts::Window characters before a cut and closed after
// it is not seen. Qt itself shapes a line in items of at most 4,096
// characters, cutting a word where an item ends; pieces never cut a word, so
// a long line may differ from a plain text box there by a kerning pair.
#pragma once

#include "textbuffer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QTextLayout>

#include <memory>
#include <vector>

class QDeadlineTimer;
class QPainter;

namespace ulmeno {

// The box's font as the layout needs it: metrics, the tab stop and the
// widths of single characters, asked of the font once each.
class TextMeasure
{
public:
    TextMeasure(const QFont &font, qreal tabStop);

    const QFont &font() const { return m_font; }
    const QFontMetricsF &metrics() const { return m_metrics; }
    qreal tabStop() const { return m_tabStop; }
    // Where a tab that begins at x ends, reckoned as Qt reckons it (in 64ths
    // of a pixel).
    qreal afterTab(qreal x) const;
    // Where x stands past the last tab stop at or before it.
    qreal pastStop(qreal x) const;
    // The estimated width of characters without a tab: the sum of their
    // widths, but for words of scripts whose letters change shape with
    // their neighbours (Arabic, the scripts of India), which are measured
    // whole, once each.
    qreal estimate(QStringView text);
    // The width of a blank in the layout of a line.
    qreal spaceWidth() const { return m_space; }
    qreal averageWidth() const { return m_average; }
    // The option a plain text box lays its paragraphs out with.
    QTextOption option(Qt::LayoutDirection direction = Qt::LayoutDirectionAuto) const;

private:
    qreal characterWidths(QStringView text);

    QFont m_font;
    QFontMetricsF m_metrics;
    qreal m_tabStop;
    qreal m_average;
    // Width of each UTF-16 unit once asked; negative until then.
    std::vector<float> m_width;
    QHash<QString, qreal> m_words;
    qreal m_space = 0;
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

// The characters a line shows in place of those a paragraph of Qt would
// break at or hide, one for one: a line separator shows as ↵ and a
// paragraph separator as ¶ (the marks Qt shows them by), since a line here
// breaks only at CR and LF.
void showBreakingCharacters(QString &text);

class LineLayout
{
public:
    // A line no longer is laid out as one.
    static constexpr qint64 WholeLength = 16384;

    // The line's text is read from the buffer at lineStart.
    struct Source
    {
        const text::TextBuffer &buffer;
        qint64 lineStart;
    };

    // Pre-edit text of an input method, shown at an offset of the line.
    struct Preedit
    {
        qint64 offset = -1;
        QString text;
        QList<QTextLayout::FormatRange> formats;
        // The caret's place in it.
        int cursor = 0;
    };

    struct Paint
    {
        QPainter &painter;
        // Where the line's x = 0 and its top are on the painter.
        QPointF origin;
        // The part of the line to paint, in line x.
        qreal left = 0;
        qreal right = 0;
        // Selected characters of the line, [selectionStart, selectionEnd);
        // selectionEnd is length() + 1 when the line's break is selected.
        qint64 selectionStart = 0;
        qint64 selectionEnd = 0;
        QTextCharFormat selectionFormat;
    };

    // A layout of the kind a line of that length takes; InPieces makes even
    // a short line one of pieces (to test them on lines quick to lay out whole).
    enum class Kind { ByLength, InPieces };
    static std::unique_ptr<LineLayout> make(qint64 length, Qt::LayoutDirection direction, Kind kind = Kind::ByLength);
    virtual ~LineLayout();

    qint64 length() const { return m_length; }
    Qt::LayoutDirection direction() const { return m_direction; }
    // Its width as far as known: exact once refined() or shown.
    virtual qreal width(const Source &source, TextMeasure &measure) = 0;
    virtual bool refined() const = 0;
    // Reads what is not read yet until the deadline; true once all is.
    virtual bool refine(const QDeadlineTimer &deadline, const Source &source, TextMeasure &measure) = 0;

    // The x of the caret at offset (the line's end included); pre-edit text
    // at that offset puts it at the pre-edit's own caret.
    virtual qreal xOf(qint64 offset, const Source &source, TextMeasure &measure) = 0;
    // The offset whose caret place is nearest to x.
    virtual qint64 offsetAt(qreal x, const Source &source, TextMeasure &measure) = 0;
    virtual void paint(const Paint &paint, const Source &source, TextMeasure &measure) = 0;
    // Draws the caret as a plain text box draws it: Qt's own caret of the
    // font's height, inverting what is under it.
    virtual void drawCursor(QPainter &painter, QPointF origin, qint64 offset, const Source &source,
                            TextMeasure &measure) = 0;

    // Shows pre-edit text (offset -1: none).
    virtual void setPreedit(const Preedit &preedit) = 0;
    // The line's text changed in [offset, offset + removed), now `added`
    // characters, and it stays one line no longer than WholeLength allows
    // for its kind (the cache makes a new layout otherwise).
    virtual void edited(qint64 offset, qint64 removed, qint64 added, const Source &source, TextMeasure &measure) = 0;
    // Lets go of every shaped layout (memory is wanted).
    virtual void forgetShapes() = 0;
    // Whether a layout of this kind still fits a line of that length.
    virtual bool fits(qint64 length) const = 0;

protected:
    LineLayout(qint64 length, Qt::LayoutDirection direction)
        : m_length(length)
        , m_direction(direction)
    {
    }

    qint64 m_length;
    Qt::LayoutDirection m_direction;
};

} // namespace ulmeno
