// SPDX-License-Identifier: GPL-3.0-or-later
#include "linelayout.h"

#include "safecuts.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <QPainterPath>
#include <QTextLine>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// Pieces of a long line aim at this many characters, and are never longer
// than MostPieceLength; a block of the line is cut into pieces when first
// read.
constexpr qint64 PieceLength = 512;
constexpr qint64 MostPieceLength = 2048;
// Words measured whole are at most this long, and this many are kept.
constexpr qsizetype MostWordLength = 32;
constexpr qsizetype MostWords = 1 << 16;
constexpr qint64 BlockLength = 8192;
// How far a block's end may move to find a safe cut.
constexpr qint64 BlockSlack = 2048;
// More shaped pieces than a screen holds are let go: a line scrolled through
// from end to end keeps only what was shown last.
constexpr int MostShaped = 64;

qint64 toFixed(qreal x)
{
    return qint64(std::llround(x * 64));
}

// A layout of one line of text as a plain text box makes it, with pre-edit
// text at preeditAt (-1: none).
//
// Qt reckons tab stops from a layout's own start. A piece of a line that
// starts `past` pixels after a stop is laid out behind a blank made exactly
// that wide (*lead is then 1), so that its tabs end where the whole line's
// do, reckoned as Qt reckons them.
std::unique_ptr<QTextLayout> layOut(QString text, TextMeasure &measure, Qt::LayoutDirection direction, qreal past,
                                    const LineLayout::Preedit *preedit, qint64 preeditAt, int *lead = nullptr)
{
    QList<QTextLayout::FormatRange> formats;
    const bool spaced = past > 0 && text.contains(u'\t');
    if (spaced) {
        text.prepend(u' ');
        QTextLayout::FormatRange blank;
        blank.start = 0;
        blank.length = 1;
        blank.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        blank.format.setFontLetterSpacing(past - measure.spaceWidth());
        formats << blank;
    }
    if (lead)
        *lead = spaced ? 1 : 0;
    auto layout = std::make_unique<QTextLayout>(text, measure.font());
    layout->setTextOption(measure.option(direction));
    layout->setCacheEnabled(true);
    if (preedit && preeditAt >= 0 && !preedit->text.isEmpty()) {
        layout->setPreeditArea(int(preeditAt) + (spaced ? 1 : 0), preedit->text);
        for (QTextLayout::FormatRange range : preedit->formats) {
            range.start += spaced ? 1 : 0;
            formats << range;
        }
    }
    layout->setFormats(formats);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLeadingIncluded(true);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    return layout;
}

// An offset of the text as a position in a layout that holds pre-edit text
// at preeditAt; the caret at preeditAt stands at the pre-edit's own caret.
int layoutPosition(qint64 offset, qint64 preeditAt, const LineLayout::Preedit &preedit, bool caret)
{
    if (preeditAt < 0 || preedit.text.isEmpty() || offset < preeditAt)
        return int(offset);
    if (offset == preeditAt)
        return int(offset) + (caret ? std::clamp<int>(preedit.cursor, 0, int(preedit.text.size())) : 0);
    return int(offset + preedit.text.size());
}

// The offset of a layout position, a place inside pre-edit text being the
// pre-edit's own.
qint64 textOffset(int position, qint64 preeditAt, const LineLayout::Preedit &preedit)
{
    if (preeditAt < 0 || preedit.text.isEmpty() || position <= preeditAt)
        return position;
    return std::max<qint64>(preeditAt, position - preedit.text.size());
}

// Draws a layout with the selected characters [from, to) of its text
// (to may pass its end by one: the line's break is selected), as a plain
// text box draws a paragraph.
void drawLayout(const QTextLayout &layout, QPainter &painter, QPointF at, int from, int to,
                const QTextCharFormat &format, const QRectF &clip)
{
    QList<QTextLayout::FormatRange> selections;
    if (from < to) {
        QTextLayout::FormatRange selected;
        selected.start = from;
        selected.length = to - from;
        selected.format = format;
        selections << selected;
    }
    layout.draw(&painter, at, selections, clip);
}

// A line laid out as one, as a plain text box lays out a paragraph.
class WholeLine final : public LineLayout
{
public:
    WholeLine(qint64 length, Qt::LayoutDirection direction)
        : LineLayout(length, direction)
    {
    }

    qreal width(const Source &source, TextMeasure &measure) override
    {
        return line(source, measure).naturalTextWidth();
    }
    bool refined() const override { return true; }
    bool refine(const QDeadlineTimer &, const Source &, TextMeasure &) override { return true; }

    qreal xOf(qint64 offset, const Source &source, TextMeasure &measure) override
    {
        offset = std::clamp<qint64>(offset, 0, m_length);
        return line(source, measure).cursorToX(layoutPosition(offset, m_preedit.offset, m_preedit, true));
    }

