// SPDX-License-Identifier: GPL-3.0-or-later
// The text model against a plain std::u16string edited by the same rules:
// a file's bytes (any bytes in code page 1250 or UTF-8, or UTF-8 made of
// the alphabet below), indexed not at all, in part or whole, then random
// edits, undos, redos and closed steps. After each the length, lines and
// characters must be the plain text's; at the end the text is written
// through a snapshot, as Qt's encoders would write it, and read back.
// After each operation the piece tree's own invariants are checked whole.
// Built with blocks of 64 bytes (fuzz/CMakeLists.txt), so that short inputs
// cross many blocks, pieces and add store chunks; the inputs kept in
// fuzz/inputs/textbuffer are replayed by CTest with such blocks too.
#include "encoding.h"
#include "textbuffer.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ulmeno::text;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::abort();
    }
}

// The piece tree checked whole after every operation, so that a fault shows
// where it is made rather than where it is read.
void checkTree(const TextBuffer &buffer)
{
    const QString fault = buffer.treeFault();
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "piece tree: %s\n", qPrintable(fault));
        check(false, "tree invariants");
    }
}

const std::u16string alphabet[] = {u"a",        u"b",      u"\r",     u"\n",     u"\r\n",
                                   u"\u0105",   u"\u4E2D", u"\U0001F600", u"\xD83D", u"\xDE00",
                                   u"xyz",      u"\u017C\r", u"0123456789abcdefghijklmnopqrstuvwxyz\r\n"};
constexpr int AlphabetSize = int(sizeof alphabet / sizeof alphabet[0]);

class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool empty() const { return m_at >= m_size; }
    unsigned byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    unsigned word() { return byte() | byte() << 8; }
    QByteArray bytes(std::size_t count)
    {
        count = std::min(count, m_size - std::min(m_at, m_size));
        QByteArray bytes(reinterpret_cast<const char *>(m_data + m_at), qsizetype(count));
        m_at += count;
        return bytes;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

bool insidePair(const std::u16string &text, std::size_t at)
{
    if (at == 0 || at >= text.size())
        return false;
    const char16_t before = text[at - 1];
    const char16_t after = text[at];
    return (before == u'\r' && after == u'\n') || (QChar::isHighSurrogate(before) && QChar::isLowSurrogate(after));
}

// The plain text with its undo steps, each the characters it took out and put in.
class PlainText
{
public:
    std::u16string text;

    TextChange replace(qint64 position, qint64 removed, const std::u16string &inserted, EditKind kind)
    {
        const qint64 size = qint64(text.size());
        qint64 from = std::clamp<qint64>(position, 0, size);
        if (insidePair(text, std::size_t(from)))
            --from;
        qint64 to = from;
        if (removed > 0) {
            to = std::clamp<qint64>(position + removed, 0, size);
            if (insidePair(text, std::size_t(to)))
                ++to;
            to = std::max(to, from);
        }
        if (from == to && inserted.empty())
            return {from, 0, 0};
        const TextChange change{from, to - from, qint64(inserted.size())};
        const bool typing = kind == EditKind::Typing && inserted.find_first_of(u"\r\n") == std::u16string::npos;
        if (typing && m_typingOpen && m_applied > 0 && m_applied == m_steps.size() && from == to
            && from == m_steps.back().position + qint64(m_steps.back().inserted.size())) {
            m_steps.back().inserted += inserted;
            ++m_steps.back().edits;
        } else {
            m_steps.resize(m_applied);
            m_steps.push_back({from, text.substr(std::size_t(from), std::size_t(to - from)), inserted, 1});
            ++m_applied;
        }
        text.replace(std::size_t(from), std::size_t(to - from), inserted);
        m_typingOpen = typing;
        ++revision;
        return change;
    }

    TextChange undo()
    {
        if (m_applied == 0)
            return {};
        const Step &step = m_steps[--m_applied];
        text.replace(std::size_t(step.position), step.inserted.size(), step.removed);
        revision -= step.edits;
        m_typingOpen = false;
        return {step.position, qint64(step.inserted.size()), qint64(step.removed.size())};
    }

    TextChange redo()
    {
        if (m_applied == m_steps.size())
            return {};
        const Step &step = m_steps[m_applied++];
        text.replace(std::size_t(step.position), step.removed.size(), step.inserted);
        revision += step.edits;
        m_typingOpen = false;
        return {step.position, qint64(step.removed.size()), qint64(step.inserted.size())};
    }

    void closeUndoStep() { m_typingOpen = false; }
    bool canUndo() const { return m_applied > 0; }
    bool canRedo() const { return m_applied < m_steps.size(); }
    quint64 revision = 0;

private:
    struct Step
    {
        qint64 position;
        std::u16string removed;
        std::u16string inserted;
        quint64 edits;
    };
    std::vector<Step> m_steps;
    std::size_t m_applied = 0;
    bool m_typingOpen = false;
};

// Code page 1250 as ICU reads and writes each character, asked once:
// opening ICU's converter for every input would cost more than the rest.
struct IcuCp1250
{
    char16_t unit[256];
    int byte[0x10000]; // -1 where it has none

    IcuCp1250()
    {
        QStringDecoder decoder("windows-1250", QStringDecoder::Flag::Stateless);
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            unit[b] = QString(decoder.decode(QByteArrayView(&c, 1))).front().unicode();
        }
        for (int u = 0; u < 0x10000; ++u) {
            QStringEncoder encoder("windows-1250", QStringEncoder::Flag::Stateless);
            const char16_t c = char16_t(u);
            const QByteArray bytes = encoder.encode(QStringView(&c, 1));
            byte[u] = encoder.hasError() || bytes.size() != 1 ? -1 : uchar(bytes[0]);
        }
    }
};

