// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding.h"

#include "scan.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
// ULMENO_TEXT_SSE2 is defined only on x86-64 builds with SSE2 enabled. It gates the 16-byte ASCII
// path in decodeUtf8(); on other builds the per-character path does all the work.
#define ULMENO_TEXT_SSE2 1
#endif

namespace ulmeno::text {

namespace {

// How far the bytes at p make a valid UTF-8 character: its length when
// whole, 0 when they are the start of one and end too soon, -1 when they
// are none.
int utf8Prefix(const uchar *p, const uchar *end)
{
    const uchar b0 = p[0];
    if (b0 < 0x80)
        return 1;
    // Bytes 0x80–0xBF only continue a character. 0xC0 and 0xC1 could only start an overlong
    // two-byte form, and 0xF5 and up would lead past U+10FFFF, so none of them can begin a
    // character.
    if (b0 < 0xC2 || b0 >= 0xF5)
        return -1;
    // The lead byte fixes the length: 0xC2–0xDF means two bytes, 0xE0–0xEF three, and 0xF0–0xF4
    // four.
    const int length = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    for (int i = 1; i < length; ++i) {
        // Running out of bytes after every byte so far was valid gives 0, so a caller can keep the
        // prefix and wait for more.
        if (p + i >= end)
            return 0;
        uchar low = 0x80;
        uchar high = 0xBF;
        // Only the second byte has narrower bounds. After 0xE0 and 0xF0 they rule out overlong
        // forms, after 0xED the surrogates U+D800–U+DFFF, and after 0xF4 code points above
        // U+10FFFF.
        if (i == 1) {
            if (b0 == 0xE0)
                low = 0xA0;
            else if (b0 == 0xED)
                high = 0x9F;
            else if (b0 == 0xF0)
                low = 0x90;
            else if (b0 == 0xF4)
                high = 0x8F;
        }
        if (p[i] < low || p[i] > high)
            return -1;
    }
    return length;
}

// The caller must have 8 readable bytes at p, which memcpy reads unaligned. Any byte with its top
// bit set makes the masked word nonzero.
bool isAsciiWord(const uchar *p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

} // namespace

QStringView lineBreakText(LineBreak lineBreak)
{
    switch (lineBreak) {
    case LineBreak::CrLf: return u"\r\n";
    case LineBreak::Lf: return u"\n";
    case LineBreak::Cr: return u"\r";
    }
    // This is reached only for a value outside the three enumerators, which falls back to CR LF.
    return u"\r\n";
}

const Cp1250 &Cp1250::table()
{
    // The table is built on the first call; C++ initializes a function-local static once, even
    // with concurrent callers.
    static const Cp1250 table;
    return table;
}

Cp1250::Cp1250()
{
    QStringDecoder decoder("windows-1250", QStringDecoder::Flag::Stateless);
    std::array<bool, 256> mapped{};
    // Byte 0 is skipped and stays paired with U+0000 through the zeroed arrays. That is why m_byte
    // can use 0 to mean "no byte" for every other unit.
    for (int byte = 1; byte < 256; ++byte) {
        const char c = char(byte);
        const QString decoded = decoder.decode(QByteArrayView(&c, 1));
        // Never so with ICU's mapping, which gives every byte a character.
        mapped[byte] = !decoder.hasError() && decoded.size() == 1 && decoded.front() != QChar::ReplacementCharacter;
        m_unit[byte] = mapped[byte] ? decoded.front().unicode() : char16_t(QChar::ReplacementCharacter);
    }
    for (int byte = 1; byte < 256; ++byte) {
        // A character two bytes stand for has no byte of its own: the table
        // must never pick a byte the converter would not.
        const char16_t unit = m_unit[byte];
        // The count runs over bytes 1–255. Every unmapped byte holds U+FFFD but is excluded by
        // mapped, so U+FFFD never gets a byte.
        const bool shared = std::count(m_unit.begin() + 1, m_unit.end(), unit) > 1;
        if (mapped[byte] && !shared)
            m_byte[unit] = uchar(byte);
    }
}

// There are no bounds checks: out must have room for count units, one per byte.
void Cp1250::decode(const uchar *bytes, qint64 count, char16_t *out) const
{
    for (qint64 i = 0; i < count; ++i)
        out[i] = m_unit[bytes[i]];
}

bool Cp1250::encode(QStringView text, char *out) const
{
    const char16_t *in = text.utf16();
    const qsizetype size = text.size();
    // Checked once per stretch, so that the loop itself does not branch.
    constexpr qsizetype Stretch = 4096;
    for (qsizetype from = 0; from < size; from += Stretch) {
        const qsizetype to = std::min(size, from + Stretch);
        bool missing = false;
        // m_byte has 0x10000 entries, so any char16_t indexes it. A zero byte for a nonzero unit
        // marks a character the code page lacks.
        for (qsizetype i = from; i < to; ++i) {
            const char16_t unit = in[i];
            const uchar byte = m_byte[unit];
            missing |= (byte == 0) & (unit != 0);
            out[i] = char(byte);
        }
        // A failing stretch has already been written to out in full, up to the stretch end, past
        // the first missing unit.
        if (missing)
            return false;
    }
    return true;
}

bool Cp1250::holds(QStringView text) const
{
    bool missing = false;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // This is the same test as encode(), without writing and with no early exit.
        missing |= (m_byte[unit] == 0) & (unit != 0);
    }
    return !missing;
}

void EncodingDetector::feed(QByteArrayView piece)
{
    const uchar *p = reinterpret_cast<const uchar *>(piece.data());
    const uchar *const end = p + piece.size();
    // Once the bytes are invalid the verdict cannot change, so later pieces are skipped.
    if (m_invalid)
        return;
    // First the rest of a character the last piece cut.
    while (m_pendingSize > 0 && p < end) {
        // The byte joins the held prefix. utf8Prefix() returns 0 only while a valid prefix is
        // shorter than its length, so the prefix never exceeds four bytes.
        m_pending[m_pendingSize++] = *p++;
        const int whole = utf8Prefix(m_pending.data(), m_pending.data() + m_pendingSize);
        if (whole < 0) {
            m_invalid = true;
            return;
        }
        // A whole character clears the prefix and the main loop goes on with the rest of this
        // piece. On 0 the prefix keeps waiting, possibly into the next piece.
        if (whole > 0)
            m_pendingSize = 0;
    }
    while (p < end) {
        // ASCII runs are skipped eight bytes at a time; a tail shorter than eight goes byte by
        // byte below.
        while (end - p >= 8 && isAsciiWord(p))
            p += 8;
        if (p == end)
            break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        m_nonAscii = true;
        const int whole = utf8Prefix(p, end);
        if (whole < 0) {
            m_invalid = true;
            return;
        }
        // A character cut at the piece's end keeps its valid start for the next feed(). For
        // example, a piece ending in 0xC5 stores that byte with m_pendingSize 1.
        if (whole == 0) {
            m_pendingSize = int(end - p);
            std::memcpy(m_pending.data(), p, size_t(m_pendingSize));
            return;
        }
        p += whole;
    }
}

TextEncoding EncodingDetector::result() const
{
    // Pure ASCII, including an empty file, reads as code page 1250, as does a file that ends in
    // the middle of a character.
    return m_nonAscii && !m_invalid && m_pendingSize == 0 ? TextEncoding::Utf8 : TextEncoding::Cp1250;
}

qint64 decodeUtf8(const uchar *bytes, qint64 size, qint64 from, qint64 to, char16_t *out, qint64 *next)
{
    char16_t *const start = out;
    const uchar *const end = bytes + size;
    qint64 at = from;
    while (at < to) {
#ifdef ULMENO_TEXT_SSE2
        // This path runs only when 16 bytes remain before to, so the load stays inside [from, to).
        if (to - at >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
            // The mask gathers each byte's top bit. Zero means all 16 bytes are ASCII, and
            // interleaving them with zero bytes widens each into one UTF-16 unit, in two stores of
            // eight.
            if (_mm_movemask_epi8(chunk) == 0) {
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(chunk, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(chunk, zero));
                out += 16;
                at += 16;
                continue;
            }
        }
#endif
        const uchar *p = bytes + at;
        int units;
        const int length = utf8Length(p, end, &units);
        switch (length) {
        // A one-byte length on a byte of 0x80 or above is written as U+FFFD.
        case 1: *out++ = p[0] < 0x80 ? char16_t(p[0]) : char16_t(0xFFFD); break;
        case 2: *out++ = char16_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)); break;
        case 3: *out++ = char16_t(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)); break;
        // Four bytes give a surrogate pair, the extra unit that the header's to - from + 1 room
        // allows for. For example, U+1F600 minus 0x10000 is 0xF600; its top ten bits, 0x3D, give
        // 0xD83D, and its low ten, 0x200, give 0xDE00.
        default: {
            const char32_t code = ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            *out++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + (code & 0x3FF));
        }
        }
        // A character starting before to is decoded whole, so at may end past to; *next reports
        // where.
        at += length;
    }
    if (next)
        *next = at;
    return out - start;
}

