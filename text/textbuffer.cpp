// SPDX-License-Identifier: GPL-3.0-or-later
#include "textbuffer.h"

#include "encoding.h"
#include "piecetree.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <limits>

namespace ulmeno::text {

namespace {

// Before the index is built the line count is estimated from at least this
// much of the file.
constexpr qint64 EstimateSample = qint64(64) << 10;
// Writing hands out at most this much at once.
constexpr qint64 MostWritten = qint64(1) << 20;
// Stretches of a file's bytes decoded at once when they are written in the
// other encoding or checked.
constexpr qint64 DecodeStretch = qint64(64) << 10;
// A stretch of unchanged bytes this short is gathered with the encoded text
// around it; a longer one is handed out as it lies in the file.
constexpr qint64 GatheredBytes = qint64(64) << 10;

// What lineBreak() says: the first CR LF, LF or lone CR, looked for no
// further than it.
LineBreak firstLineBreak(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    const void *lf = std::memchr(data, '\n', std::size_t(size));
    const qsizetype lfAt = lf ? static_cast<const char *>(lf) - data : size;
    if (const void *cr = std::memchr(data, '\r', std::size_t(lfAt))) {
        const qsizetype crAt = static_cast<const char *>(cr) - data;
        return crAt + 1 < size && data[crAt + 1] == '\n' ? LineBreak::CrLf : LineBreak::Cr;
    }
    return lf ? LineBreak::Lf : LineBreak::CrLf;
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
        return std::numeric_limits<qint64>::max();
    return a + b;
}

QString textOf(const TextVersion &version, qint64 position, qint64 length)
{
    const TextReader reader(version);
    const qint64 from = reader.startOutOfPair(reader.clamp(position));
    const qint64 to = length > 0 ? reader.endOutOfPair(reader.clamp(saturatingAdd(position, length))) : from;
    return reader.text(from, std::max(from, to));
}

QString unitsIn(const TextVersion &version, qint64 position, qint64 length)
{
    const TextReader reader(version);
    const qint64 from = std::clamp<qint64>(position, 0, reader.length());
    return reader.text(from, std::clamp<qint64>(saturatingAdd(from, length), from, reader.length()));
}

void readForward(const TextVersion &version, qint64 from, qint64 to,
                 const std::function<bool(QStringView piece)> &piece, qint64 most)
{
    const TextReader reader(version);
    from = reader.startOutOfPair(reader.clamp(from));
    to = reader.endOutOfPair(reader.clamp(to));
    if (from >= to)
        return;
    most = std::max<qint64>(2, std::min(most, to - from));
    // One unit more than a piece, to see whether its end cuts a pair.
    QVarLengthArray<char16_t, 256> units(most + 1);
    for (qint64 at = from; at < to;) {
        qint64 end = std::min(to, at + most);
        const qint64 fetched = end < to ? end + 1 : end;
        reader.copy(at, fetched, units.data());
        if (end < to && isPair(units[end - at - 1], units[end - at]))
            --end;
        if (!piece(QStringView(units.data(), end - at)))
            return;
        at = end;
    }
}

// The encoding a text is written in.
TextEncoding writtenEncoding(const TextSnapshot &snapshot, TextEncoding asked)
{
    return asked == TextEncoding::Cp1250 && !snapshot.fitsCp1250() ? TextEncoding::Utf8 : asked;
}

// Decodes a file's bytes [from, to), whole characters, a stretch at a time.
template<typename F>
void decodeStretches(const TextSource &source, qint64 from, qint64 to, F &&stretch)
{
    const uchar *bytes = reinterpret_cast<const uchar *>(source.bytes().constData());
    QVarLengthArray<char16_t, 256> units(std::min(to - from, DecodeStretch) + 1);
    while (from < to) {
        const qint64 end = std::min(to, from + DecodeStretch);
        qint64 count;
        qint64 next;
        if (source.encoding() == TextEncoding::Cp1250) {
            Cp1250::table().decode(bytes + from, end - from, units.data());
            count = end - from;
            next = end;
        } else {
            count = decodeUtf8(bytes, source.size(), from, end, units.data(), &next);
        }
        if (!stretch(QStringView(units.data(), count)))
            return;
        from = next;
    }
}

// Gathers the bytes written into pieces of at most MostWritten.
class ByteOutput
{
public:
    // A short text takes a buffer of its own size (room for a pair at least).
    ByteOutput(const std::function<void(QByteArrayView bytes)> &out, const std::atomic<bool> *cancel, qint64 most)
        : m_out(out)
        , m_cancel(cancel)
        , m_size(std::clamp<qint64>(most, 16, MostWritten))
        , m_buffer(m_size)
    {
    }

