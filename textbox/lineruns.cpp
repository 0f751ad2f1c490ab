// SPDX-License-Identifier: GPL-3.0-or-later
#include "lineruns.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace ulmeno {

namespace {

// More shaped runs than a screen holds are let go: a line scrolled through
// from end to end keeps only what was shown last.
constexpr int MostShaped = 256;
// A cut before a combining mark moves right, by this many characters at most.
constexpr int MostMarks = 32;

// True when a cut before index `at` would split a surrogate pair or part a combining mark from
// what it follows; a cut at either end of the text is never inside. Example: in "e" followed by a
// combining acute accent, a cut at 1 is inside.
bool isCutInside(QStringView text, qsizetype at)
{
    if (at <= 0 || at >= text.size())
        return false;
    return (text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate()) || text.at(at).isMark();
}

} // namespace

// A tab stop that is zero or negative falls back to 80; the width table has one entry for each of
// the 65,536 UTF-16 units, all -1 until asked.
TextMeasure::TextMeasure(const QFont &font, qreal tabStop)
    : m_font(font)
    , m_metrics(font)
    , m_tabStop(tabStop > 0 ? tabStop : 80)
    , m_width(0x10000, -1.0f)
{
    // A font that reports no average width falls back to the advance of 'x', so unread blocks
    // never count as zero wide.
    m_average = m_metrics.averageCharWidth();
    if (m_average <= 0)
        m_average = m_metrics.horizontalAdvance(QLatin1Char('x'));
}

qreal TextMeasure::afterTab(qreal x) const
{
    // The tab goes to the first stop strictly past x, so a tab starting on a stop moves a whole
    // stop: with stop 80, x = 79.9 gives 80 and x = 80 gives 160. The 1e-9 makes an x that divides
    // to a hair under a whole number count as on that stop.
    return (std::floor(x / m_tabStop + 1e-9) + 1) * m_tabStop;
}

// Sums each unit's advance, taken from the font once and kept in m_width. A surrogate pair is
// measured as a two-unit string each time and is not kept. Kerning and shaping between characters
// are not seen.
qreal TextMeasure::estimate(QStringView text)
{
    qreal sum = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            sum += m_metrics.horizontalAdvance(text.sliced(i, 2).toString());
            ++i;
            continue;
        }
        // The table has 0x10000 entries, so any char16_t indexes it.
        float &width = m_width[unit];
        if (width < 0)
            width = float(m_metrics.horizontalAdvance(QChar(unit)));
        sum += width;
    }
    return sum;
}

qreal Span::apply(qreal x, const TextMeasure &measure) const
{
    // Example: a span {tab, before 10, after 5} with stop 80 at x = 100 gives afterTab(110) = 160,
    // then 165; without a tab it is just x + before.
    return tab ? measure.afterTab(x + before) + after : x + before;
}

// Three cases: no tab in the first adds its width to the second's text before its tab; no tab in
// the second adds to what follows the first's tab. Worked case with stop 80: {tab,10,30} then
// {tab,20,5} gives {tab, 10, afterTab(50) + 5 = 85}; from x = 0 both ways reach 165.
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

// One stretch of a block: either a single tab or text with no tab. Its layout exists only while
// shaped is true.
struct LineRuns::Run
{
    // Run offsets are relative to the block; runs of a read block cover it end to end with no
    // gaps.
    int offset = 0; // in its block
    int length = 0;
    bool tab = false;
    bool shaped = false;
    qreal width = 0; // of a run of text; a tab's depends on where it starts
    std::unique_ptr<QTextLayout> layout;
};

// Until read, a block has no runs and its width counts as its length times the average width; once
// read, span folds its runs' widths.
struct LineRuns::Block
{
    qint64 offset = 0; // in the line
    qint64 length = 0;
    bool read = false;
    Span span;
    std::vector<Run> runs;
};

