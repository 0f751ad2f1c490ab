// SPDX-License-Identifier: GPL-3.0-or-later
// The block index of a file's bytes: for each 4 KiB block, the breaks and
// (UTF-8 only) the UTF-16 units before it. Blocks are published one at a
// time with a release store of their count, so a reader that loads the
// count with acquire may use every entry below it while indexing goes on;
// beyond it, the queries scan the bytes at the indexer's own speed.
#include "textbuffer.h"

#include "scan.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace ulmeno::text {

namespace {

// Cancellation is looked at every this many blocks (256 KiB).
constexpr qint64 CancelStride = 64;

} // namespace

TextSource::TextSource(QByteArray bytes, TextEncoding encoding)
    : m_bytes(std::move(bytes))
    , m_encoding(encoding)
    , m_size(m_bytes.size())
    , m_blockCount((m_size + BlockSize - 1) >> BlockShift)
    , m_blocks(new Block[m_blockCount + 1])
    , m_longest(new BlockLongest[std::max<qint64>(m_blockCount, 1)])
{
    if (m_blockCount == 0)
        m_checksum = Checksum::of(data(), 0);
}

TextSource::TextSource(QByteArray bytes, Detect)
    : TextSource(std::move(bytes), TextEncoding::Utf8)
{
    // Nothing to count: no letter beyond ASCII either.
    m_detecting = m_blockCount > 0;
    if (m_blockCount == 0)
        m_encoding = TextEncoding::Cp1250;
}

const QByteArray &TextSource::bytes() const
{
    return m_bytes;
}

TextEncoding TextSource::encoding() const
{
    return m_encoding;
}

void TextSource::buildIndex(const std::atomic<bool> *cancel)
{
    if (indexed())
        return;
    const std::lock_guard lock(m_building);
    indexUpTo(m_blockCount, cancel);
}

void TextSource::buildIndexOf(qint64 bytes)
{
    const std::lock_guard lock(m_building);
    indexUpTo(std::min(m_blockCount, (std::max<qint64>(bytes, 0) + BlockSize - 1) >> BlockShift), nullptr);
}

bool TextSource::indexed() const
{
    return m_published.load(std::memory_order_acquire) == m_blockCount + 1;
}

qint64 TextSource::indexedBytes() const
{
    return std::min(m_size, (m_published.load(std::memory_order_acquire) - 1) << BlockShift);
}

void TextSource::indexUpTo(qint64 blocks, const std::atomic<bool> *cancel)
{
    // Only the holder of m_building writes, so the relaxed load sees its own stores.
    qint64 block = m_published.load(std::memory_order_relaxed) - 1;
    Block counts = m_blocks[block];
    for (; block < blocks; ++block) {
        // Once a byte is no UTF-8 the file is code page 1250, whose
        // characters are its bytes.
        const bool utf8 = m_encoding == TextEncoding::Utf8 && !m_seen.invalid;
        if (cancel && block % CancelStride == 0 && cancel->load(std::memory_order_relaxed))
            return;
        const qint64 start = block << BlockShift;
        const qint64 end = std::min(start + BlockSize, m_size);
        const qint64 breaks = countBreaks(data(), m_size, start, end);
        counts.breaks += breaks;
        noteLongestLine(block, start, end, breaks);
        if (utf8) {
            const UnitCount units = countUnits(data(), m_size, start + skipOf(counts), end, m_detecting ? &m_seen : nullptr);
            counts.units = quint64(unitsOf(counts) + units.units) | (quint64(units.next - end) << SkipShift);
        } else {
            counts.units = quint64(end);
        }
        m_blocks[block + 1] = counts;
        // Published with the last block, so that whoever sees indexed() sees it.
        if (end < m_size) {
            m_summing.add(data() + start, end - start);
        } else {
            m_checksum = m_summing.finish(data() + start, end - start);
            if (m_detecting) {
                m_detecting = false;
                if (m_seen.invalid || !m_seen.nonAscii)
                    m_encoding = TextEncoding::Cp1250;
            }
        }
        m_published.store(block + 2, std::memory_order_release);
    }
}

void TextSource::noteLongestLine(qint64 block, qint64 start, qint64 end, qint64 breaks)
{
    // The block is in the cache already: looking at its breaks and tabs
    // again costs little beside reading it. A tab counts as the letters it
    // may stand for, so that a line of tabs is not taken for a short one.
    const uchar *bytes = data();
    qint64 longest = -1;
    qint64 longestEnd = start;
    const qint64 lineFrom = m_lineFrom;
    const qint64 lineTabs = m_lineTabs;
    // Tabs are looked for once a block when it has none.
    qint64 tab = start;
    qint64 nextTab = start - 1;
    const auto tabsUpTo = [&](qint64 at) {
        while (tab < at) {
            if (nextTab < tab) {
                const auto *found = static_cast<const uchar *>(std::memchr(bytes + tab, '\t', size_t(end - tab)));
                nextTab = found ? found - bytes : end;
            }
            if (nextTab >= at) {
                tab = at;
                return;
            }
            ++m_lineTabs;
            tab = nextTab + 1;
        }
    };
    const auto lineEnds = [&](qint64 at, qint64 next) {
        tabsUpTo(at);
        const qint64 weight = at - m_lineFrom + m_lineTabs * (TabWeight - 1);
        if (weight > longest) {
            longest = weight;
            longestEnd = at;
        }
        tabsUpTo(next);
        m_lineFrom = next;
        m_lineTabs = 0;
    };
    qint64 found = 0;
    for (qint64 at = start; at < end;) {
        const auto *lf = static_cast<const uchar *>(std::memchr(bytes + at, '\n', size_t(end - at)));
        if (!lf)
            break;
        const qint64 brk = lf - bytes;
        lineEnds(brk > 0 && bytes[brk - 1] == '\r' ? std::max(brk - 1, m_lineFrom) : brk, brk + 1);
        ++found;
        at = brk + 1;
    }
    if (found != breaks) {
        // Lone CRs break lines too: the slow way for this block.
        longest = -1;
        m_lineFrom = lineFrom;
        m_lineTabs = lineTabs;
        tab = start;
        nextTab = start - 1;
        for (qint64 at = start; at < end; ++at) {
            if (bytes[at] == '\n')
                lineEnds(at > 0 && bytes[at - 1] == '\r' ? std::max(at - 1, m_lineFrom) : at, at + 1);
            else if (bytes[at] == '\r' && (at + 1 >= m_size || bytes[at + 1] != '\n'))
                lineEnds(at, at + 1);
        }
    }
    if (end == m_size)
        lineEnds(m_size, m_size);
    else
        tabsUpTo(end);
    m_longest[block] = {quint32(std::clamp<qint64>(longest, 0, UINT32_MAX)),
                        quint16(std::max(longestEnd, start) - start)};
}