    qint64 offsetAt(qreal x, const Source &source, TextMeasure &measure) override
    {
        const int position = line(source, measure).xToCursor(x, QTextLine::CursorBetweenCharacters);
        return std::clamp<qint64>(textOffset(position, m_preedit.offset, m_preedit), 0, m_length);
    }

    void paint(const Paint &paint, const Source &source, TextMeasure &measure) override
    {
        line(source, measure);
        const int from = layoutPosition(paint.selectionStart, m_preedit.offset, m_preedit, false);
        const int to = paint.selectionEnd > m_length
                           ? layoutPosition(m_length, m_preedit.offset, m_preedit, false) + 1
                           : layoutPosition(paint.selectionEnd, m_preedit.offset, m_preedit, false);
        const QRectF clip(paint.left + paint.origin.x(), paint.origin.y(), paint.right - paint.left,
                          m_layout->lineAt(0).height());
        drawLayout(*m_layout, paint.painter, paint.origin, from, to, paint.selectionFormat, clip);
    }

    void drawCursor(QPainter &painter, QPointF origin, qint64 offset, const Source &source,
                    TextMeasure &measure) override
    {
        line(source, measure);
        m_layout->drawCursor(&painter, origin, layoutPosition(offset, m_preedit.offset, m_preedit, true), 1);
    }

    void setPreedit(const Preedit &preedit) override
    {
        if (preedit.text.isEmpty() && m_preedit.text.isEmpty())
            return;
        m_preedit = preedit;
        if (m_preedit.text.isEmpty())
            m_preedit.offset = -1;
        m_layout.reset();
    }

    void edited(qint64 offset, qint64 removed, qint64 added, const Source &, TextMeasure &) override
    {
        Q_UNUSED(offset);
        m_length += added - removed;
        m_layout.reset();
    }

    void forgetShapes() override { m_layout.reset(); }
    bool fits(qint64 length) const override { return length <= WholeLength; }

private:
    QTextLine line(const Source &source, TextMeasure &measure)
    {
        if (!m_layout) {
            QString text = source.buffer.text(source.lineStart, m_length);
            showBreakingCharacters(text);
            m_layout = layOut(text, measure, Qt::LayoutDirectionAuto, 0, &m_preedit, m_preedit.offset);
        }
        return m_layout->lineAt(0);
    }

    std::unique_ptr<QTextLayout> m_layout;
    Preedit m_preedit;
};

// A long line, in pieces cut where cutting cannot show.
class PiecedLine final : public LineLayout
{
public:
    PiecedLine(qint64 length, Qt::LayoutDirection direction);

    qreal width(const Source &source, TextMeasure &measure) override;
    // A right-to-left line is refined once every piece was shaped: where
    // what it shows stands depends on the width of the whole.
    bool refined() const override
    {
        return m_unread == 0 && !m_blocks.back().pieces.empty() && m_blocks.back().pieces.back().exact
               && (!rightToLeft() || m_inexact == 0);
    }
    bool refine(const QDeadlineTimer &deadline, const Source &source, TextMeasure &measure) override;
    qreal xOf(qint64 offset, const Source &source, TextMeasure &measure) override;
    qint64 offsetAt(qreal x, const Source &source, TextMeasure &measure) override;
    void paint(const Paint &paint, const Source &source, TextMeasure &measure) override;
    void drawCursor(QPainter &painter, QPointF origin, qint64 offset, const Source &source,
                    TextMeasure &measure) override;
    void setPreedit(const Preedit &preedit) override;
    void edited(qint64 offset, qint64 removed, qint64 added, const Source &source, TextMeasure &measure) override;
    void forgetShapes() override;
    bool fits(qint64 length) const override { return length > WholeLength; }

private:
    struct Piece
    {
        qint32 offset = 0; // in its block
        qint32 length = 0;
        bool tab = false;
        bool shaped = false;
        // Whether span is what shaping gave, or an estimate.
        bool exact = false;
        Span span;
        // Where past a tab stop it was shaped; a piece with a tab is shaped
        // again when it comes to stand elsewhere between the stops.
        qreal shapedAt = 0;
        // Characters of its layout before its own, and their width.
        int lead = 0;
        qreal leadWidth = 0;
        // Its layout's width, what leads included.
        qreal extent = 0;
        std::unique_ptr<QTextLayout> layout;
    };

    struct Block
    {
        qint64 offset = 0; // in the line
        qint64 length = 0;
        bool read = false;
        Span span;
        std::vector<Piece> pieces;
    };

    // A piece found, with the line x its logical start stands at.
    struct Found
    {
        size_t block = 0;
        size_t piece = 0;
        qreal start = 0;
    };