// Every block starts unread, so m_unread starts as the line's whole length.
LineRuns::LineRuns(qint64 length, const TextMeasure &measure)
    : m_length(length)
{
    makeBlocks(0, length, m_blocks);
    for (const Block &block : m_blocks)
        m_unread += block.length;
    Q_UNUSED(measure);
}

LineRuns::~LineRuns() = default;

// Cuts [from, to) into blocks of BlockLength, the last one shorter: 40,000 characters become
// 16,384, 16,384 and 7,232. When from equals to, one empty block is made.
void LineRuns::makeBlocks(qint64 from, qint64 to, std::vector<Block> &into) const
{
    // At least one block, so that an empty line has somewhere to be.
    do {
        Block block;
        block.offset = from;
        block.length = std::min(BlockLength, to - from);
        into.push_back(std::move(block));
        from += into.back().length;
    } while (from < to);
}

// Moves a cut right past low surrogates and combining marks, reading only a window that starts one
// character before it so the unit before the cut is seen. The ends of the line are returned
// clamped.
qint64 LineRuns::safeBoundary(qint64 offset, const Source &source) const
{
    if (offset <= 0 || offset >= m_length)
        return std::clamp<qint64>(offset, 0, m_length);
    const qint64 from = std::max<qint64>(0, offset - 1);
    const qint64 to = std::min(m_length, offset + MostMarks + 1);
    const QString around = source.buffer.text(source.lineStart + from, to - from);
    qsizetype at = offset - from;
    // Stops after MostMarks characters, so a long string of marks is cut anyway.
    while (at < around.size() && isCutInside(around, at) && at - (offset - from) < MostMarks)
        ++at;
    return from + at;
}

QString LineRuns::runText(const Block &block, const Run &run, const Source &source) const
{
    return source.buffer.text(source.lineStart + block.offset + run.offset, run.length);
}

// Splits the block's text into runs with estimated widths and folds them into its span. A block
// already read is left as it is.
void LineRuns::read(size_t index, const Source &source, TextMeasure &measure)
{
    Block &block = m_blocks[index];
    if (block.read)
        return;
    // The block's ends never cut a character in two: an end that would moves
    // right, taking from the next block (never read yet when it must give).
    const qint64 end = safeBoundary(block.offset + block.length, source);
    // The end moves only when the next block is unread and longer than the move. Otherwise the
    // block keeps its end. The last block has no next, and its end is the line's end.
    if (end != block.offset + block.length && index + 1 < m_blocks.size()) {
        Block &next = m_blocks[index + 1];
        const qint64 moved = end - (block.offset + block.length);
        if (!next.read && moved < next.length) {
            next.offset += moved;
            next.length -= moved;
            block.length += moved;
        }
    }
    // The text is read after the end may have moved, so it takes in the characters taken from the
    // next block.
    const QString text = source.buffer.text(source.lineStart + block.offset, block.length);
    block.runs.clear();
    // Every tab follows a run of text, empty where there is none, and so does
    // the block's end: pre-edit text always has a run to be shown in.
    const auto addText = [&](qsizetype from, qsizetype to) {
        Run run;
        run.offset = int(from);
        run.length = int(to - from);
        run.width = measure.estimate(QStringView(text).sliced(from, to - from));
        block.runs.push_back(std::move(run));
    };
    qsizetype at = 0;
    while (at < text.size()) {
        if (text.at(at) == u'\t') {
            // A tab at the block's start, or right after another tab, gets an empty text run
            // before it: "\t\tab" becomes "", tab, "", tab, "ab".
            if (block.runs.empty() || block.runs.back().tab)
                addText(at, at);
            Run tab;
            tab.offset = int(at);
            tab.length = 1;
            tab.tab = true;
            block.runs.push_back(std::move(tab));
            ++at;
            continue;
        }
        // A text run stops at RunLength or at the next tab, whichever comes first.
        qsizetype end = std::min<qsizetype>(text.size(), at + RunLength);
        const qsizetype tab = QStringView(text).sliced(at, end - at).indexOf(u'\t');
        if (tab >= 0) {
            end = at + tab;
        } else if (end < text.size()) {
            // Cut before a character that stands alone; never inside one.
            qsizetype cut = end;
            // Backs up past units that cannot be cut before, but keeps at least one character so
            // the loop always moves on.
            while (cut > at + 1 && isCutInside(text, cut))
                --cut;
            end = cut;
        }
        addText(at, end);
        at = end;
    }
    // A block that is empty or ends in a tab gets an empty text run at its end.
    if (block.runs.empty() || block.runs.back().tab)
        addText(at, at);
    joinRuns(block, measure);
    block.read = true;
    // Characters taken from the next block were counted as unread there, so subtracting the
    // block's grown length keeps m_unread right. Starts are stale now that the span replaces the
    // average estimate.
    m_unread -= block.length;
    m_startsDirty = true;
}

