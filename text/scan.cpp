// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define ULMENO_TEXT_SSE2 1
#endif

namespace ulmeno::text {

namespace {

// Without -mpopcnt (the baseline x86-64 has none) the builtin is a library call.
inline int bitCount(quint32 x)
{
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return int((x * 0x01010101u) >> 24);
}

inline bool isBreakAt(const uchar *bytes, qint64 size, qint64 at)
{
    return bytes[at] == '\n' || (bytes[at] == '\r' && (at + 1 == size || bytes[at + 1] != '\n'));
}

#ifdef ULMENO_TEXT_SSE2
// -1 in each lane whose byte ends a break; next holds the bytes one further on.
inline __m128i breakLanes(__m128i here, __m128i next)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i isLf = _mm_cmpeq_epi8(here, lf);
    const __m128i isCr = _mm_cmpeq_epi8(here, cr);
    const __m128i crBeforeLf = _mm_and_si128(isCr, _mm_cmpeq_epi8(next, lf));
    return _mm_or_si128(isLf, _mm_andnot_si128(crBeforeLf, isCr));
}

inline __m128i load(const uchar *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

inline __m128i load(const char16_t *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

// -1 in each of the eight units that ends a break.
inline __m128i breakLanes16(__m128i here, __m128i next)
{
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i isLf = _mm_cmpeq_epi16(here, lf);
    const __m128i isCr = _mm_cmpeq_epi16(here, cr);
    const __m128i crBeforeLf = _mm_and_si128(isCr, _mm_cmpeq_epi16(next, lf));
    return _mm_or_si128(isLf, _mm_andnot_si128(crBeforeLf, isCr));
}

inline int bitCount64(quint64 x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((x * 0x0101010101010101ull) >> 56);
}

// One bit a byte for 64 bytes: those with the high bit, continuation
// bytes, leads of two and of three bytes, and leads that need a closer look.
struct Group
{
    quint64 high = 0;
    quint64 continuation = 0;
    quint64 lead2 = 0;
    quint64 lead3 = 0;
    quint64 special = 0;
};

inline Group groupAt(const uchar *at)
{
    Group group;
    for (int i = 0; i < 4; ++i) {
        const __m128i chunk = load(at + 16 * i);
        auto lanes = [&](int mask, int value) {
            return _mm_cmpeq_epi8(_mm_and_si128(chunk, _mm_set1_epi8(char(mask))), _mm_set1_epi8(char(value)));
        };
        auto equal = [&](int value) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(char(value))); };
        auto bits = [&](__m128i lanes) { return quint64(quint32(_mm_movemask_epi8(lanes))) << (16 * i); };
        group.high |= bits(chunk);
        group.continuation |= bits(lanes(0xC0, 0x80));
        group.lead2 |= bits(lanes(0xE0, 0xC0));
        group.lead3 |= bits(lanes(0xF0, 0xE0));
        group.special |= bits(_mm_or_si128(_mm_or_si128(equal(0xC0), equal(0xC1)),
                                           _mm_or_si128(_mm_or_si128(equal(0xE0), equal(0xED)), lanes(0xF0, 0xF0))));
    }
    return group;
}
#endif

} // namespace