    bool rightToLeft() const { return m_direction == Qt::RightToLeft; }
    void makeBlocks(qint64 from, qint64 to, std::vector<Block> &into) const;
    void read(size_t block, const Source &source, TextMeasure &measure);
    // safe: the safe cuts of text, in its own offsets.
    void cutIntoPieces(Block &block, const QString &text, qint64 textStart, const std::vector<qsizetype> &safe,
                       TextMeasure &measure);
    Span estimate(QStringView text, TextMeasure &measure) const;
    void shape(Block &block, Piece &piece, qreal start, const Source &source, TextMeasure &measure);
    void unshape(Piece &piece);
    static Span joinPieces(const Block &block, const TextMeasure &measure);
    void updateStarts(TextMeasure &measure);
    qreal blockEnd(size_t block, TextMeasure &measure);
    size_t blockAt(qint64 offset) const;
    // The block whose logical x range holds x (its start < x <= its end,
    // the first block for x <= 0).
    size_t blockAtLogicalX(qreal x, TextMeasure &measure);
    // The piece holding offset (the last for the line's end), read and shaped.
    Found pieceAt(qint64 offset, const Source &source, TextMeasure &measure);
    Found pieceAtLogicalX(qreal x, const Source &source, TextMeasure &measure);
    static qreal pieceEnd(const Piece &piece, qreal start, const TextMeasure &measure);
    // Where a piece's layout is drawn from: its x = 0 on the line.
    qreal drawnAt(const Piece &piece, qreal start, TextMeasure &measure);
    qint64 pieceOffset(const Found &found) const
    {
        return m_blocks[found.block].offset + m_blocks[found.block].pieces[found.piece].offset;
    }
    bool holdsPreedit(const Found &found) const;
    qint64 preeditIn(const Found &found) const { return holdsPreedit(found) ? m_preedit.offset - pieceOffset(found) : -1; }

    std::vector<Block> m_blocks;
    // Where each block starts, in logical line x; stale while m_startsDirty.
    std::vector<qreal> m_starts;
    bool m_startsDirty = true;
    qint64 m_unread = 0;
    int m_shaped = 0;
    // Pieces whose span is an estimate.
    qint64 m_inexact = 0;
    // What the last glyph juts out past the line's advance, once known.
    qreal m_jut = 0;
    Preedit m_preedit;
};

} // namespace

// The measure -----------------------------------------------------------

TextMeasure::TextMeasure(const QFont &font, qreal tabStop)
    : m_font(font)
    , m_metrics(font)
    , m_tabStop(tabStop > 0 ? tabStop : 80)
    , m_width(0x10000, -1.0f)
{
    m_average = m_metrics.averageCharWidth();
    if (m_average <= 0)
        m_average = m_metrics.horizontalAdvance(QLatin1Char('x'));
    QTextLayout blank(u" "_s, font);
    blank.beginLayout();
    blank.createLine();
    blank.endLayout();
    m_space = blank.lineAt(0).naturalTextWidth();
}

qreal TextMeasure::afterTab(qreal x) const
{
    // As Qt divides its fixed-point numbers: the quotient rounded to a 64th,
    // then its whole part.
    const qint64 fixed = std::max<qint64>(0, toFixed(x));
    const qint64 stop = toFixed(m_tabStop);
    const qint64 stops = ((fixed << 6) + stop / 2) / stop >> 6;
    return qreal((stops + 1) * stop) / 64;
}

qreal TextMeasure::pastStop(qreal x) const
{
    const qint64 fixed = std::max<qint64>(0, toFixed(x));
    return qreal(fixed % toFixed(m_tabStop)) / 64;
}

qreal TextMeasure::estimate(QStringView text)
{
    qreal sum = 0;
    qsizetype wordStart = 0;
    bool shaped = false;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const char16_t unit = i < text.size() ? text.at(i).unicode() : u' ';
        if (unit != u' ' && unit != u'\t') {
            shaped = shaped || (unit >= 0x0600 && unit < 0x1000) || (unit >= 0xFB50 && unit < 0xFF00);
            continue;
        }
        const QStringView word = text.sliced(wordStart, i - wordStart);
        if (shaped && word.size() <= MostWordLength) {
            if (m_words.size() >= MostWords)
                m_words.clear();
            auto found = m_words.find(word.toString());
            if (found == m_words.end())
                found = m_words.insert(word.toString(), m_metrics.horizontalAdvance(word.toString()));
            sum += found.value();
        } else {
            sum += characterWidths(word);
        }
        if (i < text.size())
            sum += characterWidths(text.sliced(i, 1));
        wordStart = i + 1;
        shaped = false;
    }
    return sum;
}

qreal TextMeasure::characterWidths(QStringView text)
{
    qreal sum = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            sum += m_metrics.horizontalAdvance(text.sliced(i, 2).toString());
            ++i;
            continue;
        }
        float &width = m_width[unit];
        if (width < 0)
            width = float(m_metrics.horizontalAdvance(QChar(unit)));
        sum += width;
    }
    return sum;
}

QTextOption TextMeasure::option(Qt::LayoutDirection direction) const
{
    // A plain text box's paragraph: aligned left whatever its direction, not
    // wrapped, tabs every tab stop.
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(m_tabStop);
    option.setTextDirection(direction);
    return option;
}

qreal Span::apply(qreal x, const TextMeasure &measure) const
{
    return tab ? measure.afterTab(x + before) + after : x + before;
}