// The run holds the pre-edit when its offset lies in [start, end] of a text run. At a run's start
// it holds it only if the run before is a tab, or if the run opens a block whose previous block is
// unread or has no runs. Otherwise the run that ends there holds it.
bool LineRuns::holdsPreedit(const Block &block, const Run &run) const
{
    if (m_preeditAt < 0 || m_preedit.isEmpty() || run.tab)
        return false;
    const qint64 at = block.offset + run.offset;
    if (m_preeditAt < at || m_preeditAt > at + run.length)
        return false;
    // Where two runs meet, the first one takes it.
    const size_t index = size_t(&block - m_blocks.data());
    const size_t runIndex = size_t(&run - block.runs.data());
    if (m_preeditAt == at && runIndex > 0)
        return block.runs[runIndex - 1].tab;
    if (m_preeditAt == at && runIndex == 0 && index > 0) {
        const Block &before = m_blocks[index - 1];
        return !before.read || before.runs.empty() || before.runs.back().tab;
    }
    return true;
}

// Folds the runs left to right: a text run is {no tab, width, 0} and a tab is {tab, 0, 0}.
// Example: "ab\tc" with widths 14 and 7 gives {tab, 14, 7}.
void LineRuns::joinRuns(Block &block, const TextMeasure &measure)
{
    Span span;
    for (size_t i = 0; i < block.runs.size(); ++i) {
        const Run &run = block.runs[i];
        const Span runSpan = run.tab ? Span{true, 0, 0} : Span{false, run.width, 0};
        span = i == 0 ? runSpan : Span::join(span, runSpan, measure);
    }
    block.span = span;
}

void LineRuns::shape(Block &block, Run &run, const Source &source, TextMeasure &measure)
{
    if (run.shaped || run.tab)
        return;
    const bool preedit = holdsPreedit(block, run);
    // An empty run with no pre-edit gets no layout and counts as zero wide.
    if (run.length == 0 && !preedit) {
        run.width = 0;
        return;
    }
    // Once MostShaped layouts are held, every one is dropped before another is made.
    if (m_shaped >= MostShaped)
        forgetShapes();
    const qint64 at = block.offset + run.offset;
    // The layout holds only this run's text, with no wrapping and the box's tab stop distance.
    auto layout = std::make_unique<QTextLayout>(runText(block, run, source), measure.font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(measure.tabStop());
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    if (preedit) {
        layout->setPreeditArea(int(m_preeditAt - at), m_preedit);
        layout->setFormats(m_preeditFormats);
    }
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLeadingIncluded(true);
    layout->endLayout();
    // The shaped width includes any pre-edit text, so what follows moves right by it. A change
    // re-folds the block's span and makes the starts stale.
    const qreal width = line.naturalTextWidth();
    if (width != run.width) {
        run.width = width;
        joinRuns(block, measure);
        m_startsDirty = true;
    }
    run.layout = std::move(layout);
    run.shaped = true;
    ++m_shaped;
}

void LineRuns::forgetShapes()
{
    for (Block &block : m_blocks) {
        for (Run &run : block.runs) {
            run.layout.reset();
            run.shaped = false;
        }
    }
    m_shaped = 0;
}

void LineRuns::updateStarts(TextMeasure &measure)
{
    // Rebuilt when stale, or when the count of blocks changed since the last build.
    if (!m_startsDirty && m_starts.size() == m_blocks.size())
        return;
    m_starts.resize(m_blocks.size());
    qreal x = 0;
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        m_starts[i] = x;
        const Block &block = m_blocks[i];
        // Each block starts where the one before ends: read blocks through their span, unread ones
        // at length times the average. With an average of 7, an unread first block of 16,384 puts
        // the second at 114,688.
        x = block.read ? block.span.apply(x, measure) : x + qreal(block.length) * measure.averageWidth();
    }
    m_startsDirty = false;
}