qint64 utf8Size(QStringView text)
{
    qint64 size = 0;
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = text[i].unicode();
        // The branches mirror encodeUtf8(), so the buffer sized from this count is filled exactly.
        if (unit < 0x80) {
            size += 1;
        } else if (unit < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < count && QChar::isLowSurrogate(text[i + 1].unicode())) {
            size += 4;
            ++i;
        } else {
            size += 3; // a lone surrogate too, as U+FFFD
        }
    }
    return size;
}

char *encodeUtf8(QStringView text, char *out)
{
    const qsizetype count = text.size();
    const char16_t *in = text.utf16();
    for (qsizetype i = 0; i < count; ++i) {
        char32_t code = in[i];
        if (code < 0x80) {
            *out++ = char(code);
            continue;
        }
        if (code < 0x800) {
            *out++ = char(0xC0 | (code >> 6));
            *out++ = char(0x80 | (code & 0x3F));
            continue;
        }
        // Surrogates lie in the three-byte range; without this test each would be written as three
        // bytes. A valid pair becomes one code point instead.
        if (QChar::isSurrogate(code)) {
            if (QChar::isHighSurrogate(code) && i + 1 < count && QChar::isLowSurrogate(in[i + 1])) {
                code = QChar::surrogateToUcs4(char16_t(code), in[++i]);
                *out++ = char(0xF0 | (code >> 18));
                *out++ = char(0x80 | ((code >> 12) & 0x3F));
                *out++ = char(0x80 | ((code >> 6) & 0x3F));
                *out++ = char(0x80 | (code & 0x3F));
                continue;
            }
            // A lone surrogate falls through to the three-byte form as U+FFFD, matching
            // utf8Size()'s count of 3.
            code = 0xFFFD;
        }
        *out++ = char(0xE0 | (code >> 12));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
    }
    return out;
}

} // namespace ulmeno::text
