// SPDX-License-Identifier: GPL-3.0-or-later
#include "layoutcache.h"

#include "safecuts.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ulmeno {

namespace {

// Lines whose layout is kept although they are not on the screen.
constexpr size_t MostKeptLines = 512;
// Characters the widest-line estimate reads in one go.
constexpr qint64 ScanPiece = qint64(1) << 16;
// A text this short is read through at once when its widest line must be
// found again; a longer one in idle time.
constexpr qint64 ScanAtOnce = qint64(1) << 20;
// The longest lines of a file as read whose widths are compared.
constexpr int CandidateLines = 64;
// How much wider than another a line of as many bytes can be, its tabs
// counted as the index counts them (the widest letters against the narrowest).
constexpr qint64 WidthPerByteRange = 4;
// Bytes of candidates measured before the rest are left.
constexpr qint64 MostMeasured = qint64(4) << 20;
// Of a line's start, how much is read at a time for its direction.
constexpr qint64 DirectionPiece = 4096;

} // namespace

LayoutCache::LayoutCache(const QFont &font)
{
    reset(nullptr, font);
}

LayoutCache::~LayoutCache() = default;

void LayoutCache::reset(const text::TextBuffer *buffer, const QFont &font)
{
    m_buffer = buffer;
    m_measure = std::make_unique<TextMeasure>(font, 80);
    // A plain text box's line: that of an empty paragraph in the font, its
    // leading included.
    QTextLayout empty(QString(), font);
    empty.setTextOption(m_measure->option());
    empty.beginLayout();
    QTextLine line = empty.createLine();
    line.setLeadingIncluded(true);
    empty.endLayout();
    m_lineHeight = std::max(1, int(std::ceil(line.height())));
    m_lines.clear();
    m_preeditLine = -1;
    m_preedit = {};
    m_widest = {};
    restartScan();
}

LineLayout::Source LayoutCache::source(qint64 line) const
{
    return {*m_buffer, m_buffer->lineStart(line)};
}

Qt::LayoutDirection LayoutCache::direction(qint64 line)
{
    return this->line(line).direction();
}

Qt::LayoutDirection LayoutCache::directionOf(qint64 start, qint64 length) const
{
    // The direction Qt gives the paragraph: that of its first letter with one.
    cuts::DirectionScan scan;
    auto direction = cuts::DirectionScan::Direction::Unknown;
    m_buffer->read(start, start + length, [&](QStringView piece) {
        direction = scan.feed(piece);
        return direction == cuts::DirectionScan::Direction::Unknown;
    }, DirectionPiece);
    return direction == cuts::DirectionScan::Direction::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
}

LineLayout &LayoutCache::line(qint64 line)
{
    auto found = m_lines.find(line);
    if (found != m_lines.end())
        return *found->second;
    const qint64 start = m_buffer->lineStart(line);
    const qint64 length = m_buffer->lineLength(line);
    std::unique_ptr<LineLayout> made = LineLayout::make(length, directionOf(start, length));
    if (line == m_preeditLine)
        made->setPreedit(m_preedit);
    return *m_lines.emplace(line, std::move(made)).first->second;
}

void LayoutCache::changed(const text::TextChange &change, qint64 linesBefore)
{
    const qint64 first = m_buffer->lineAt(change.position);
    const qint64 newLast = m_buffer->lineAt(change.position + change.added);
    const qint64 delta = m_buffer->lineCount() - linesBefore;
    const qint64 oldLast = newLast - delta;

    bool sameLine = false;
    if (delta == 0 && first == newLast) {
        // Within one line: a long line is told what changed, not read again,
        // unless the change turned the direction it runs in.
        const auto found = m_lines.find(first);
        const qint64 start = m_buffer->lineStart(first);
        const qint64 length = m_buffer->lineLength(first);
        if (found != m_lines.end() && found->second->fits(length) && length > LineLayout::WholeLength
            && directionOf(start, length) == found->second->direction()) {
            found->second->edited(change.position - start, change.removed, change.added, source(first), *m_measure);
            sameLine = true;
        }
    }
    if (!sameLine) {
        // Lines after the change keep their layout under their new numbers.
        std::map<qint64, std::unique_ptr<LineLayout>> kept;
        for (auto &[line, layout] : m_lines) {
            if (line < first)
                kept.emplace(line, std::move(layout));
            else if (line > oldLast)
                kept.emplace(line + delta, std::move(layout));
        }
        m_lines = std::move(kept);
    }
    if (m_preeditLine > oldLast)
        m_preeditLine += delta;

    // The widest line, where the change touched it, is found again: until
    // then the range stays as it was (the box notes the widths of the lines
    // the change made).
    if (m_widest.line > oldLast)
        m_widest.line += delta;
    if ((m_widest.line >= first && m_widest.line <= oldLast) || (!m_scan.done && change.position < m_scan.position))
        restartScan();
}