Span Span::join(const Span &first, const Span &second, const TextMeasure &measure)
{
    if (!first.tab)
        return {second.tab, first.before + second.before, second.after};
    if (!second.tab)
        return {true, first.before, first.after + second.before};
    // After the first tab the x is on a stop, and stops repeat: the second
    // tab's end is as far past that stop as its end is past 0.
    return {true, first.before, measure.afterTab(first.after + second.before) + second.after};
}

void showBreakingCharacters(QString &text)
{
    for (QChar &c : text) {
        if (c == QChar::LineSeparator)
            c = QChar(0x21B5);
        else if (c == QChar::ParagraphSeparator)
            c = QChar(0x00B6);
    }
}

LineLayout::~LineLayout() = default;

std::unique_ptr<LineLayout> LineLayout::make(qint64 length, Qt::LayoutDirection direction, Kind kind)
{
    if (length <= WholeLength && kind == Kind::ByLength)
        return std::make_unique<WholeLine>(length, direction);
    return std::make_unique<PiecedLine>(length, direction);
}

// A long line ----------------------------------------------------------------

namespace {

PiecedLine::PiecedLine(qint64 length, Qt::LayoutDirection direction)
    : LineLayout(length, direction == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight)
{
    makeBlocks(0, length, m_blocks);
    m_unread = length;
}

void PiecedLine::makeBlocks(qint64 from, qint64 to, std::vector<Block> &into) const
{
    // At least one block, so that an empty stretch has somewhere to be.
    do {
        Block block;
        block.offset = from;
        block.length = std::min(BlockLength, to - from);
        into.push_back(std::move(block));
        from += into.back().length;
    } while (from < to);
}

void PiecedLine::read(size_t index, const Source &source, TextMeasure &measure)
{
    if (m_blocks[index].read)
        return;
    // A block's ends move to safe cuts where its neighbours are not read
    // yet; their ends are theirs to take then. Its text, with what a cut
    // looks at around it, is read once for all of that.
    Block &block = m_blocks[index];
    Block *before = index > 0 && !m_blocks[index - 1].read ? &m_blocks[index - 1] : nullptr;
    Block *after = index + 1 < m_blocks.size() && !m_blocks[index + 1].read ? &m_blocks[index + 1] : nullptr;
    const qint64 start = block.offset;
    const qint64 end = block.offset + block.length;
    const qint64 most = after ? std::min(end + std::min(BlockSlack, after->length - 1), m_length) : end;
    const qint64 from = std::max<qint64>(0, start - cuts::Window);
    const qint64 to = std::min(m_length, most + cuts::Window);
    const QString text = source.buffer.text(source.lineStart + from, to - from);
    const std::vector<qsizetype> found = cuts::safeCuts(text, start - from, most - from + 1, rightToLeft());
    const auto firstFrom = [&](qint64 at) {
        const auto cut = std::lower_bound(found.begin(), found.end(), at - from);
        return cut == found.end() ? qint64(-1) : from + *cut;
    };
    if (before && before->length > 0 && start > 0) {
        // Give the start back to the block before, up to the first safe cut.
        const qint64 cut = firstFrom(start);
        if (cut >= 0 && cut < std::min(start + BlockSlack, end)) {
            before->length += cut - start;
            block.offset = cut;
            block.length -= cut - start;
        }
    }
    if (after && after->length > 0) {
        const qint64 cut = firstFrom(end);
        if (cut >= 0 && cut <= most) {
            after->offset = cut;
            after->length -= cut - end;
            block.length += cut - end;
        }
    }
    // Its neighbours stay unread whatever they gave or took.
    m_unread -= block.length;
    cutIntoPieces(block, text, from, found, measure);
    block.read = true;
    m_startsDirty = true;
}

void PiecedLine::cutIntoPieces(Block &block, const QString &text, qint64 textStart,
                               const std::vector<qsizetype> &safe, TextMeasure &measure)
{
    const qint64 start = block.offset - textStart;
    const qint64 end = start + block.length;
    block.pieces.clear();
    qint64 at = start;
    auto next = std::upper_bound(safe.begin(), safe.end(), qsizetype(start));
    while (at < end || block.pieces.empty()) {
        qint64 cut = end;
        if (end - at > MostPieceLength) {
            next = std::lower_bound(next, safe.end(), at + PieceLength);
            if (next != safe.end() && *next <= at + MostPieceLength) {
                cut = *next;
            } else {
                // No safe cut near: after a blank if there is one, else
                // between two characters.
                cut = at + MostPieceLength;
                const QStringView stretch = QStringView(text).sliced(at, cut - at);
                const qsizetype blank = std::max(stretch.lastIndexOf(u' '), stretch.lastIndexOf(u'\t'));
                if (blank > PieceLength && cuts::keepsCharactersWhole(text, at + blank + 1))
                    cut = at + blank + 1;
                while (cut > at + 1 && !cuts::keepsCharactersWhole(text, cut))
                    --cut;
            }
        } else if (end - at > PieceLength) {
            next = std::lower_bound(next, safe.end(), at + PieceLength);
            if (next != safe.end() && *next < end && end - *next >= PieceLength / 4)
                cut = *next;
        }
        Piece piece;
        piece.offset = qint32(at - start);
        piece.length = qint32(cut - at);
        const QStringView characters = QStringView(text).sliced(at, cut - at);
        piece.tab = characters.contains(u'\t');
        piece.span = estimate(characters, measure);
        ++m_inexact;
        block.pieces.push_back(std::move(piece));
        at = cut;
    }
    block.span = joinPieces(block, measure);
}

Span PiecedLine::estimate(QStringView text, TextMeasure &measure) const
{
    Span span;
    qsizetype from = 0;
    bool first = true;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text.at(i) != u'\t')
            continue;
        const Span part{i < text.size(), measure.estimate(text.sliced(from, i - from)), 0};
        span = first ? part : Span::join(span, part, measure);
        first = false;
        from = i + 1;
    }
    return span;
}