const IcuCp1250 &icuCp1250()
{
    static const IcuCp1250 table;
    return table;
}

std::u16string fromQString(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()));
}

QStringView view(const std::u16string &text)
{
    return QStringView(text.data(), qsizetype(text.size()));
}

// The same range rules as the model's, for reading.
std::u16string expectedText(const std::u16string &text, qint64 position, qint64 length)
{
    const qint64 size = qint64(text.size());
    qint64 from = std::clamp<qint64>(position, 0, size);
    if (insidePair(text, std::size_t(from)))
        --from;
    qint64 to = from;
    if (length > 0) {
        to = std::clamp<qint64>(position + length, 0, size);
        if (insidePair(text, std::size_t(to)))
            ++to;
        to = std::max(to, from);
    }
    return text.substr(std::size_t(from), std::size_t(to - from));
}

// The buffer's length, lines and characters about position near against
// the plain text's, found in one pass over it; with everything, the first
// lines one by one and the positions about their breaks too.
void compare(const TextBuffer &buffer, const std::u16string &text, qint64 near, bool everything = false)
{
    const qint64 size = qint64(text.size());
    const char16_t *units = text.data();
    const qint64 clamped = std::clamp<qint64>(near, 0, size);
    qint64 lines = 1;
    qint64 nearLine = 0;
    qint64 nearStart = 0;
    qint64 nearEnd = -1; // where the near line's break starts
    qint64 lastStart = 0;
    for (qint64 i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit > u'\r' || (unit != u'\n' && (unit != u'\r' || (i + 1 < size && units[i + 1] == u'\n'))))
            continue;
        const bool crLf = unit == u'\n' && i > 0 && units[i - 1] == u'\r';
        if (lines - 1 == nearLine && i + 1 <= clamped) {
            ++nearLine;
            nearStart = i + 1;
        } else if (lines - 1 == nearLine && nearEnd < 0) {
            nearEnd = crLf ? i - 1 : i;
        }
        lastStart = i + 1;
        ++lines;
    }
    check(buffer.length() == size, "length");
    check(buffer.lineCount() == lines, "line count");
    check(buffer.lineStart(nearLine) == nearStart, "line start");
    check(buffer.lineLength(nearLine) == (nearEnd < 0 ? size : nearEnd) - nearStart, "line length");
    check(fromQString(buffer.text(near - 1, 3)) == expectedText(text, near - 1, 3), "text");
    if (!everything)
        return;
    check(buffer.lineAt(near) == nearLine, "line at");
    check(buffer.lineStart(lines - 1) == lastStart && buffer.lineLength(lines - 1) == size - lastStart, "last line");
    // Each line's start and length, and the line of the positions about its break.
    qint64 line = 0;
    qint64 start = 0;
    for (qint64 i = 0; i < size && line < 12; ++i) {
        if (units[i] != u'\n' && (units[i] != u'\r' || (i + 1 < size && units[i + 1] == u'\n')))
            continue;
        const bool crLf = units[i] == u'\n' && i > start && units[i - 1] == u'\r';
        const qint64 length = i - start - (crLf ? 1 : 0);
        check(buffer.lineStart(line) == start && buffer.lineLength(line) == length, "every line");
        check(buffer.lineAt(i + 1) == line + 1 && buffer.lineAt(start + length) == line, "line at a break");
        ++line;
        start = i + 1;
    }
}