std::vector<TextSource::LongLine> TextSource::longestLines(int most) const
{
    std::vector<LongLine> lines;
    if (!indexed() || most <= 0)
        return lines;
    std::vector<qint64> blocks(static_cast<size_t>(m_blockCount));
    for (qint64 block = 0; block < m_blockCount; ++block)
        blocks[size_t(block)] = block;
    const auto longer = [this](qint64 a, qint64 b) { return m_longest[a].bytes > m_longest[b].bytes; };
    const size_t count = std::min<size_t>(size_t(most), blocks.size());
    std::partial_sort(blocks.begin(), blocks.begin() + qsizetype(count), blocks.end(), longer);
    for (size_t at = 0; at < count; ++at) {
        const qint64 block = blocks[at];
        const qint64 end = (block << BlockShift) + m_longest[block].end;
        lines.push_back({breaksBefore(end), qint64(m_longest[block].bytes)});
    }
    if (lines.empty())
        lines.push_back({0, 0});
    return lines;
}

qint64 TextSource::publishedBlockFor(qint64 byte) const
{
    return std::min(byte >> BlockShift, m_published.load(std::memory_order_acquire) - 1);
}

qint64 TextSource::breaksBefore(qint64 byte) const
{
    byte = std::clamp<qint64>(byte, 0, m_size);
    const qint64 block = publishedBlockFor(byte);
    return m_blocks[block].breaks + countBreaks(data(), m_size, block << BlockShift, byte);
}

qint64 TextSource::unitsBefore(qint64 byte) const
{
    byte = std::clamp<qint64>(byte, 0, m_size);
    if (m_encoding == TextEncoding::Cp1250)
        return byte;
    const qint64 block = publishedBlockFor(byte);
    const qint64 from = (block << BlockShift) + skipOf(m_blocks[block]);
    if (byte <= from)
        return unitsOf(m_blocks[block]);
    return unitsOf(m_blocks[block]) + countUnits(data(), m_size, from, byte).units;
}

TextSource::Place TextSource::placeOfUnit(qint64 unit) const
{
    unit = std::max<qint64>(unit, 0);
    if (m_encoding == TextEncoding::Cp1250) {
        unit = std::min(unit, m_size);
        return {unit, unit};
    }
    // The last published block that starts at or before the unit.
    const qint64 published = m_published.load(std::memory_order_acquire);
    qint64 low = 0;
    qint64 high = published - 1;
    while (low < high) {
        const qint64 middle = (low + high + 1) / 2;
        if (unitsOf(m_blocks[middle]) <= unit)
            low = middle;
        else
            high = middle - 1;
    }
    qint64 at = std::min((low << BlockShift) + skipOf(m_blocks[low]), m_size);
    qint64 units = unitsOf(m_blocks[low]);
    if (low == published - 1) {
        // Beyond the index: whole blocks passed at the indexer's speed.
        for (;;) {
            const qint64 blockEnd = std::min(((at >> BlockShift) + 1) << BlockShift, m_size);
            if (blockEnd == m_size)
                break;
            const UnitCount block = countUnits(data(), m_size, at, blockEnd);
            if (units + block.units > unit)
                break;
            units += block.units;
            at = block.next;
        }
    }
    const UnitCount rest = countUnitsUpTo(data(), m_size, at, m_size, unit - units);
    return {rest.next, units + rest.units};
}

qint64 TextSource::lineEnd(qint64 n) const
{
    if (n < 1)
        return 0;
    // The last published block with fewer than n breaks before it.
    const qint64 published = m_published.load(std::memory_order_acquire);
    qint64 low = 0;
    qint64 high = published - 1;
    while (low < high) {
        const qint64 middle = (low + high + 1) / 2;
        if (m_blocks[middle].breaks < n)
            low = middle;
        else
            high = middle - 1;
    }
    qint64 at = low << BlockShift;
    qint64 breaks = m_blocks[low].breaks;
    if (low + 1 < published) // the index says the break is in this block
        return findBreak(data(), m_size, at, std::min(at + BlockSize, m_size), n - breaks, nullptr);
    while (at < m_size) {
        const qint64 blockEnd = std::min(at + BlockSize, m_size);
        const qint64 inBlock = countBreaks(data(), m_size, at, blockEnd);
        if (breaks + inBlock >= n)
            return findBreak(data(), m_size, at, blockEnd, n - breaks, nullptr);
        breaks += inBlock;
        at = blockEnd;
    }
    return -1;
}

} // namespace ulmeno::text
