// SPDX-License-Identifier: GPL-3.0-or-later
// The two encodings a file is read in: code page 1250 (the Polish code page
// of older systems), which gives each of the 256 bytes a character of its
// own, and UTF-8, read strictly (see scan.h). Which one a file is in is
// decided as the editor's document.h does: valid UTF-8 with at least one
// non-ASCII byte is UTF-8, anything else code page 1250; a leading byte
// order mark is read as the character U+FEFF.
#pragma once

#include "textbuffer.h"

#include <QByteArrayView>
#include <QStringView>

#include <array>

namespace ulmeno::text {

// Code page 1250 as ICU maps it, read once by decoding every byte and turned
// around for writing: the same bytes as the converter, several times faster.
class Cp1250
{
public:
    static const Cp1250 &table();

    char16_t decode(uchar byte) const { return m_unit[byte]; }
    void decode(const uchar *bytes, qint64 count, char16_t *out) const;
    // The byte for a character; -1 where the code page has none.
    int encode(char16_t unit) const
    {
        const uchar byte = m_byte[unit];
        return byte != 0 || unit == 0 ? byte : -1;
    }
    // One byte per UTF-16 unit into out; false as soon as a unit has none
    // (out is then partly written).
    bool encode(QStringView text, char *out) const;
    bool holds(QStringView text) const;

private:
    Cp1250();

    std::array<char16_t, 256> m_unit{};
    // The byte for each UTF-16 unit; 0 where there is none (U+0000 is 0 too).
    std::array<uchar, 0x10000> m_byte{};
};

// Decides a file's encoding from its bytes, handed in pieces of any size as
// they are read (a character may be cut between two pieces).
class EncodingDetector
{
public:
    void feed(QByteArrayView piece);
    TextEncoding result() const;

private:
    bool m_nonAscii = false;
    bool m_invalid = false;
    // The start of a character the last piece cut.
    std::array<uchar, 4> m_pending{};
    int m_pendingSize = 0;
};

// Decodes the UTF-8 characters that start in [from, to) of bytes[0, size)
// (from must be where one starts) into out, which has room for
// to - from + 1 units; returns the units written and sets *next to where the
// first character after them starts.
qint64 decodeUtf8(const uchar *bytes, qint64 size, qint64 from, qint64 to, char16_t *out, qint64 *next);
// UTF-8 of UTF-16 text, a lone surrogate written as U+FFFD (as Qt does);
// out needs room for utf8Size(text) bytes. Returns the end of what it wrote.
char *encodeUtf8(QStringView text, char *out);
qint64 utf8Size(QStringView text);

} // namespace ulmeno::text