    bool stopped() const { return m_stopped; }

    void bytes(const char *bytes, qint64 count)
    {
        if (count > GatheredBytes) {
            flush();
            for (qint64 at = 0; at < count && !m_stopped; at += MostWritten)
                hand(QByteArrayView(bytes + at, std::min(MostWritten, count - at)));
            return;
        }
        while (count > 0 && !m_stopped) {
            const qint64 part = std::min(count, room());
            std::memcpy(m_buffer.data() + m_used, bytes, std::size_t(part));
            m_used += part;
            bytes += part;
            count -= part;
            if (room() == 0)
                flush();
        }
    }

    void encode(QStringView units, TextEncoding encoding)
    {
        while (!units.isEmpty() && !m_stopped) {
            qint64 count = std::min<qint64>(units.size(), encoding == TextEncoding::Cp1250 ? room() : room() / 3);
            if (count < units.size() && count > 0 && units[count - 1].isHighSurrogate())
                --count; // the pair goes out whole with the next piece
            if (count == 0) {
                flush();
                continue;
            }
            const QStringView part = units.first(count);
            if (encoding == TextEncoding::Cp1250) {
                Cp1250::table().encode(part, m_buffer.data() + m_used);
                m_used += count;
            } else {
                m_used = encodeUtf8(part, m_buffer.data() + m_used) - m_buffer.data();
            }
            units = units.sliced(count);
        }
    }

    void flush()
    {
        if (m_used > 0)
            hand(QByteArrayView(m_buffer.data(), m_used));
        m_used = 0;
    }

private:
    qint64 room() const { return m_size - m_used; }

    void hand(QByteArrayView bytes)
    {
        if (m_stopped || (m_cancel && m_cancel->load(std::memory_order_relaxed))) {
            m_stopped = true;
            return;
        }
        m_out(bytes);
    }