void LayoutCache::keepFew(qint64 firstShown, qint64 lastShown, qint64 caretLine)
{
    if (m_lines.size() <= MostKeptLines)
        return;
    for (auto at = m_lines.begin(); at != m_lines.end();) {
        const qint64 line = at->first;
        const bool needed = (line >= firstShown - 64 && line <= lastShown + 64) || line == caretLine
                            || at->second->length() > LineLayout::WholeLength;
        at = needed ? std::next(at) : m_lines.erase(at);
    }
}

void LayoutCache::clear()
{
    m_lines.clear();
}

void LayoutCache::setPreedit(qint64 line, const LineLayout::Preedit &preedit)
{
    if (m_preeditLine >= 0 && m_preeditLine != line) {
        const auto found = m_lines.find(m_preeditLine);
        if (found != m_lines.end())
            found->second->setPreedit({});
    }
    m_preeditLine = preedit.text.isEmpty() ? -1 : line;
    m_preedit = preedit;
    if (line >= 0)
        this->line(line).setPreedit(preedit);
}

void LayoutCache::noteWidth(qint64 line, qreal width)
{
    // The widest line measured narrower than thought: another may be the
    // widest now.
    if (line == m_widest.line && width < m_widest.width && m_scan.done) {
        restartScan();
        return;
    }
    if (width > m_widest.width)
        m_widest = {line, width};
    if (width > m_scan.best.width)
        m_scan.best = {line, width};
}

void LayoutCache::restartScan()
{
    m_scan = {};
    if (m_buffer && m_buffer->length() <= ScanAtOnce && m_buffer->indexed() && !m_buffer->isWholeSource())
        finishScan();
}

bool LayoutCache::findWidest(const QDeadlineTimer &deadline)
{
    if (!m_scan.done && m_buffer && m_buffer->isWholeSource() && m_scan.position == 0) {
        // Nothing to read until the index has found the longest lines.
        if (!m_buffer->indexed())
            return true;
        widestOfSource();
    }
    if (!m_scan.done)
        scanUntil(deadline);
    return m_scan.done;
}

void LayoutCache::widestOfSource()
{
    const std::vector<text::TextSource::LongLine> longest = m_buffer->source()->longestLines(CandidateLines);
    Widest best;
    const auto consider = [&](qint64 candidate) {
        const qreal width = line(candidate).width(source(candidate), *m_measure);
        if (best.line < 0 || width > best.width)
            best = {candidate, width};
    };
    qint64 measured = 0;
    for (const text::TextSource::LongLine &candidate : longest) {
        // A line this much shorter in bytes is narrower whatever it holds;
        // past a few megabytes the rest is left to the longest.
        if (candidate.bytes * WidthPerByteRange < longest.front().bytes || (measured > MostMeasured && best.line >= 0))
            break;
        if (candidate.line >= m_buffer->lineCount())
            continue;
        measured += candidate.bytes;
        consider(candidate.line);
    }
    // The widest of the lines shown meanwhile counts too, as wide as it is now.
    if (m_scan.best.line >= 0 && m_scan.best.line < m_buffer->lineCount())
        consider(m_scan.best.line);
    if (best.line < 0)
        best = {0, 0};
    m_scan.best = best;
    m_scan.done = true;
    m_scan.position = m_buffer->length();
    m_widest = best;
}

void LayoutCache::finishScan()
{
    scanUntil(QDeadlineTimer(QDeadlineTimer::Forever));
}

void LayoutCache::scanUntil(const QDeadlineTimer &deadline)
{
    if (!m_buffer)
        return;
    Scan &scan = m_scan;
    const qint64 length = m_buffer->length();
    TextMeasure &measure = *m_measure;
    while (scan.position < length && !deadline.hasExpired()) {
        const qint64 to = std::min(length, scan.position + ScanPiece);
        m_buffer->read(scan.position, to, [&](QStringView piece) {
            qsizetype from = 0;
            for (qsizetype i = 0; i < piece.size(); ++i) {
                const char16_t c = piece.at(i).unicode();
                if (c != u'\n' && c != u'\r' && c != u'\t')
                    continue;
                scan.x += measure.estimate(piece.sliced(from, i - from));
                if (c == u'\t') {
                    scan.x = measure.afterTab(scan.x);
                } else {
                    if (scan.x > scan.best.width)
                        scan.best = {scan.line, scan.x};
                    ++scan.line;
                    scan.x = 0;
                    // A CR LF is one break (a piece never ends inside one).
                    if (c == u'\r' && i + 1 < piece.size() && piece.at(i + 1) == u'\n')
                        ++i;
                }
                from = i + 1;
            }
            scan.x += measure.estimate(piece.sliced(from));
            return true;
        });
        scan.position = to;
    }
    if (scan.position < length)
        return;
    if (scan.x > scan.best.width)
        scan.best = {scan.line, scan.x};
    scan.done = true;
    // The widest by estimate is measured: what it shows is what counts.
    if (scan.best.line >= 0 && scan.best.line < m_buffer->lineCount()) {
        const qint64 widest = scan.best.line;
        scan.best.width = line(widest).width(source(widest), measure);
    }
    m_widest = scan.best;
}

} // namespace ulmeno