qint64 countBreaks(const uchar *bytes, qint64 size, qint64 from, qint64 to)
{
    qint64 count = 0;
    qint64 at = from;
#ifdef ULMENO_TEXT_SSE2
    // Sixteen lanes count at once, each at most one a round, so a byte holds
    // 255 rounds; the byte after each is read as well, hence size - 1.
    const qint64 last = std::min(to, size - 1);
    const __m128i zero = _mm_setzero_si128();
    while (at + 16 <= last) {
        const qint64 rounds = std::min<qint64>(255, (last - at) / 16);
        __m128i lanes = zero;
        for (qint64 round = 0; round < rounds; ++round, at += 16)
            lanes = _mm_sub_epi8(lanes, breakLanes(load(bytes + at), load(bytes + at + 1)));
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += _mm_cvtsi128_si64(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; at < to; ++at)
        count += isBreakAt(bytes, size, at);
    return count;
}

qint64 findBreak(const uchar *bytes, qint64 size, qint64 from, qint64 to, qint64 n, qint64 *found)
{
    qint64 seen = 0;
    qint64 at = from;
#ifdef ULMENO_TEXT_SSE2
    const qint64 last = std::min(to, size - 1);
    for (; at + 16 <= last; at += 16) {
        quint32 mask = quint32(_mm_movemask_epi8(breakLanes(load(bytes + at), load(bytes + at + 1))));
        while (mask) {
            if (++seen == n)
                return at + __builtin_ctz(mask) + 1;
            mask &= mask - 1;
        }
    }
#endif
    for (; at < to; ++at) {
        if (isBreakAt(bytes, size, at) && ++seen == n)
            return at + 1;
    }
    if (found)
        *found = seen;
    return -1;
}

qint64 countBreaks16(const char16_t *units, qint64 count, qint64 size)
{
    qint64 breaks = 0;
    qint64 at = 0;
#ifdef ULMENO_TEXT_SSE2
    // Each lane counts at most one a round: 32767 rounds fit it.
    const qint64 last = std::min(count, size - 1);
    while (at + 8 <= last) {
        const qint64 rounds = std::min<qint64>(32767, (last - at) / 8);
        __m128i lanes = _mm_setzero_si128();
        for (qint64 round = 0; round < rounds; ++round, at += 8)
            lanes = _mm_sub_epi16(lanes, breakLanes16(load(units + at), load(units + at + 1)));
        const __m128i pairs = _mm_madd_epi16(lanes, _mm_set1_epi16(1));
        alignas(16) qint32 sums[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(sums), pairs);
        breaks += qint64(sums[0]) + sums[1] + sums[2] + sums[3];
    }
#endif
    for (; at < count; ++at) {
        const char16_t unit = units[at];
        breaks += unit == u'\n' || (unit == u'\r' && (at + 1 == size || units[at + 1] != u'\n'));
    }
    return breaks;
}

qint64 findBreak16(const char16_t *units, qint64 count, qint64 n)
{
    qint64 at = 0;
#ifdef ULMENO_TEXT_SSE2
    for (; at + 8 <= count - 1; at += 8) {
        const __m128i lanes = breakLanes16(load(units + at), load(units + at + 1));
        quint32 mask = quint32(_mm_movemask_epi8(_mm_packs_epi16(lanes, _mm_setzero_si128())));
        while (mask) {
            if (--n == 0)
                return at + __builtin_ctz(mask) + 1;
            mask &= mask - 1;
        }
    }
#endif
    for (; at < count; ++at) {
        const char16_t unit = units[at];
        if ((unit == u'\n' || (unit == u'\r' && (at + 1 == count || units[at + 1] != u'\n'))) && --n == 0)
            return at + 1;
    }
    return count;
}

namespace {

UnitCount countUnitsSeen(const uchar *bytes, qint64 size, qint64 from, qint64 to, qint64 most, Utf8Seen *seen)
{
    qint64 units = 0;
    qint64 at = from;
    const uchar *const end = bytes + size;
    while (at < to && units < most) {
        qint64 stop = to;
#ifdef ULMENO_TEXT_SSE2
        if (at + 64 <= to && most - units >= 64) {
            const Group group = groupAt(bytes + at);
            const quint64 leads = group.lead2 | group.lead3;
            const quint64 expected = (leads << 1) | (group.lead3 << 2);
            // Whole characters only: no lead wants a byte beyond the group.
            if (((expected ^ group.continuation) | group.special | (leads >> 63) | (group.lead3 >> 62)) == 0) {
                if (seen && group.high)
                    seen->nonAscii = true;
                units += 64 - bitCount64(group.continuation);
                at += 64;
                continue;
            }
        }
        if (at + 16 <= to) {
            const __m128i chunk = load(bytes + at);
            const bool room = most - units >= 16;
            const int high = _mm_movemask_epi8(chunk);
            if (high == 0 && room) {
                units += 16;
                at += 16;
                continue;
            }
            if (seen && high != 0)
                seen->nonAscii = true;
            auto lanes = [&](int mask, int value) {
                return _mm_cmpeq_epi8(_mm_and_si128(chunk, _mm_set1_epi8(char(mask))), _mm_set1_epi8(char(value)));
            };
            auto equal = [&](int value) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(char(value))); };
            // Leads whose sequences need a closer look (overlong forms,
            // surrogates, four bytes, beyond U+10FFFF) go the slow way.
            const __m128i special = _mm_or_si128(_mm_or_si128(equal(0xC0), equal(0xC1)),
                                                 _mm_or_si128(_mm_or_si128(equal(0xE0), equal(0xED)), lanes(0xF0, 0xF0)));
            if (room && _mm_movemask_epi8(special) == 0) {
                const quint32 continuation = quint32(_mm_movemask_epi8(lanes(0xC0, 0x80)));
                const quint32 lead2 = quint32(_mm_movemask_epi8(lanes(0xE0, 0xC0)));
                const quint32 lead3 = quint32(_mm_movemask_epi8(lanes(0xF0, 0xE0)));
                // A character the chunk cuts is left for the next round.
                int length = 16;
                if (lead3 & 0x4000)
                    length = 14;
                else if ((lead2 | lead3) & 0x8000)
                    length = 15;
                const quint32 inside = (quint32(1) << length) - 1;
                const quint32 expected = ((lead2 & inside) << 1) | ((lead3 & inside) << 1) | ((lead3 & inside) << 2);
                if (expected == (continuation & inside)) {
                    units += length - bitCount(continuation & inside);
                    at += length;
                    continue;
                }
            }
            stop = at + 16;
        }
#endif
        // One character at a time up to the end of the chunk.
        while (at < stop) {
            int characterUnits;
            const int length = utf8Length(bytes + at, end, &characterUnits);
            if (units + characterUnits > most)
                return {units, at};
            if (seen && bytes[at] >= 0x80) {
                seen->nonAscii = true;
                if (length == 1)
                    seen->invalid = true;
            }
            at += length;
            units += characterUnits;
        }
    }
    return {units, at};
}

} // namespace