qreal LineRuns::width(TextMeasure &measure)
{
    updateStarts(measure);
    const Block &last = m_blocks.back();
    const qreal start = m_starts.back();
    return last.read ? last.span.apply(start, measure) : start + qreal(last.length) * measure.averageWidth();
}

// Block offsets rise, so this is the last block starting at or before offset. An offset equal to
// the line's length lands in the last block.
size_t LineRuns::blockAt(qint64 offset) const
{
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), offset,
                                        [](qint64 value, const Block &block) { return value < block.offset; });
    return after == m_blocks.begin() ? 0 : size_t(after - m_blocks.begin() - 1);
}

// Starts never fall, since widths are not negative, so a binary search finds the last block
// starting at or before x; an x left of them all gives block 0.
size_t LineRuns::blockAtX(qreal x, TextMeasure &measure)
{
    updateStarts(measure);
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), x);
    return after == m_starts.begin() ? 0 : size_t(after - m_starts.begin() - 1);
}

qreal LineRuns::runX(const Run &run, qreal x, const TextMeasure &measure) const
{
    return run.tab ? measure.afterTab(x) : x + run.width;
}

// Positions past the pre-edit place move right by its length. At that place, a preeditCursor of 0
// or more lands inside the pre-edit, and -1 lands before it. Example: pre-edit "xy" at 3 maps 5 to
// 7, and 3 with cursor 1 to 4.
int LineRuns::layoutPosition(const Block &block, const Run &run, qint64 offset, int preeditCursor) const
{
    const int inRun = int(offset - block.offset - run.offset);
    if (!run.layout || run.layout->preeditAreaText().isEmpty())
        return inRun;
    const int preeditAt = run.layout->preeditAreaPosition();
    if (inRun < preeditAt)
        return inRun;
    if (inRun == preeditAt && preeditCursor >= 0)
        return inRun + std::min<int>(preeditCursor, run.layout->preeditAreaText().size());
    return inRun == preeditAt ? inRun : inRun + run.layout->preeditAreaText().size();
}

qreal LineRuns::xOf(qint64 offset, const Source &source, TextMeasure &measure, int preeditCursor)
{
    offset = std::clamp<qint64>(offset, 0, m_length);
    const size_t index = blockAt(offset);
    read(index, source, measure);
    Block &block = m_blocks[index];
    // The run the offset is in, or the last one at the block's end; shaping
    // it may change its width, so the x of its start is worked out after.
    size_t runIndex = block.runs.size() - 1;
    for (size_t i = 0; i < block.runs.size(); ++i) {
        const Run &run = block.runs[i];
        // An offset at a run's end belongs to the next run, unless this run holds the pre-edit.
        if (offset < block.offset + run.offset + run.length || holdsPreedit(block, run)) {
            runIndex = i;
            break;
        }
    }
    Run &run = block.runs[runIndex];
    shape(block, run, source, measure);
    // Starts are rebuilt after shaping, since shaping may have changed this block's width.
    updateStarts(measure);
    qreal start = m_starts[index];
    for (size_t i = 0; i < runIndex; ++i)
        start = runX(block.runs[i], start, measure);
    const qint64 inRun = offset - block.offset - run.offset;
    if (run.tab)
        return inRun == 0 ? start : measure.afterTab(start);
    // Only an empty run without pre-edit lacks a layout. The caret then stands at its start.
    if (!run.layout)
        return start;
    return start + run.layout->lineAt(0).cursorToX(layoutPosition(block, run, offset, preeditCursor));
}

