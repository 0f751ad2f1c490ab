// SPDX-License-Identifier: GPL-3.0-or-later
// Counting line breaks and UTF-16 units in a file's bytes, sixteen bytes at
// a time where the processor allows: the block index and every query that
// goes beyond it run through these, so they decide how fast a file opens.
//
// A break is an LF, or a CR not followed by LF; it is counted where its last
// byte is, so a CR at the end of a range whose next byte (beyond the range)
// is an LF is not counted there. UTF-8 is read strictly: a byte that does not
// start a whole, shortest, valid sequence is one character of its own,
// U+FFFD (as Qt's decoder reads it), so that any bytes have one reading.
#pragma once

#include <QtGlobal>

#include <limits>

namespace ulmeno::text {

// The index's block: 4 KiB. Fuzzing builds use small blocks (see
// fuzz/CMakeLists.txt), so that short inputs cross many of them.
#ifndef ULMENO_TEXT_BLOCK_SHIFT
#define ULMENO_TEXT_BLOCK_SHIFT 12
#endif
constexpr int BlockShift = ULMENO_TEXT_BLOCK_SHIFT;
constexpr qint64 BlockSize = qint64(1) << BlockShift;

// Breaks whose last byte lies in [from, to) of bytes[0, size).
qint64 countBreaks(const uchar *bytes, qint64 size, qint64 from, qint64 to);

// Looks in [from, to) for the n-th break (n >= 1) and returns the byte just
// after it; -1 when there are fewer (*found then says how many there were).
qint64 findBreak(const uchar *bytes, qint64 size, qint64 from, qint64 to, qint64 n, qint64 *found);

namespace detail {
// For each first byte: the length of its character when the bytes after it
// are right (0 for one that starts none), and the bounds of the second byte.
struct Lead
{
    uchar length;
    uchar low;
    uchar high;
};
constexpr Lead leadOf(int byte)
{
    if (byte < 0x80)
        return {1, 0, 0};
    if (byte < 0xC2)
        return {0, 0, 0};
    if (byte < 0xE0)
        return {2, 0x80, 0xBF};
    if (byte < 0xF0)
        return {3, uchar(byte == 0xE0 ? 0xA0 : 0x80), uchar(byte == 0xED ? 0x9F : 0xBF)};
    if (byte < 0xF5)
        return {4, uchar(byte == 0xF0 ? 0x90 : 0x80), uchar(byte == 0xF4 ? 0x8F : 0xBF)};
    return {0, 0, 0};
}
struct LeadTable
{
    Lead leads[256];
    constexpr LeadTable()
        : leads()
    {
        for (int byte = 0; byte < 256; ++byte)
            leads[byte] = leadOf(byte);
    }
};
inline constexpr LeadTable leadTable;
} // namespace detail

// The length in bytes (1 to 4) of the UTF-8 character at p, and its UTF-16
// units (1 or 2) in *units; an invalid byte is a character of one byte and
// one unit.
inline int utf8Length(const uchar *p, const uchar *end, int *units)
{
    *units = 1;
    const detail::Lead lead = detail::leadTable.leads[p[0]];
    const int length = lead.length;
    if (length <= 1 || end - p < length || uchar(p[1] - lead.low) > uchar(lead.high - lead.low))
        return 1;
    if (length >= 3 && (p[2] & 0xC0) != 0x80)
        return 1;
    if (length == 4) {
        if ((p[3] & 0xC0) != 0x80)
            return 1;
        *units = 2;
    }
    return length;
}

// Breaks in UTF-16 units[0, count), the unit at count (when count < size)
// looked at for a CR before it.
qint64 countBreaks16(const char16_t *units, qint64 count, qint64 size);
// The offset just after the n-th break in units[0, count) (n >= 1); count
// when there are fewer.
qint64 findBreak16(const char16_t *units, qint64 count, qint64 n);

struct UnitCount
{
    qint64 units = 0;
    // Where the first character starting at or after the range's end starts;
    // beyond the end when the range's last character runs past it.
    qint64 next = 0;
};

// What counting saw of UTF-8 bytes: any byte beyond ASCII, and any byte
// that starts no whole, shortest, valid sequence (read as U+FFFD).
struct Utf8Seen
{
    bool nonAscii = false;
    bool invalid = false;
};

// The UTF-16 units of the UTF-8 characters that start in [from, to) of
// bytes[0, size), from where one starts; what was seen on the way is added
// to *seen when given.
UnitCount countUnits(const uchar *bytes, qint64 size, qint64 from, qint64 to, Utf8Seen *seen = nullptr);
// The same no further than `most` units: a character that would go beyond
// them (a pair cut in two) is not counted.
UnitCount countUnitsUpTo(const uchar *bytes, qint64 size, qint64 from, qint64 to,
                         qint64 most = std::numeric_limits<qint64>::max());

// A 64-bit checksum of bytes fed in order, taken while the index reads
// them: four lanes of 8 bytes multiplied and rotated (the round of the
// well-known xxHash family, written here), so that it keeps pace with the
// counting. Every piece fed but the last must be a whole number of stripes
// (32 bytes); the block index feeds whole blocks. Not for security: it tells
// a file changed since, not who changed it.
class Checksum
{
public:
    static constexpr qint64 Stripe = 32;

    void add(const uchar *bytes, qint64 size);
    // The checksum of everything fed, the last piece of any size.
    quint64 finish(const uchar *last, qint64 size) const;
    // The same of bytes in one piece.
    static quint64 of(const uchar *bytes, qint64 size);

private:
    quint64 m_lanes[4] = {0x60EA27EEADC0B5D6ull, 0xC2B2AE3D27D4EB4Full, 0, 0x61C8864E7A143579ull};
    qint64 m_length = 0;
};

} // namespace ulmeno::text