Span PiecedLine::joinPieces(const Block &block, const TextMeasure &measure)
{
    Span span;
    for (size_t i = 0; i < block.pieces.size(); ++i)
        span = i == 0 ? block.pieces[i].span : Span::join(span, block.pieces[i].span, measure);
    return span;
}

bool PiecedLine::holdsPreedit(const Found &found) const
{
    if (m_preedit.offset < 0 || m_preedit.text.isEmpty())
        return false;
    const Block &block = m_blocks[found.block];
    const Piece &piece = block.pieces[found.piece];
    const qint64 start = block.offset + piece.offset;
    if (m_preedit.offset < start)
        return false;
    if (m_preedit.offset < start + piece.length)
        return true;
    // At the line's end, the last piece.
    return m_preedit.offset == m_length && found.block + 1 == m_blocks.size()
           && found.piece + 1 == block.pieces.size();
}

void PiecedLine::shape(Block &block, Piece &piece, qreal start, const Source &source, TextMeasure &measure)
{
    const qreal past = piece.tab ? measure.pastStop(start) : 0;
    if (piece.shaped && (!piece.tab || piece.shapedAt == past))
        return;
    if (!piece.shaped && m_shaped >= MostShaped)
        forgetShapes();
    const size_t blockIndex = size_t(&block - m_blocks.data());
    const Found found{blockIndex, size_t(&piece - block.pieces.data()), start};
    QString text = source.buffer.text(source.lineStart + block.offset + piece.offset, piece.length);
    showBreakingCharacters(text);
    const qint64 preedit = preeditIn(found);
    piece.layout = layOut(text, measure, m_direction, past, &m_preedit, preedit, &piece.lead);
    if (!piece.shaped)
        ++m_shaped;
    piece.shaped = true;
    piece.shapedAt = past;
    if (!piece.exact)
        --m_inexact;
    piece.exact = true;
    if (&block == &m_blocks.back() && &piece == &block.pieces.back())
        m_jut = std::max<qreal>(0, piece.layout->lineAt(0).naturalTextWidth() - piece.layout->lineAt(0).horizontalAdvance());
    // What it really takes, now that it is shaped: the advance of its
    // characters, as the whole line advances over them (not its natural
    // width, which takes in what the last glyph juts out).
    const QTextLine line = piece.layout->lineAt(0);
    piece.extent = line.horizontalAdvance();
    piece.leadWidth = piece.lead ? past : 0;
    const qreal advance = piece.extent - piece.leadWidth;
    Span span{false, advance, 0};
    if (piece.tab) {
        // The tab stands at the line's own level: what comes before it in
        // the text stands on its left in a left-to-right line, on its right
        // in a right-to-left one.
        const qreal edge = line.cursorToX(piece.lead + layoutPosition(text.indexOf(u'\t'), preedit, m_preedit, false));
        const qreal before = rightToLeft() ? piece.extent - piece.leadWidth - edge : edge - piece.leadWidth;
        span = Span{true, before, past + advance - measure.afterTab(past + before)};
    }
    if (span.tab != piece.span.tab || span.before != piece.span.before || span.after != piece.span.after) {
        piece.span = span;
        block.span = joinPieces(block, measure);
        m_startsDirty = true;
    }
}

void PiecedLine::unshape(Piece &piece)
{
    if (!piece.shaped)
        return;
    piece.layout.reset();
    piece.shaped = false;
    --m_shaped;
}

void PiecedLine::forgetShapes()
{
    for (Block &block : m_blocks)
        for (Piece &piece : block.pieces)
            unshape(piece);
    m_shaped = 0;
}

void PiecedLine::updateStarts(TextMeasure &measure)
{
    if (!m_startsDirty && m_starts.size() == m_blocks.size())
        return;
    m_starts.resize(m_blocks.size());
    qreal x = 0;
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        m_starts[i] = x;
        const Block &block = m_blocks[i];
        x = block.read ? block.span.apply(x, measure) : x + qreal(block.length) * measure.averageWidth();
    }
    m_startsDirty = false;
}

