// The text model against a plain std::u16string edited by the same rules:
// a file's bytes (any bytes in code page 1250 or UTF-8, or UTF-8 made of
// the alphabet below), indexed not at all, in part or whole, then random
// edits, undos, redos and closed steps. After each the length, lines and
// characters must be the plain text's; at the end the text is written
// through a snapshot, as Qt's encoders would write it, and read back.
// Built with blocks of 32 bytes (fuzz/CMakeLists.txt), so that short inputs
// cross many blocks, pieces and add store chunks.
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

std::vector<qint64> lineStarts(const std::u16string &text)
{
    std::vector<qint64> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')))
            starts.push_back(qint64(i + 1));
    }
    return starts;
}

// The plain text with its undo steps, kept as whole texts.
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
        const std::u16string before = text;
        text.replace(std::size_t(from), std::size_t(to - from), inserted);
        const TextChange change{from, to - from, qint64(inserted.size())};
        const bool typing = kind == EditKind::Typing && inserted.find_first_of(u"\r\n") == std::u16string::npos;
        if (typing && m_typingOpen && m_applied > 0 && m_applied == m_steps.size() && from == to
            && from == m_steps.back().change.position + m_steps.back().change.added) {
            m_steps.back().after = text;
            m_steps.back().change.added += change.added;
            ++m_steps.back().edits;
        } else {
            m_steps.resize(m_applied);
            m_steps.push_back({before, text, change, 1});
            ++m_applied;
        }
        m_typingOpen = typing;
        ++revision;
        return change;
    }

    TextChange undo()
    {
        if (m_applied == 0)
            return {};
        const Step &step = m_steps[--m_applied];
        text = step.before;
        revision -= step.edits;
        m_typingOpen = false;
        return {step.change.position, step.change.added, step.change.removed};
    }

    TextChange redo()
    {
        if (m_applied == m_steps.size())
            return {};
        const Step &step = m_steps[m_applied++];
        text = step.after;
        revision += step.edits;
        m_typingOpen = false;
        return step.change;
    }

    void closeUndoStep() { m_typingOpen = false; }
    bool canUndo() const { return m_applied > 0; }
    bool canRedo() const { return m_applied < m_steps.size(); }
    quint64 revision = 0;

private:
    struct Step
    {
        std::u16string before;
        std::u16string after;
        TextChange change;
        quint64 edits;
    };
    std::vector<Step> m_steps;
    std::size_t m_applied = 0;
    bool m_typingOpen = false;
};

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

void compare(const TextBuffer &buffer, const std::u16string &text, qint64 near)
{
    const std::vector<qint64> starts = lineStarts(text);
    const qint64 lines = qint64(starts.size());
    check(buffer.length() == qint64(text.size()), "length");
    check(buffer.lineCount() == lines, "line count");
    for (const qint64 line : {qint64(0), lines / 2, lines - 1, qint64(std::upper_bound(starts.begin(), starts.end(), near) - starts.begin() - 1)}) {
        check(buffer.lineStart(line) == starts[std::size_t(line)], "line start");
        qint64 length = qint64(text.size()) - starts[std::size_t(line)];
        if (line + 1 < lines) {
            const qint64 next = starts[std::size_t(line + 1)];
            const bool crLf = next >= 2 && text[std::size_t(next - 1)] == u'\n' && text[std::size_t(next - 2)] == u'\r';
            length = next - (crLf ? 2 : 1) - starts[std::size_t(line)];
        }
        check(buffer.lineLength(line) == length, "line length");
    }
    for (const qint64 position : {near - 1, near, near + 1, qint64(text.size())}) {
        const qint64 clamped = std::clamp<qint64>(position, 0, qint64(text.size()));
        const qint64 line = std::upper_bound(starts.begin(), starts.end(), clamped) - starts.begin() - 1;
        check(buffer.lineAt(position) == line, "line at");
    }
    for (const qint64 length : {0, 1, 2, 9}) {
        const QString got = buffer.text(near - 1, length);
        check(fromQString(got) == expectedText(text, near - 1, length), "text");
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
        for (unsigned i = 0; i < fileLength % 64; ++i)
            bytes += utf8.encode(view(alphabet[input.byte() % AlphabetSize]));
    } else {
        bytes = input.bytes(fileLength);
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
    PlainText plain;
    plain.text = fromQString(buffer.text(0, bytes.size() + 1));
    // Read as Qt's own decoders read the bytes.
    if (encoding == TextEncoding::Utf8) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        check(plain.text == fromQString(utf8.decode(bytes)), "read as UTF-8");
    } else {
        check(plain.text == fromQString(QStringDecoder("windows-1250", QStringDecoder::Flag::Stateless).decode(bytes)),
              "read as code page 1250");
    }
    compare(buffer, plain.text, qint64(plain.text.size() / 2));

    for (int step = 0; step < 64 && !input.empty(); ++step) {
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
            const unsigned items = input.byte() % 8;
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
        compare(buffer, plain.text, near);
    }

    std::u16string all;
    buffer.read(0, buffer.length(), [&](QStringView piece) {
        check(piece.size() <= 5, "piece size");
        all.append(piece.utf16(), std::size_t(piece.size()));
        return true;
    }, 5);
    check(all == plain.text, "read");
    std::u16string backwards;
    buffer.readBackwards(0, buffer.length(), [&](QStringView piece) {
        backwards.insert(0, piece.utf16(), std::size_t(piece.size()));
        return true;
    }, 3);
    check(backwards == plain.text, "read backwards");

    // Written as Qt writes the text, in the file's encoding where it fits.
    const TextSnapshot snapshot = buffer.snapshot();
    QStringEncoder cp1250("windows-1250", QStringEncoder::Flag::Stateless);
    const QByteArray inCp1250 = cp1250.encode(view(plain.text));
    const bool fits = !cp1250.hasError();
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
    check(fromQString(readBack.text(0, readBack.length())) == back, "read back");
    compare(readBack, back, qint64(back.size() / 3));
    return 0;
}