qint64 LineRuns::offsetAt(qreal x, const Source &source, TextMeasure &measure)
{
    if (x <= 0)
        return 0;
    size_t index = blockAtX(x, measure);
    // Reading turns an estimate into run widths, which can shift the starts of the blocks after.
    // So the block under x is looked for again and read.
    read(index, source, measure);
    // Reading may have moved what follows: look again.
    index = blockAtX(x, measure);
    read(index, source, measure);
    Block &block = m_blocks[index];
    updateStarts(measure);
    qreal start = m_starts[index];
    for (size_t i = 0; i < block.runs.size(); ++i) {
        Run &run = block.runs[i];
        // Runs passed over keep the widths they have, as xOf() takes them;
        // only the one under x is shaped.
        if (x >= runX(run, start, measure) && i + 1 < block.runs.size()) {
            start = runX(run, start, measure);
            continue;
        }
        shape(block, run, source, measure);
        const qreal end = runX(run, start, measure);
        const qint64 at = block.offset + run.offset;
        if (run.tab)
            return x - start < (end - start) / 2 ? at : at + 1;
        if (x >= end || !run.layout)
            return at + run.length;
        int cursor = run.layout->lineAt(0).xToCursor(x - start, QTextLine::CursorBetweenCharacters);
        // A place inside pre-edit text is the pre-edit's own place.
        const int preeditAt = run.layout->preeditAreaPosition();
        const int preeditLength = run.layout->preeditAreaText().size();
        // Layout positions past the pre-edit go back by its length; inside it, they clamp to its
        // place. Example: pre-edit at 2 of length 3, cursor 6 gives 3, cursor 4 gives 2.
        if (preeditLength > 0 && cursor > preeditAt)
            cursor = std::max(preeditAt, cursor - preeditLength);
        return at + cursor;
    }
    return block.offset + block.length;
}

void LineRuns::setPreedit(qint64 offset, const QString &text, const QList<QTextLayout::FormatRange> &formats)
{
    if (offset == m_preeditAt && text == m_preedit && m_preeditFormats.isEmpty() == formats.isEmpty())
        return;
    // The runs it was in, and is now in, are shaped again.
    const auto unshape = [this](qint64 at) {
        if (at < 0)
            return;
        Block &block = m_blocks[blockAt(at)];
        for (Run &run : block.runs) {
            if (run.shaped) {
                run.layout.reset();
                run.shaped = false;
                --m_shaped;
            }
        }
    };
    unshape(m_preeditAt);
    // Empty text clears the pre-edit, to offset -1.
    m_preeditAt = text.isEmpty() ? -1 : offset;
    m_preedit = text;
    m_preeditFormats = formats;
    unshape(m_preeditAt);
    m_startsDirty = true;
}

bool LineRuns::refine(const QDeadlineTimer &deadline, const Source &source, TextMeasure &measure)
{
    // The deadline is checked after each block, so every call with unread blocks reads at least
    // one.
    for (size_t i = 0; i < m_blocks.size() && m_unread > 0; ++i) {
        if (m_blocks[i].read)
            continue;
        read(i, source, measure);
        if (deadline.hasExpired())
            break;
    }
    return m_unread == 0;
}