qreal PiecedLine::blockEnd(size_t index, TextMeasure &measure)
{
    updateStarts(measure);
    const Block &block = m_blocks[index];
    const qreal start = m_starts[index];
    return block.read ? block.span.apply(start, measure) : start + qreal(block.length) * measure.averageWidth();
}

qreal PiecedLine::width(const Source &source, TextMeasure &measure)
{
    Q_UNUSED(source);
    // As Qt measures a line: what its last glyph juts out counts too.
    return blockEnd(m_blocks.size() - 1, measure) + m_jut;
}

size_t PiecedLine::blockAt(qint64 offset) const
{
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), offset,
                                        [](qint64 value, const Block &block) { return value < block.offset; });
    return after == m_blocks.begin() ? 0 : size_t(after - m_blocks.begin() - 1);
}

size_t PiecedLine::blockAtLogicalX(qreal x, TextMeasure &measure)
{
    updateStarts(measure);
    const auto after = std::lower_bound(m_starts.begin(), m_starts.end(), x);
    return after == m_starts.begin() ? 0 : size_t(after - m_starts.begin() - 1);
}

qreal PiecedLine::pieceEnd(const Piece &piece, qreal start, const TextMeasure &measure)
{
    return piece.span.apply(start, measure);
}

qreal PiecedLine::drawnAt(const Piece &piece, qreal start, TextMeasure &measure)
{
    // The piece's own characters begin start pixels from the line's left
    // end, or in a right-to-left line from its right end; what leads them
    // in the layout stands before that.
    if (rightToLeft())
        return blockEnd(m_blocks.size() - 1, measure) - start - (piece.extent - piece.leadWidth);
    return start - piece.leadWidth;
}

PiecedLine::Found PiecedLine::pieceAt(qint64 offset, const Source &source, TextMeasure &measure)
{
    offset = std::clamp<qint64>(offset, 0, m_length);
    const size_t index = blockAt(offset);
    read(index, source, measure);
    // Reading may have moved the block's start.
    const size_t blockIndex = blockAt(offset);
    read(blockIndex, source, measure);
    Block &block = m_blocks[blockIndex];
    size_t pieceIndex = block.pieces.size() - 1;
    for (size_t i = 0; i < block.pieces.size(); ++i) {
        if (offset < block.offset + block.pieces[i].offset + block.pieces[i].length) {
            pieceIndex = i;
            break;
        }
    }
    // Shaping may change the piece's width, so its start is found after:
    // what is before it in its block stays as it is.
    updateStarts(measure);
    qreal start = m_starts[blockIndex];
    for (size_t i = 0; i < pieceIndex; ++i)
        start = pieceEnd(block.pieces[i], start, measure);
    shape(block, block.pieces[pieceIndex], start, source, measure);
    return {blockIndex, pieceIndex, start};
}

PiecedLine::Found PiecedLine::pieceAtLogicalX(qreal x, const Source &source, TextMeasure &measure)
{
    size_t index = blockAtLogicalX(x, measure);
    read(index, source, measure);
    // Reading may have moved what follows: look again.
    index = blockAtLogicalX(x, measure);
    read(index, source, measure);
    updateStarts(measure);
    Block &block = m_blocks[index];
    qreal start = m_starts[index];
    for (size_t i = 0; i < block.pieces.size(); ++i) {
        Piece &piece = block.pieces[i];
        if (pieceEnd(piece, start, measure) < x && i + 1 < block.pieces.size()) {
            start = pieceEnd(piece, start, measure);
            continue;
        }
        shape(block, piece, start, source, measure);
        return {index, i, start};
    }
    return {index, block.pieces.size() - 1, start};
}

qreal PiecedLine::xOf(qint64 offset, const Source &source, TextMeasure &measure)
{
    const Found found = pieceAt(offset, source, measure);
    Piece &piece = m_blocks[found.block].pieces[found.piece];
    const int position = layoutPosition(std::clamp<qint64>(offset - pieceOffset(found), 0, piece.length),
                                        preeditIn(found), m_preedit, true);
    return drawnAt(piece, found.start, measure) + piece.layout->lineAt(0).cursorToX(piece.lead + position);
}

qint64 PiecedLine::offsetAt(qreal x, const Source &source, TextMeasure &measure)
{
    // Visual x to the logical x of the piece it falls in: in a right-to-left
    // line the pieces stand mirrored.
    const qreal total = blockEnd(m_blocks.size() - 1, measure);
    Found found = pieceAtLogicalX(rightToLeft() ? total - x : x, source, measure);
    if (rightToLeft()) {
        // Shaping the piece may have changed the width it was found by.
        const qreal now = blockEnd(m_blocks.size() - 1, measure);
        if (now != total)
            found = pieceAtLogicalX(now - x, source, measure);
    }
    Piece &piece = m_blocks[found.block].pieces[found.piece];
    const qreal at = drawnAt(piece, found.start, measure);
    const int position =
        piece.layout->lineAt(0).xToCursor(x - at, QTextLine::CursorBetweenCharacters) - piece.lead;
    return pieceOffset(found)
           + std::clamp<qint64>(textOffset(std::max(0, position), preeditIn(found), m_preedit), 0, piece.length);
}