// Lone surrogates are written in UTF-8 as U+FFFD.
std::u16string asReadBack(std::u16string text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1]))
            ++i;
        else if (QChar::isSurrogate(unit))
            text[i] = 0xFFFD;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input input(data, size);
    const unsigned mode = input.byte();
    // The file: raw bytes whose encoding is detected or taken as UTF-8, or UTF-8 made of the alphabet.
    QByteArray bytes;
    const unsigned fileLength = input.byte();
    if (mode % 3 == 2) {
        QStringEncoder utf8(QStringEncoder::Utf8);
        for (unsigned i = 0; i < fileLength % 9; ++i)
            bytes += utf8.encode(view(alphabet[input.byte() % AlphabetSize]));
    } else {
        bytes = input.bytes(fileLength % 72);
    }
    EncodingDetector detector;
    detector.feed(bytes.first(bytes.size() / 2));
    detector.feed(bytes.sliced(bytes.size() / 2));
    const TextEncoding encoding = mode % 3 == 1 ? TextEncoding::Utf8 : detector.result();
    // Anything but a UTF-8 read of bytes that are no UTF-8 reads back as it was.
    const bool valid = encoding == TextEncoding::Cp1250 || detector.result() == TextEncoding::Utf8;

    auto source = std::make_shared<TextSource>(bytes, encoding);
    switch (mode / 3 % 3) {
    case 0: break;
    case 1: source->buildIndexOf(bytes.size() / 2); break;
    default: source->buildIndex();
    }
    TextBuffer buffer(source);
    // The characters as Qt's own decoders read the bytes.
    PlainText plain;
    if (encoding == TextEncoding::Utf8) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        plain.text = fromQString(utf8.decode(bytes));
    } else {
        plain.text.reserve(std::size_t(bytes.size()));
        for (const char c : bytes)
            plain.text += icuCp1250().unit[uchar(c)];
    }
    check(buffer.text(0, bytes.size() + 1) == view(plain.text), "read");
    compare(buffer, plain.text, qint64(plain.text.size() / 2));

    for (int step = 0; step < 4 && !input.empty(); ++step) {
        const unsigned operation = input.byte();
        qint64 near = 0;
        TextChange change;
        TextChange expected;
        switch (operation % 10) {
        case 7:
            change = buffer.undo();
            expected = plain.undo();
            break;
        case 8:
            change = buffer.redo();
            expected = plain.redo();
            break;
        case 9:
            buffer.closeUndoStep();
            plain.closeUndoStep();
            break;
        default: {
            const qint64 position = qint64(input.word() % (plain.text.size() + 3)) - 1;
            const qint64 removed = operation & 0x10 ? qint64(input.byte() % 9) : 0;
            std::u16string inserted;
            // Mostly a few characters; now and then a paste of many pieces.
            const unsigned count = input.byte();
            const unsigned items = count < 224 ? count % 4 : count % 9;
            for (unsigned i = 0; i < items; ++i)
                inserted += alphabet[input.byte() % AlphabetSize];
            const EditKind kind = operation & 0x20 ? EditKind::Typing : EditKind::Other;
            change = buffer.replace(position, removed, view(inserted), kind);
            expected = plain.replace(position, removed, inserted, kind);
            near = position;
        }
        }
        check(change == expected, "change");
        check(buffer.canUndo() == plain.canUndo() && buffer.canRedo() == plain.canRedo(), "undo and redo");
        check(buffer.revision() == plain.revision, "revision");
        if (operation % 10 == 7 || operation % 10 == 8)
            near = change.position + change.added;
        checkTree(buffer);
        compare(buffer, plain.text, near);
    }

    compare(buffer, plain.text, 0, true);

    // Read in pieces of a few characters, each in its place: none cuts a pair.
    const qint64 most = 7 + mode / 9 % 29 * 3;
    auto inPlace = [&](QStringView piece, std::size_t at) {
        return at + std::size_t(piece.size()) <= plain.text.size()
               && std::equal(piece.begin(), piece.end(), plain.text.begin() + qsizetype(at),
                             [](QChar a, char16_t b) { return a.unicode() == b; });
    };
    std::size_t at = 0;
    buffer.read(0, buffer.length(), [&](QStringView piece) {
        check(piece.size() <= most && !insidePair(plain.text, at) && inPlace(piece, at), "piece read");
        at += std::size_t(piece.size());
        return true;
    }, most);
    check(at == plain.text.size(), "read");
    at = plain.text.size();
    buffer.readBackwards(0, buffer.length(), [&](QStringView piece) {
        at -= std::min(at, std::size_t(piece.size()));
        check(piece.size() <= most && !insidePair(plain.text, at) && inPlace(piece, at), "piece read backwards");
        return true;
    }, most);
    check(at == 0, "read backwards");

    // Written as Qt writes the text, in the file's encoding where it fits.
    const TextSnapshot snapshot = buffer.snapshot();
    QByteArray inCp1250;
    inCp1250.reserve(qsizetype(plain.text.size()));
    bool fits = true;
    for (const char16_t unit : plain.text) {
        const int byte = icuCp1250().byte[unit];
        fits = fits && byte >= 0;
        inCp1250 += char(byte);
    }
    check(snapshot.fitsCp1250() == fits, "fits code page 1250");
    const TextEncoding used = encoding == TextEncoding::Cp1250 && !fits ? TextEncoding::Utf8 : encoding;
    QByteArray written;
    check(snapshot.write(encoding, [&](QByteArrayView piece) { written += piece; }), "written");
    check(snapshot.encodedSize(encoding) == written.size(), "encoded size");
    if (!valid)
        return 0;
    const QByteArray expectedBytes = used == TextEncoding::Cp1250
                                         ? inCp1250
                                         : QStringEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless).encode(view(plain.text));
    check(written == expectedBytes, "written bytes");

    auto again = std::make_shared<TextSource>(written, used);
    again->buildIndex();
    const TextBuffer readBack(again);
    const std::u16string back = used == TextEncoding::Utf8 ? asReadBack(plain.text) : plain.text;
    check(readBack.length() == qint64(back.size()) && readBack.text(0, readBack.length()) == view(back), "read back");
    check(readBack.lineCount() == buffer.lineCount(), "lines read back");
    return 0;
}