void LineRuns::edited(qint64 offset, qint64 removed, qint64 added, const Source &source, TextMeasure &measure)
{
    // The blocks the change touches become blocks made afresh over the same
    // stretch, read at once: the change is where the caret is.
    const size_t first = blockAt(offset);
    // The blocks from the one holding offset to the one holding the removed stretch's end are
    // replaced by blocks made afresh over the same stretch. Example: three blocks of 16,384;
    // removing 1,000 at 16,000 remakes blocks 0 and 1 as 16,384 and 15,384. The third then starts
    // at 31,768.
    size_t last = blockAt(offset + removed);
    last = std::max(first, last);
    const qint64 from = m_blocks[first].offset;
    const qint64 to = m_blocks[last].offset + m_blocks[last].length + added - removed;
    const qint64 delta = added - removed;
    for (size_t i = first; i <= last; ++i) {
        const Block &block = m_blocks[i];
        // The blocks about to go take their unread length and shaped layouts out of the counts
        // first.
        if (!block.read)
            m_unread -= block.length;
        for (const Run &run : block.runs)
            m_shaped -= run.shaped ? 1 : 0;
    }
    std::vector<Block> made;
    makeBlocks(from, to, made);
    for (const Block &block : made)
        m_unread += block.length;
    m_blocks.erase(m_blocks.begin() + qsizetype(first), m_blocks.begin() + qsizetype(last) + 1);
    m_blocks.insert(m_blocks.begin() + qsizetype(first), std::make_move_iterator(made.begin()),
                    std::make_move_iterator(made.end()));
    // Blocks after the edited stretch only shift by delta; their runs keep their block-relative
    // offsets and stay valid.
    for (size_t i = first + made.size(); i < m_blocks.size(); ++i)
        m_blocks[i].offset += delta;
    m_length += delta;
    m_startsDirty = true;
    for (size_t i = first; i < first + made.size(); ++i)
        read(i, source, measure);
}

void LineRuns::paint(const Paint &paint, const Source &source, TextMeasure &measure)
{
    QPainter &painter = paint.painter;
    // Painting starts at the block under the left edge of the part to paint; each block is read as
    // it is reached.
    size_t index = blockAtX(std::max<qreal>(0, paint.left), measure);
    for (; index < m_blocks.size(); ++index) {
        read(index, source, measure);
        // Reading and shaping can move later blocks, so starts are rebuilt for every block before
        // its start is used.
        updateStarts(measure);
        qreal start = m_starts[index];
        if (start > paint.right)
            break;
        Block &block = m_blocks[index];
        for (Run &run : block.runs) {
            if (start > paint.right)
                return;
            // Runs wholly left of the painted part are passed without shaping.
            if (runX(run, start, measure) < paint.left) {
                start = runX(run, start, measure);
                continue;
            }
            shape(block, run, source, measure);
            const qreal end = runX(run, start, measure);
            const qint64 at = block.offset + run.offset;
            // The selection is clipped to this run. Only a nonempty overlap, selectedFrom <
            // selectedTo, is drawn.
            const qint64 selectedFrom = std::max(paint.selectionStart, at) - at;
            const qint64 selectedTo = std::min(paint.selectionEnd, at + run.length) - at;
            const QPointF place(paint.origin.x() + start, paint.origin.y());
            if (run.tab) {
                if (selectedFrom < selectedTo)
                    painter.fillRect(QRectF(place, QSizeF(end - start, paint.lineHeight)), paint.selectionBackground);
            } else if (run.layout) {
                QList<QTextLayout::FormatRange> selections;
                if (selectedFrom < selectedTo) {
                    QTextLayout::FormatRange selected;
                    // With -1, a selection that only starts at the pre-edit place begins before
                    // the pre-edit text. A selection reaching past that place covers the pre-edit
                    // too.
                    selected.start = layoutPosition(block, run, at + selectedFrom, -1);
                    selected.length = layoutPosition(block, run, at + selectedTo, -1) - selected.start;
                    selected.format.setBackground(paint.selectionBackground);
                    selected.format.setForeground(paint.selectionText);
                    selections << selected;
                }
                run.layout->draw(&painter, place, selections);
            }
            start = end;
        }
    }
    // The room for a selected line break is filled right of the line's full width.
    if (paint.lineEndSelection > 0) {
        const qreal end = width(measure);
        painter.fillRect(QRectF(QPointF(paint.origin.x() + end, paint.origin.y()),
                                QSizeF(paint.lineEndSelection, paint.lineHeight)),
                         paint.selectionBackground);
    }
}

} // namespace ulmeno