void PiecedLine::paint(const Paint &paint, const Source &source, TextMeasure &measure)
{
    // What is shown is read and shaped first, until what stands in the
    // range no longer moves; then it is drawn where it then stands.
    std::vector<Found> shown;
    for (int round = 0; round < 4; ++round) {
        const qreal total = blockEnd(m_blocks.size() - 1, measure);
        const qreal from = rightToLeft() ? total - paint.right : paint.left;
        const qreal to = rightToLeft() ? total - paint.left : paint.right;
        std::vector<Found> now;
        Found found = pieceAtLogicalX(std::max<qreal>(from, 0), source, measure);
        while (true) {
            now.push_back(found);
            Block &block = m_blocks[found.block];
            const qreal end = pieceEnd(block.pieces[found.piece], found.start, measure);
            if (end >= to)
                break;
            if (found.piece + 1 < block.pieces.size()) {
                found = {found.block, found.piece + 1, end};
            } else if (found.block + 1 < m_blocks.size()) {
                read(found.block + 1, source, measure);
                found = {found.block + 1, 0, end};
            } else {
                break;
            }
            Block &next = m_blocks[found.block];
            shape(next, next.pieces[found.piece], found.start, source, measure);
        }
        const bool stable = total == blockEnd(m_blocks.size() - 1, measure) && !m_startsDirty;
        shown = std::move(now);
        if (stable)
            break;
        updateStarts(measure);
    }

    const Piece &first = m_blocks[shown.front().block].pieces[shown.front().piece];
    const qreal lineHeight = first.layout ? first.layout->lineAt(0).height() : measure.metrics().height();
    const qreal height = std::ceil(lineHeight);
    // Qt draws the text of a line whose selection shows inside the line's
    // own bounds, what juts out below cut off: so for every piece when the
    // selection shows in any.
    const qreal total = blockEnd(m_blocks.size() - 1, measure);
    bool selectionShows = paint.selectionEnd > m_length && total <= paint.right && total + height / 4 >= paint.left;
    for (size_t i = 0; i < shown.size() && !selectionShows; ++i) {
        const Found &found = shown[i];
        const Piece &piece = m_blocks[found.block].pieces[found.piece];
        const qint64 start = m_blocks[found.block].offset + piece.offset;
        const qint64 from = std::clamp<qint64>(paint.selectionStart - start, 0, piece.length);
        const qint64 to = std::clamp<qint64>(paint.selectionEnd - start, 0, piece.length);
        if (from >= to)
            continue;
        // A piece selected whole shows its selection; of one selected in
        // part, where the selected characters stand, whole pixels taken (a
        // sample of them, where there are many).
        if (from == 0 && to == piece.length) {
            selectionShows = true;
            break;
        }
        const qreal left = drawnAt(piece, found.start, measure);
        const QTextLine line = piece.layout->lineAt(0);
        const qint64 holds = preeditIn(found);
        const qint64 step = std::max<qint64>(1, (to - from) / 64);
        for (qint64 at = from; at <= to && !selectionShows; at = at == to ? to + 1 : std::min(to, at + step)) {
            const qreal x = left + line.cursorToX(piece.lead + layoutPosition(at, holds, m_preedit, false));
            selectionShows = std::ceil(x) >= paint.left && std::floor(x) <= paint.right;
        }
    }
    if (selectionShows) {
        QPainterPath bounds;
        bounds.addRect(QRectF(paint.left + paint.origin.x(), paint.origin.y(), paint.right - paint.left, lineHeight));
        paint.painter.save();
        paint.painter.setClipPath(bounds, Qt::IntersectClip);
    }
    for (const Found &found : shown) {
        Piece &piece = m_blocks[found.block].pieces[found.piece];
        Block &block = m_blocks[found.block];
        shape(block, piece, found.start, source, measure);
        const qint64 start = block.offset + piece.offset;
        const qint64 holds = preeditIn(found);
        const qint64 from = std::clamp<qint64>(paint.selectionStart - start, 0, piece.length);
        const qint64 to = std::clamp<qint64>(paint.selectionEnd - start, 0, piece.length);
        const QPointF at(paint.origin.x() + drawnAt(piece, found.start, measure), paint.origin.y());
        const QRectF clip(paint.left + paint.origin.x(), paint.origin.y(), paint.right - paint.left, height);
        drawLayout(*piece.layout, paint.painter, at, piece.lead + layoutPosition(from, holds, m_preedit, false),
                   piece.lead + layoutPosition(to, holds, m_preedit, false), paint.selectionFormat, clip);
    }
    if (selectionShows)
        paint.painter.restore();
    // The line's break selected: a little room after the line, as Qt draws it.
    if (paint.selectionEnd > m_length) {
        const qreal end = blockEnd(m_blocks.size() - 1, measure);
        paint.painter.fillRect(QRectF(paint.origin.x() + end, paint.origin.y(), height / 4, height),
                               paint.selectionFormat.background());
    }
}