    const std::function<void(QByteArrayView bytes)> &m_out;
    const std::atomic<bool> *m_cancel;
    const qint64 m_size;
    QVarLengthArray<char, 1024> m_buffer;
    qint64 m_used = 0;
    bool m_stopped = false;
};

} // namespace

TextBuffer::TextBuffer() = default;

TextBuffer::TextBuffer(std::shared_ptr<TextSource> source)
{
    if (!source)
        return;
    m_lineBreak = firstLineBreak(source->bytes());
    m_version.source = std::move(source);
    m_version.wholeSource = true;
}

TextBuffer::TextBuffer(std::shared_ptr<TextSource> source, LineBreak lineBreak)
    : TextBuffer(std::move(source))
{
    m_lineBreak = lineBreak;
}

TextBuffer::~TextBuffer() = default;

TextEncoding TextBuffer::encoding() const
{
    return m_version.source ? m_version.source->encoding() : TextEncoding::Cp1250;
}

LineBreak TextBuffer::lineBreak() const
{
    return m_lineBreak;
}

bool TextBuffer::indexed() const
{
    return !m_version.wholeSource || m_version.source->indexed();
}

qint64 TextBuffer::length() const
{
    return TextReader(m_version).length();
}

bool TextBuffer::isEmpty() const
{
    return m_version.wholeSource ? m_version.source->size() == 0 : !m_version.root;
}

qint64 TextBuffer::lineCount() const
{
    return TextReader(m_version).breakCount() + 1;
}

qint64 TextBuffer::estimatedLineCount() const
{
    if (indexed())
        return lineCount();
    const TextSource &source = *m_version.source;
    const qint64 size = source.size();
    qint64 counted = std::max(source.indexedBytes(), std::min(size, EstimateSample));
    const qint64 breaks = source.breaksBefore(counted);
    return breaks + 1 + qint64(double(size - counted) * double(breaks) / double(counted));
}

qint64 TextBuffer::lineStart(qint64 line) const
{
    return TextReader(m_version).lineStart(line);
}

qint64 TextBuffer::lineLength(qint64 line) const
{
    const TextReader reader(m_version);
    line = std::max<qint64>(line, 0);
    const qint64 next = reader.breakEnd(line + 1);
    if (next < 0) {
        // The last line, or one beyond it.
        return reader.length() - reader.lineStart(line);
    }
    const qint64 start = reader.breakEnd(line);
    // A break of two units is a pair: the line's end, after its CR, lies inside it.
    const bool crLf = next - start >= 2 && reader.insidePair(next - 1);
    return next - start - (crLf ? 2 : 1);
}

qint64 TextBuffer::lineAt(qint64 position) const
{
    return TextReader(m_version).lineAt(position);
}

QString TextBuffer::text(qint64 position, qint64 length) const
{
    return textOf(m_version, position, length);
}

bool TextBuffer::insidePair(qint64 position) const
{
    const TextReader reader(m_version);
    return position > 0 && position < reader.length() && reader.insidePair(position);
}

QString TextBuffer::units(qint64 position, qint64 length) const
{
    return unitsIn(m_version, position, length);
}

void TextBuffer::read(qint64 from, qint64 to, const std::function<bool(QStringView piece)> &piece, qint64 most) const
{
    readForward(m_version, from, to, piece, most);
}

void TextBuffer::readBackwards(qint64 from, qint64 to, const std::function<bool(QStringView piece)> &piece,
                               qint64 most) const
{
    const TextReader reader(m_version);
    from = reader.startOutOfPair(reader.clamp(from));
    to = reader.endOutOfPair(reader.clamp(to));
    if (from >= to)
        return;
    most = std::max<qint64>(2, std::min(most, to - from));
    // One unit more than a piece, before it, to see whether its start cuts a pair.
    QVarLengthArray<char16_t, 256> units(most + 1);
    for (qint64 end = to; end > from;) {
        qint64 start = std::max(from, end - most);
        const qint64 fetched = start > from ? start - 1 : start;
        reader.copy(fetched, end, units.data());
        qint64 skip = start - fetched;
        if (start > from && isPair(units[0], units[1])) {
            ++start;
            ++skip;
        }
        if (!piece(QStringView(units.data() + skip, end - start)))
            return;
        end = start;
    }
}

TextVersion TextBuffer::editableVersion()
{
    TextVersion version = m_version;
    // The add store comes with the first edit: a text only read needs none.
    if (!version.added)
        version.added = std::make_shared<AddStore>();
    if (!version.wholeSource)
        return version;
    TextSource &source = *version.source;
    source.buildIndex();
    version.wholeSource = false;
    if (source.size() > 0)
        version.root = makeNode(0x80000000u, NodePtr(), sourcePiece(source), NodePtr());
    return version;
}

namespace {

const Piece *lastPiece(const NodePtr &node)
{
    const PieceNode *at = node.get();
    while (at && at->right)
        at = at->right.get();
    return at ? &at->piece : nullptr;
}

NodePtr withLastPiece(const NodePtr &node, const Piece &piece)
{
    if (!node->right)
        return makeNode(node->priority, node->left, piece, NodePtr());
    return makeNode(node->priority, node->left, node->piece, withLastPiece(node->right, piece));
}

// The text inserted between left and right, in pieces of at most
// MostAddedUnits, none of them ending inside a pair.
NodePtr inserted(const NodePtr &left, AddStore::Writer &writer, QStringView text, const NodePtr &right,
                 Priorities &priorities)
{
    const char16_t *stored = writer.append(text);
    const qint64 count = text.size();
    if (count <= MostAddedUnits)
        return join(left, addedPiece(stored, count), priorities.next(), right);
    std::vector<Piece> pieces;
    pieces.reserve(std::size_t(count / (MostAddedUnits - 1) + 1));
    for (qint64 at = 0; at < count;) {
        qint64 part = std::min(MostAddedUnits, count - at);
        if (at + part < count && isPair(stored[at + part - 1], stored[at + part]))
            --part;
        pieces.push_back(addedPiece(stored + at, part));
        at += part;
    }
    return merge(merge(left, buildTree(pieces, priorities)), right);
}

// Where a CR and an LF, or the halves of a surrogate pair, meet across the
// seam at position, they become one piece of their own.
NodePtr joinAcross(const NodePtr &root, qint64 position, const TextVersion &base, AddStore::Writer &writer,
                   Priorities &priorities)
{
    if (position <= 0 || position >= unitsOf(root))
        return root;
    const TextVersion version{root, base.source, base.added, false};
    const TextReader reader(version);
    char16_t pair[2];
    if (reader.twoUnits(position - 1, pair) < 0)
        pair[1] = reader.unitAt(position);
    if (!isPair(pair[0], pair[1]))
        return root;
    const TextSource *source = base.source.get();
    auto [before, rest] = split(root, position - 1, source);
    const NodePtr after = split(rest, 2, source).second;
    const char16_t *stored = writer.append(QStringView(pair, 2));
    return join(before, addedPiece(stored, 2), priorities.next(), after);
}

} // namespace

TextChange TextBuffer::replace(qint64 position, qint64 removed, QStringView text, EditKind kind, Caret before)
{
    // Everything is made aside and swapped in at the end, where nothing can
    // fail any more.
    const TextVersion base = editableVersion();
    const TextReader reader(base);
    const qint64 length = unitsOf(base.root);
    const qint64 from = reader.startOutOfPair(std::clamp<qint64>(position, 0, length));
    qint64 to = from;
    if (removed > 0)
        to = std::max(from, reader.endOutOfPair(std::clamp<qint64>(saturatingAdd(position, removed), 0, length)));
    if (from == to && text.isEmpty())
        return {from, 0, 0};

    quint64 seed = m_priorities;
    Priorities priorities(seed);
    AddStore::Writer writer(*base.added);
    const TextSource *source = base.source.get();
    auto [left, rest] = split(base.root, from, source);
    const NodePtr right = split(rest, to - from, source).second;

    NodePtr root;
    bool typedOn = false;
    // Typing goes on in the piece it typed last, while that is the store's
    // last and has room.
    const Piece *last = text.isEmpty() ? nullptr : lastPiece(left);
    if (last && last->added && last->added + last->units == writer.next() && text.size() <= writer.room()
        && last->units + text.size() <= MostAddedUnits) {
        const char16_t *start = last->added;
        const qint64 units = last->units + text.size();
        writer.append(text);
        root = merge(withLastPiece(left, addedPiece(start, units)), right);
        typedOn = true;
    } else if (!text.isEmpty()) {
        root = inserted(left, writer, text, right, priorities);
    } else {
        root = merge(left, right);
    }
    root = joinAcross(root, from + text.size(), base, writer, priorities);
    if (!typedOn && !text.isEmpty())
        root = joinAcross(root, from, base, writer, priorities);

    const bool typing = kind == EditKind::Typing && !text.contains(u'\r') && !text.contains(u'\n');
    const bool erasing = kind == EditKind::Erasing && text.isEmpty();
    const bool onTop = m_applied > 0 && m_applied == m_steps.size();
    const TextChange *top = onTop ? &m_steps[m_applied - 1].change : nullptr;
    const bool typesOn = typing && m_open == EditKind::Typing && top && from == to
                         && from == top->position + top->added;
    // Backspace takes what ends where the run began; Delete what starts there.
    const bool erasesBack = erasing && m_open == EditKind::Erasing && top && to == top->position;
    const bool erasesOn = erasing && m_open == EditKind::Erasing && top && from == top->position;
    const bool merges = typesOn || erasesBack || erasesOn;
    if (!merges && m_steps.capacity() <= m_applied)
        m_steps.reserve(std::max<std::size_t>(16, 2 * m_steps.capacity()));

    const TextChange change{from, to - from, text.size()};
    writer.commit();
    m_priorities = seed;
    if (merges) {
        UndoStep &step = m_steps[m_applied - 1];
        step.after = root;
        if (typesOn)
            step.change.added += change.added;
        if (erasesBack)
            step.change.position = from;
        if (erasesBack || erasesOn)
            step.change.removed += change.removed;
        ++step.edits;
    } else {
        m_steps.erase(m_steps.begin() + qsizetype(m_applied), m_steps.end());
        m_steps.push_back(UndoStep{base.root, root, change, 1, before});
        ++m_applied;
    }
    m_version = TextVersion{std::move(root), base.source, base.added, false};
    m_open = typing || kind == EditKind::Pasting ? EditKind::Typing : erasing ? EditKind::Erasing : EditKind::Other;
    ++m_revision;
    return change;
}

void TextBuffer::closeUndoStep()
{
    m_open = EditKind::Other;
}

bool TextBuffer::canUndo() const
{
    return m_applied > 0;
}

bool TextBuffer::canRedo() const
{
    return m_applied < m_steps.size();
}

TextChange TextBuffer::undo(Caret *caretBefore)
{
    if (!canUndo())
        return {};
    const UndoStep &step = m_steps[--m_applied];
    if (caretBefore)
        *caretBefore = step.caret;
    m_version.root = step.before;
    m_version.wholeSource = false;
    m_revision -= step.edits;
    m_open = EditKind::Other;
    return {step.change.position, step.change.added, step.change.removed};
}

TextChange TextBuffer::redo()
{
    if (!canRedo())
        return {};
    const UndoStep &step = m_steps[m_applied++];
    m_version.root = step.after;
    m_version.wholeSource = false;
    m_revision += step.edits;
    m_open = EditKind::Other;
    return step.change;
}

TextSnapshot TextBuffer::snapshot() const
{
    TextSnapshot snapshot;
    snapshot.m_version = m_version;
    snapshot.m_encoding = encoding();
    snapshot.m_lineBreak = m_lineBreak;
    return snapshot;
}

QString TextBuffer::treeFault() const
{
    return text::treeFault(m_version);
}

quint64 TextBuffer::revision() const
{
    return m_revision;
}

qint64 TextBuffer::memoryToOpen(qint64 fileSize)
{
    // Measured by bench_text's "memory" figure: reading a 100,000,000-byte
    // file, making its source, building the index and a buffer and asking
    // for a line grew VmRSS by 100,552,704 to 100,573,184 bytes (2026-12-13,
    // three runs): the bytes, 390,656 bytes of index, and 162 to 178 KiB
    // more, mostly code run for the first time; no copy of the bytes, so
    // the peak grew no further.
    constexpr qint64 Fixed = qint64(192) << 10;
    const qint64 blocks = (fileSize + BlockSize - 1) / BlockSize;
    // Besides the counts, each block's longest line.
    return fileSize + (blocks + 1) * 16 + blocks * 8 + Fixed;
}

qint64 TextBuffer::memoryToInsert(qint64 units)
{
    // A node and its piece, with what the allocator and the shared pointer
    // add, come to well under 256 bytes; a piece holds up to MostAddedUnits.
    constexpr qint64 PerPiece = 256;
    return units * qint64(sizeof(char16_t)) + (units / MostAddedUnits + 1) * PerPiece
         + AddStore::ChunkUnits * qint64(sizeof(char16_t));
}

qint64 TextSnapshot::length() const
{
    return TextReader(m_version).length();
}

TextEncoding TextSnapshot::encoding() const
{
    return m_encoding;
}

LineBreak TextSnapshot::lineBreak() const
{
    return m_lineBreak;
}

QString TextSnapshot::text(qint64 position, qint64 length) const
{
    return textOf(m_version, position, length);
}

QString TextSnapshot::units(qint64 position, qint64 length) const
{
    return unitsIn(m_version, position, length);
}

void TextSnapshot::read(qint64 from, qint64 to, const std::function<bool(QStringView piece)> &piece, qint64 most) const
{
    readForward(m_version, from, to, piece, most);
}

bool TextSnapshot::fitsCp1250() const
{
    const TextReader reader(m_version);
    const TextSource *source = reader.source();
    const Cp1250 &table = Cp1250::table();
    bool fits = true;
    reader.forEachPiece([&](const Piece &piece) {
        if (!fits)
            return;
        if (piece.added) {
            fits = table.holds(QStringView(piece.added, piece.units));
        } else if (source->encoding() != TextEncoding::Cp1250) {
            decodeStretches(*source, piece.start, piece.end, [&](QStringView units) { return fits = table.holds(units); });
        }
    });
    return fits;
}

qint64 TextSnapshot::encodedSize(TextEncoding encoding) const
{
    encoding = writtenEncoding(*this, encoding);
    const TextReader reader(m_version);
    const TextSource *source = reader.source();
    qint64 size = 0;
    auto add = [&](QStringView units) {
        size += encoding == TextEncoding::Cp1250 ? units.size() : utf8Size(units);
        return true;
    };
    reader.forEachPiece([&](const Piece &piece) {
        if (piece.added)
            add(QStringView(piece.added, piece.units));
        else if (source->encoding() == encoding)
            size += piece.end - piece.start;
        else
            decodeStretches(*source, piece.start, piece.end, add);
    });
    return size;
}

bool TextSnapshot::write(TextEncoding encoding, const std::function<void(QByteArrayView bytes)> &out,
                         const std::atomic<bool> *cancel) const
{
    encoding = writtenEncoding(*this, encoding);
    const TextReader reader(m_version);
    const TextSource *source = reader.source();
    // No unit takes more than three bytes, and a file's bytes hold no more units than bytes.
    const qint64 units = m_version.wholeSource ? m_version.source->size() : unitsOf(m_version.root);
    ByteOutput output(out, cancel, 3 * units);
    reader.forEachPiece([&](const Piece &piece) {
        if (output.stopped())
            return;
        if (piece.added) {
            output.encode(QStringView(piece.added, piece.units), encoding);
        } else if (source->encoding() == encoding) {
            output.bytes(source->bytes().constData() + piece.start, piece.end - piece.start);
        } else {
            decodeStretches(*source, piece.start, piece.end, [&](QStringView units) {
                output.encode(units, encoding);
                return !output.stopped();
            });
        }
    });
    output.flush();
    return !output.stopped();
}

} // namespace ulmeno::text