UnitCount countUnitsUpTo(const uchar *bytes, qint64 size, qint64 from, qint64 to, qint64 most)
{
    return countUnitsSeen(bytes, size, from, to, most, nullptr);
}

#ifdef ULMENO_TEXT_SSE2
namespace {

// A stretch of at most a block, 64 bytes at a time without a branch on the
// bytes: each continuation byte must be where a lead of two or three bytes
// (none of those that need a closer look) wants one, which is checked once
// at the end; a stretch that fails is counted again a character at a time.
UnitCount countStretch(const uchar *bytes, qint64 size, qint64 from, qint64 to, Utf8Seen *seen)
{
    qint64 units = 0;
    qint64 at = from;
    quint64 carry = 0;     // continuations the last group's leads want at the start of this one
    quint64 lastLeads = 0; // that group's leads
    quint64 wrong = 0;
    quint64 high = 0;
    while (at + 64 <= to) {
        const Group group = groupAt(bytes + at);
        high |= group.high;
        if ((group.high | carry) == 0) {
            units += 64;
            at += 64;
            lastLeads = 0;
            continue;
        }
        const quint64 expected = (group.lead2 << 1) | (group.lead3 << 1) | (group.lead3 << 2) | carry;
        wrong |= (expected ^ group.continuation) | group.special;
        carry = ((group.lead2 | group.lead3) >> 63) | (group.lead3 >> 62);
        lastLeads = group.lead2 | group.lead3;
        units += 64 - bitCount64(group.continuation);
        at += 64;
    }
    if (wrong)
        return countUnitsSeen(bytes, size, from, to, std::numeric_limits<qint64>::max(), seen);
    if (seen && high)
        seen->nonAscii = true;
    if (carry) {
        // The last character runs on past the groups: counted again from its lead.
        at -= lastLeads >> 63 ? 1 : 2;
        --units;
    }
    const UnitCount rest = countUnitsSeen(bytes, size, at, to, std::numeric_limits<qint64>::max(), seen);
    return {units + rest.units, rest.next};
}

} // namespace
#endif

UnitCount countUnits(const uchar *bytes, qint64 size, qint64 from, qint64 to, Utf8Seen *seen)
{
#ifdef ULMENO_TEXT_SSE2
    qint64 units = 0;
    qint64 at = from;
    while (at < to) {
        const UnitCount stretch = countStretch(bytes, size, at, std::min(to, at + BlockSize), seen);
        units += stretch.units;
        at = stretch.next;
    }
    return {units, at};
#else
    return countUnitsSeen(bytes, size, from, to, std::numeric_limits<qint64>::max(), seen);
#endif
}

namespace {

constexpr quint64 Prime1 = 0x9E3779B185EBCA87ull;
constexpr quint64 Prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr quint64 Prime3 = 0x165667B19E3779F9ull;

inline quint64 rotated(quint64 x, int bits)
{
    return (x << bits) | (x >> (64 - bits));
}

inline quint64 word(const uchar *at)
{
    quint64 value;
    std::memcpy(&value, at, sizeof value);
    return qFromLittleEndian(value);
}

inline quint64 round(quint64 lane, quint64 input)
{
    return rotated(lane + input * Prime2, 31) * Prime1;
}

} // namespace

void Checksum::add(const uchar *bytes, qint64 size)
{
    // Kept in locals, so that the four multiplications of a stripe overlap.
    quint64 a = m_lanes[0], b = m_lanes[1], c = m_lanes[2], d = m_lanes[3];
    const qint64 stripes = size / Stripe;
    for (qint64 i = 0; i < stripes; ++i, bytes += Stripe) {
        a = round(a, word(bytes));
        b = round(b, word(bytes + 8));
        c = round(c, word(bytes + 16));
        d = round(d, word(bytes + 24));
    }
    m_lanes[0] = a, m_lanes[1] = b, m_lanes[2] = c, m_lanes[3] = d;
    m_length += stripes * Stripe;
}

quint64 Checksum::finish(const uchar *last, qint64 size) const
{
    Checksum whole = *this;
    whole.add(last, size);
    const qint64 done = size - size % Stripe;
    last += done;
    size -= done;
    quint64 sum = rotated(whole.m_lanes[0], 1) + rotated(whole.m_lanes[1], 7) + rotated(whole.m_lanes[2], 12)
                  + rotated(whole.m_lanes[3], 18);
    sum += quint64(whole.m_length + size);
    for (; size >= 8; size -= 8, last += 8)
        sum = rotated(sum ^ round(0, word(last)), 27) * Prime1 + Prime3;
    for (; size > 0; --size, ++last)
        sum = rotated(sum ^ (quint64(*last) * Prime3), 11) * Prime1;
    // Every bit of the input reaches every bit of the sum.
    sum ^= sum >> 33;
    sum *= Prime2;
    sum ^= sum >> 29;
    sum *= Prime3;
    sum ^= sum >> 32;
    return sum;
}

quint64 Checksum::of(const uchar *bytes, qint64 size)
{
    return Checksum().finish(bytes, size);
}

} // namespace ulmeno::text