void PiecedLine::drawCursor(QPainter &painter, QPointF origin, qint64 offset, const Source &source,
                            TextMeasure &measure)
{
    const Found found = pieceAt(offset, source, measure);
    Piece &piece = m_blocks[found.block].pieces[found.piece];
    const int position = layoutPosition(std::clamp<qint64>(offset - pieceOffset(found), 0, piece.length),
                                        preeditIn(found), m_preedit, true);
    piece.layout->drawCursor(&painter, QPointF(origin.x() + drawnAt(piece, found.start, measure), origin.y()),
                             piece.lead + position, 1);
}

void PiecedLine::setPreedit(const Preedit &preedit)
{
    if (preedit.text.isEmpty() && m_preedit.text.isEmpty())
        return;
    // The pieces it was in, and is now in, are shaped again.
    const auto unshapeAt = [this](qint64 offset) {
        if (offset < 0)
            return;
        for (qint64 at : {offset, std::max<qint64>(0, offset - 1)}) {
            Block &block = m_blocks[blockAt(at)];
            for (Piece &piece : block.pieces)
                unshape(piece);
        }
    };
    unshapeAt(m_preedit.offset);
    m_preedit = preedit;
    if (m_preedit.text.isEmpty())
        m_preedit.offset = -1;
    unshapeAt(m_preedit.offset);
    m_startsDirty = true;
}

bool PiecedLine::refine(const QDeadlineTimer &deadline, const Source &source, TextMeasure &measure)
{
    for (size_t i = 0; i < m_blocks.size() && m_unread > 0; ++i) {
        if (m_blocks[i].read)
            continue;
        read(i, source, measure);
        if (deadline.hasExpired())
            return false;
    }
    // The last piece is shaped for what its last glyph juts out; in a
    // right-to-left line every piece is shaped once, for its width.
    Block &last = m_blocks.back();
    if (!last.pieces.empty() && !last.pieces.back().exact) {
        updateStarts(measure);
        qreal start = m_starts.back();
        for (size_t i = 0; i + 1 < last.pieces.size(); ++i)
            start = pieceEnd(last.pieces[i], start, measure);
        Piece &piece = last.pieces.back();
        const bool shown = piece.shaped;
        shape(last, piece, start, source, measure);
        if (!shown)
            unshape(piece);
    }
    for (size_t i = 0; i < m_blocks.size() && rightToLeft() && m_inexact > 0; ++i) {
        Block &block = m_blocks[i];
        updateStarts(measure);
        qreal start = m_starts[i];
        for (Piece &piece : block.pieces) {
            if (!piece.exact) {
                const bool shown = piece.shaped;
                shape(block, piece, start, source, measure);
                if (!shown)
                    unshape(piece);
                if (deadline.hasExpired())
                    return false;
            }
            start = pieceEnd(piece, start, measure);
        }
    }
    return refined();
}

void PiecedLine::edited(qint64 offset, qint64 removed, qint64 added, const Source &source, TextMeasure &measure)
{
    // The blocks near the change (as far as a cut looks around it) become
    // blocks made afresh over the same stretch, read at once: the change is
    // where the caret is.
    const size_t first = blockAt(std::max<qint64>(0, offset - cuts::Window));
    const size_t last = std::max(first, blockAt(std::min(m_length, offset + removed + cuts::Window)));
    const qint64 delta = added - removed;
    const qint64 from = m_blocks[first].offset;
    const qint64 to = m_blocks[last].offset + m_blocks[last].length + delta;
    for (size_t i = first; i <= last; ++i) {
        Block &block = m_blocks[i];
        if (!block.read)
            m_unread -= block.length;
        for (Piece &piece : block.pieces) {
            unshape(piece);
            m_inexact -= piece.exact ? 0 : 1;
        }
    }
    std::vector<Block> made;
    makeBlocks(from, to, made);
    m_blocks.erase(m_blocks.begin() + qsizetype(first), m_blocks.begin() + qsizetype(last) + 1);
    m_blocks.insert(m_blocks.begin() + qsizetype(first), std::make_move_iterator(made.begin()),
                    std::make_move_iterator(made.end()));
    for (size_t i = first + made.size(); i < m_blocks.size(); ++i)
        m_blocks[i].offset += delta;
    m_length += delta;
    m_unread += to - from;
    m_startsDirty = true;
    if (m_preedit.offset > offset)
        m_preedit.offset = std::max(offset, m_preedit.offset + delta);
    for (size_t i = first; i < first + made.size(); ++i)
        read(i, source, measure);
}

} // namespace

} // namespace ulmeno
