// SPDX-License-Identifier: GPL-3.0-or-later
#include "piecetree.h"

#include "encoding.h"

#include <algorithm>
#include <cstring>

namespace ulmeno::text {

namespace {

// Builds a subtree of pieces[from, to) whose priorities fall as it goes
// down, within the halves of the range of priorities, so that it is a
// treap as it stands.
NodePtr buildRange(const std::vector<Piece> &pieces, std::size_t from, std::size_t to, int depth,
                   Priorities &priorities)
{
    if (from == to)
        return {};
    // The middle piece becomes the root and the halves recurse, so the depth stays near log2 of
    // the count. For [0, 5) the middle is 2, the left gets [0, 2) and the right [3, 5).
    const std::size_t middle = from + (to - from) / 2;
    // Each depth draws its priority from its own band, every band below its parent's, so the
    // result is a treap with no rotations. At depth 0 high is 0xFFFFFFFF and low 0x7FFFFFFF, so
    // the draw falls in [0x80000000, 0xFFFFFFFF]. At depth 1 it falls in [0x40000000, 0x7FFFFFFF].
    // From depth 31 on, the band is just 1, and equal priorities pass treeFault's check.
    const quint32 high = 0xFFFFFFFFu >> std::min(depth, 31);
    const quint32 low = high >> 1;
    const quint32 priority = low + 1 + priorities.next() % (high - low);
    NodePtr left = buildRange(pieces, from, middle, depth + 1, priorities);
    NodePtr right = buildRange(pieces, middle + 1, to, depth + 1, priorities);
    return makeNode(priority, std::move(left), pieces[middle], std::move(right));
}

} // namespace

// The subtree totals are summed from the children once, here, and the node is immutable after
// that. A parent built over shared children therefore never needs them recounted.
PieceNode::PieceNode(quint32 priority, NodePtr left, const Piece &piece, NodePtr right)
    : left(std::move(left))
    , right(std::move(right))
    , piece(piece)
    , units(unitsOf(this->left) + piece.units + unitsOf(this->right))
    , breaks(breaksOf(this->left) + piece.breaks + breaksOf(this->right))
    , priority(priority)
{
}

// The writer works on its own copies of the store's end, so appends are only provisional until
// commit().
AddStore::Writer::Writer(AddStore &store)
    : m_store(store)
    , m_next(store.m_next)
    , m_limit(store.m_limit)
{
}

const char16_t *AddStore::Writer::append(QStringView text)
{
    const qint64 count = text.size();
    char16_t *at;
    // The text fits in the current chunk, so it goes right after the last committed or provisional
    // append. An empty text always takes this branch: nothing is copied and the current end is
    // returned, which is null before any chunk exists.
    if (count <= room()) {
        at = m_next;
        m_next += count;
    } else if (count > ChunkUnits / 4) {
        // An insert longer than a quarter chunk (over 4 * BlockSize units) gets an exact-size
        // chunk of its own. The writer's end stays in the current chunk, so its room is still used
        // by later appends.
        std::unique_ptr<char16_t[]> chunk(new char16_t[std::size_t(count)]);
        at = chunk.get();
        m_store.m_chunks.push_back(std::move(chunk));
    } else {
        // Otherwise a fresh full chunk is started and the room left in the old one is given up.
        std::unique_ptr<char16_t[]> chunk(new char16_t[std::size_t(ChunkUnits)]);
        at = chunk.get();
        m_store.m_chunks.push_back(std::move(chunk));
        // The writer's end moves into the new chunk, just past the text.
        m_next = at + count;
        m_limit = at + ChunkUnits;
    }
    if (count > 0)
        std::memcpy(at, text.utf16(), std::size_t(count) * sizeof(char16_t));
    return at;
}

// This publishes the end so that the next writer starts after these units. Without it, a later
// edit would write over characters that this edit's pieces point to.
void AddStore::Writer::commit()
{
    m_store.m_next = m_next;
    m_store.m_limit = m_limit;
}

quint32 Priorities::next()
{
    // xorshift64*
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    // The state is the buffer's own, held by reference, so each call advances it for the next; the
    // result is the high half of the 64-bit product.
    return quint32((m_state * 0x2545F4914F6CDD1Dull) >> 32);
}

NodePtr makeNode(quint32 priority, NodePtr left, const Piece &piece, NodePtr right)
{
    // Nodes are shared and const, so any number of roots can hold the same subtree, and an edit
    // only builds new nodes on its path.
    return std::make_shared<const PieceNode>(priority, std::move(left), piece, std::move(right));
}

// All of first comes before all of second. The root with the higher priority stays on top (ties go
// to first), so only the right spine of first and the left spine of second are copied, down to
// where they meet.
NodePtr merge(const NodePtr &first, const NodePtr &second)
{
    if (!first)
        return second;
    if (!second)
        return first;
    if (first->priority >= second->priority)
        return makeNode(first->priority, first->left, first->piece, merge(first->right, second));
    return makeNode(second->priority, merge(first, second->left), second->piece, second->right);
}

QString treeFault(const TextVersion &version)
{
    // Before the first edit there is no tree to check.
    if (version.wholeSource)
        return {};
    const TextSource *source = version.source.get();
    const TextReader reader(version);
    QString fault;
    qint64 position = 0;
    // Only the first fault is kept, with the unit position reached when it was found.
    const auto fail = [&](const char *what) {
        if (fault.isEmpty())
            fault = QString::fromLatin1(what) + QStringLiteral(" (at unit %1)").arg(position);
    };
    // An in-order walk: position is the count of units before the current piece, and above is the
    // parent's priority. The root is checked against the largest value, so it never fails.
    const auto visit = [&](const auto &self, const PieceNode *node, quint32 above) -> void {
        // Once a fault is found the walk stops, so position stays where it was found.
        if (!node || !fault.isEmpty())
            return;
        if (node->priority > above)
            fail("a node's priority above its parent's");
        if (node->units != unitsOf(node->left) + node->piece.units + unitsOf(node->right))
            fail("a node's units");
        if (node->breaks != breaksOf(node->left) + node->piece.breaks + breaksOf(node->right))
            fail("a node's breaks");
        // The left subtree goes first, so that position counts the units before this node's piece
        // when the piece is checked.
        self(self, node->left.get(), node->priority);
        const Piece &piece = node->piece;
        if (piece.units <= 0)
            fail("an empty piece");
        if (piece.added) {
            if (piece.units > MostAddedUnits)
                fail("an added piece too long");
            if (piece.breaks != countBreaks16(piece.added, piece.units, piece.units))
                fail("an added piece's breaks");
        } else if (!source || piece.start < 0 || piece.end <= piece.start || piece.end > source->size()) {
            fail("a piece beyond the file");
        } else if (piece.unitStart != source->unitsBefore(piece.start)
                   || piece.units != source->unitsBefore(piece.end) - piece.unitStart
                   || piece.breakStart != source->breaksBefore(piece.start)
                   || piece.breaks != source->breaksBefore(piece.end) - piece.breakStart) {
            fail("a file piece's counts");
        }
        // A pair cut between this piece and the one before.
        if (position > 0 && reader.insidePair(position))
            fail("a pair cut between pieces");
        // The piece's units are added only after the pair check, which looks at the boundary
        // before the piece.
        position += piece.units;
        self(self, node->right.get(), node->priority);
    };
    visit(visit, version.root.get(), 0xFFFFFFFFu);
    // A sum that differs from the root's count means some node's units were wrong, even though
    // each local check passed.
    if (fault.isEmpty() && position != unitsOf(version.root))
        fail("the units of the whole");
    return fault;
}

Piece addedPiece(const char16_t *units, qint64 count)
{
    // start, end, unitStart and breakStart stay 0; an added piece is read through its pointer
    // only.
    Piece piece;
    piece.added = units;
    piece.units = count;
    piece.breaks = countBreaks16(units, count, count);
    return piece;
}

Piece sourcePiece(const TextSource &source)
{
    // start, unitStart and breakStart stay 0: the piece begins at the file's first byte, and its
    // counts come from the source's index over all its bytes.
    Piece piece;
    piece.end = source.size();
    piece.units = source.unitsBefore(piece.end);
    piece.breaks = source.breaksBefore(piece.end);
    return piece;
}

namespace {

// at is a unit offset strictly inside the piece, as split passes it. For the file's bytes, the cut
// byte is the one that holds unit unitStart + at. With unitStart 100, breakStart 3 and at 10,
// first ends at the byte of unit 110, and second gets unitStart 110 and breakStart 3 plus first's
// breaks.
std::pair<Piece, Piece> splitPiece(const Piece &piece, qint64 at, const TextSource *source)
{
    Piece first = piece;
    Piece second = piece;
    first.units = at;
    second.units = piece.units - at;
    if (piece.added) {
        first.breaks = countBreaks16(piece.added, at, at);
        second.added = piece.added + at;
    } else {
        const qint64 byte = source->placeOfUnit(piece.unitStart + at).byte;
        first.end = byte;
        first.breaks = source->breaksBefore(byte) - piece.breakStart;
        second.start = byte;
        second.unitStart = piece.unitStart + at;
        second.breakStart = piece.breakStart + first.breaks;
    }
    // Second's breaks are the rest of the piece's, so only the first half is counted.
    second.breaks = piece.breaks - first.breaks;
    return {first, second};
}

} // namespace

std::pair<NodePtr, NodePtr> split(const NodePtr &node, qint64 at, const TextSource *source)
{
    // A cut at or before the start puts everything in second; a cut at or past the end puts
    // everything in first. Either way the node itself is returned, with nothing copied.
    if (!node || at <= 0)
        return {NodePtr(), node};
    if (at >= node->units)
        return {node, NodePtr()};
    const qint64 leftUnits = unitsOf(node->left);
    // A cut at exactly the left subtree's end recurses left, where the check above returns the
    // whole left subtree as first without copying. The same holds on the right when at equals
    // pieceEnd.
    if (at <= leftUnits) {
        auto [first, second] = split(node->left, at, source);
        return {std::move(first), makeNode(node->priority, std::move(second), node->piece, node->right)};
    }
    const qint64 pieceEnd = leftUnits + node->piece.units;
    if (at >= pieceEnd) {
        auto [first, second] = split(node->right, at - pieceEnd, source);
        return {makeNode(node->priority, node->left, node->piece, std::move(first)), std::move(second)};
    }
    // Both halves keep the node's priority, which is above their subtrees'.
    const auto [first, second] = splitPiece(node->piece, at - leftUnits, source);
    // Only a cut inside the piece splits it. With a left subtree of 5 units, a 10-unit piece and
    // at = 8, the piece is cut at 3: first is the left subtree plus 3 units, and second is 7 units
    // plus the right subtree.
    return {makeNode(node->priority, node->left, first, NodePtr()), makeNode(node->priority, NodePtr(), second, node->right)};
}

NodePtr join(const NodePtr &first, const Piece &piece, quint32 priority, const NodePtr &second)
{
    // The piece's node goes on top when its priority is at least both roots'.
    if ((!first || priority >= first->priority) && (!second || priority >= second->priority))
        return makeNode(priority, first, piece, second);
    // Otherwise the join descends into the higher-priority root's inner side (ties go to first),
    // so a single path is copied.
    if (!second || (first && first->priority >= second->priority))
        return makeNode(first->priority, first->left, first->piece, join(first->right, piece, priority, second));
    return makeNode(second->priority, join(first, piece, priority, second->left), second->piece, second->right);
}

NodePtr buildTree(const std::vector<Piece> &pieces, Priorities &priorities)
{
    return buildRange(pieces, 0, pieces.size(), 0, priorities);
}

qint64 TextReader::length() const
{
    // Before the first edit the length is counted over all the source's bytes.
    if (m_version.wholeSource)
        return m_version.source->unitsBefore(m_version.source->size());
    return unitsOf(m_version.root);
}

qint64 TextReader::breakCount() const
{
    if (m_version.wholeSource)
        return m_version.source->breaksBefore(m_version.source->size());
    return breaksOf(m_version.root);
}

qint64 TextReader::breakEnd(qint64 n) const
{
    if (n <= 0)
        return 0;
    if (m_version.wholeSource) {
        const TextSource &source = *m_version.source;
        const qint64 end = source.lineEnd(n);
        return end < 0 ? -1 : source.unitsBefore(end);
    }
    // Asking for more breaks than the text has yields -1.
    if (n > breaksOf(m_version.root))
        return -1;
    qint64 before = 0;
    // The walk goes down by break counts. With n = 4, a left subtree of 3 breaks and a piece of 2,
    // n becomes 1 and the result is the left's units plus the end of the piece's first break.
    for (const PieceNode *node = m_version.root.get(); node;) {
        const qint64 leftBreaks = breaksOf(node->left);
        if (n <= leftBreaks) {
            node = node->left.get();
            continue;
        }
        n -= leftBreaks;
        before += unitsOf(node->left);
        if (n <= node->piece.breaks)
            return before + pieceLineEnd(node->piece, n);
        n -= node->piece.breaks;
        before += node->piece.units;
        node = node->right.get();
    }
    return -1;
}

qint64 TextReader::lineStart(qint64 line) const
{
    const qint64 end = breakEnd(line);
    return end >= 0 ? end : breakEnd(breakCount());
}

qint64 TextReader::clamp(qint64 position) const
{
    if (position <= 0)
        return 0;
    if (m_version.wholeSource) {
        const TextSource::Place place = placeOf(position);
        // When the scan reaches the end of the bytes, place.units is the whole length, so a
        // position past it is cut down to that length. Otherwise the position lies inside the text
        // and is returned as it is.
        return place.byte == m_version.source->size() ? std::min(position, place.units) : position;
    }
    return std::min(position, unitsOf(m_version.root));
}

bool TextReader::holdsUnit(qint64 position) const
{
    if (position < 0)
        return false;
    // The unit exists exactly when the byte that holds it lies before the end of the bytes.
    if (m_version.wholeSource)
        return placeOf(position).byte < m_version.source->size();
    return position < unitsOf(m_version.root);
}

qint64 TextReader::lineAt(qint64 position) const
{
    position = std::max<qint64>(position, 0);
    if (m_version.wholeSource) {
        const TextSource &source = *m_version.source;
        return source.breaksBefore(placeOf(position).byte);
    }
    qint64 breaks = 0;
    for (const PieceNode *node = m_version.root.get(); node;) {
        const qint64 leftUnits = unitsOf(node->left);
        if (position < leftUnits) {
            node = node->left.get();
            continue;
        }
        position -= leftUnits;
        breaks += breaksOf(node->left);
        // The comparison is inclusive, so a position at a piece's end is answered in that piece,
        // with all its breaks. A position past the text leaves the loop with the total count.
        if (position <= node->piece.units)
            return breaks + pieceBreaksBefore(node->piece, position);
        position -= node->piece.units;
        breaks += node->piece.breaks;
        node = node->right.get();
    }
    return breaks;
}

char16_t TextReader::unitAt(qint64 position) const
{
    if (m_version.wholeSource) {
        // The source as one piece with start 0 and unitStart 0; only end matters for reading it.
        Piece whole;
        whole.end = m_version.source->size();
        return pieceUnitAt(whole, position);
    }
    for (const PieceNode *node = m_version.root.get(); node;) {
        const qint64 leftUnits = unitsOf(node->left);
        if (position < leftUnits) {
            node = node->left.get();
            continue;
        }
        position -= leftUnits;
        if (position < node->piece.units)
            return pieceUnitAt(node->piece, position);
        position -= node->piece.units;
        node = node->right.get();
    }
    // This is reached only for a position outside the text.
    return 0;
}

template<typename F>
void TextReader::forEachSlice(const PieceNode *node, qint64 base, qint64 from, qint64 to, F &f) const
{
    // base is the count of units before this subtree, so subtrees lying outside [from, to) are
    // skipped whole. For a piece at [10, 15) and a range [12, 20), f gets the piece with the slice
    // [2, 5).
    if (!node || to <= base || from >= base + node->units)
        return;
    const qint64 pieceStart = base + unitsOf(node->left);
    const qint64 pieceEnd = pieceStart + node->piece.units;
    if (from < pieceStart)
        forEachSlice(node->left.get(), base, from, to, f);
    if (from < pieceEnd && to > pieceStart)
        f(node->piece, std::max(from, pieceStart) - pieceStart, std::min(to, pieceEnd) - pieceStart);
    if (to > pieceEnd)
        forEachSlice(node->right.get(), pieceEnd, from, to, f);
}

void TextReader::copy(qint64 from, qint64 to, char16_t *out) const
{
    if (from >= to)
        return;
    if (m_version.wholeSource) {
        Piece whole;
        whole.end = m_version.source->size();
        pieceCopy(whole, from, to, out);
        return;
    }
    // Out must hold to - from units; each slice advances it, so the slices land one after another.
    auto slice = [&](const Piece &piece, qint64 sliceFrom, qint64 sliceTo) {
        pieceCopy(piece, sliceFrom, sliceTo, out);
        out += sliceTo - sliceFrom;
    };
    forEachSlice(m_version.root.get(), 0, from, to, slice);
}

QString TextReader::text(qint64 from, qint64 to) const
{
    if (from >= to)
        return QString();
    QString text(to - from, Qt::Uninitialized);
    // QChar and char16_t are both UTF-16 units, so copy writes straight into the uninitialised
    // string.
    copy(from, to, reinterpret_cast<char16_t *>(text.data()));
    return text;
}

TextSource::Place TextReader::placeOf(qint64 unit) const
{
    const TextSource &source = *m_version.source;
    // In Cp1250 each byte is one unit, so the source's own answer needs no help from places found
    // before.
    if (source.encoding() == TextEncoding::Cp1250)
        return source.placeOfUnit(unit);
    // From the nearest place found before, when it is near enough.
    const TextSource::Place *from = nullptr;
    // A units value of -1 marks an empty slot. The search picks the highest known place at or
    // below the unit.
    for (const TextSource::Place &known : m_known) {
        if (known.units >= 0 && known.units <= unit && (!from || known.units > from->units))
            from = &known;
    }
    TextSource::Place place;
    if (from && unit - from->units <= BlockSize / 2) {
        const uchar *bytes = reinterpret_cast<const uchar *>(source.bytes().constData());
        // The count runs forward from the known byte. A unit that is the second half of a pair is
        // placed at the byte of its character, so place.units can be one below unit; pieceUnitAt
        // and pieceCopy rely on this.
        const UnitCount count = countUnitsUpTo(bytes, source.size(), from->byte, source.size(), unit - from->units);
        place = {count.next, from->units + count.units};
    } else {
        place = source.placeOfUnit(unit);
    }
    // Slot 0 keeps the lowest place found and slot 1 the latest. Both are mutable because the
    // queries are const.
    if (m_known[0].units < 0 || place.units < m_known[0].units)
        m_known[0] = place;
    m_known[1] = place;
    return place;
}

int TextReader::twoUnits(qint64 position, char16_t *out) const
{
    if (position < 0)
        return 0;
    if (m_version.wholeSource) {
        Piece whole;
        whole.end = m_version.source->size();
        return pieceTwoUnits(whole, position, out);
    }
    const qint64 total = unitsOf(m_version.root);
    for (const PieceNode *node = m_version.root.get(); node;) {
        const qint64 leftUnits = unitsOf(node->left);
        if (position < leftUnits) {
            node = node->left.get();
            continue;
        }
        position -= leftUnits;
        if (position < node->piece.units) {
            const int count = pieceTwoUnits(node->piece, position, out);
            // The piece ends after one unit but the text goes on, so the caller must read the
            // second unit elsewhere. Before the first edit the whole source is one piece, so this
            // never happens there.
            if (count == 1 && position + 1 < total)
                return -1; // the second lies in the next piece
            return count;
        }
        position -= node->piece.units;
        node = node->right.get();
    }
    return 0;
}

bool TextReader::insidePair(qint64 position) const
{
    char16_t units[2];
    // At position 0 this asks for position -1, which yields 0 units and so false.
    int count = twoUnits(position - 1, units);
    if (count < 0) {
        // The second unit lies in the next piece; unitAt finds it there.
        units[1] = unitAt(position);
        count = 2;
    }
    return position > 0 && count == 2 && isPair(units[0], units[1]);
}

qint64 TextReader::startOutOfPair(qint64 position) const
{
    // For "a\r\nb", position 2 lies inside the CR LF and moves back to 1, while endOutOfPair moves
    // it on to 3.
    return insidePair(position) ? position - 1 : position;
}

qint64 TextReader::endOutOfPair(qint64 position) const
{
    return insidePair(position) ? position + 1 : position;
}

qint64 TextReader::pieceLineEnd(const Piece &piece, qint64 breaks) const
{
    if (piece.added)
        return findBreak16(piece.added, piece.units, breaks);
    const TextSource &source = *m_version.source;
    // The break index counts over the whole file, so the piece's own break n is breakStart + n
    // there. The end found there is converted to units and made relative to the piece.
    return source.unitsBefore(source.lineEnd(piece.breakStart + breaks)) - piece.unitStart;
}

qint64 TextReader::pieceBreaksBefore(const Piece &piece, qint64 offset) const
{
    // An offset at or past the piece's end counts all its breaks.
    if (offset >= piece.units)
        return piece.breaks;
    if (piece.added)
        return countBreaks16(piece.added, offset, piece.units);
    const TextSource &source = *m_version.source;
    return source.breaksBefore(placeOf(piece.unitStart + offset).byte) - piece.breakStart;
}

char16_t TextReader::pieceUnitAt(const Piece &piece, qint64 offset) const
{
    if (piece.added)
        return piece.added[offset];
    const TextSource &source = *m_version.source;
    const uchar *bytes = reinterpret_cast<const uchar *>(source.bytes().constData());
    if (source.encoding() == TextEncoding::Cp1250)
        return Cp1250::table().decode(bytes[piece.start + offset]);
    const TextSource::Place place = placeOf(piece.unitStart + offset);
    char16_t units[2] = {};
    // This decodes the one character starting at the place's byte into at most two units. The
    // index is 1 only when the unit is the second half of a pair.
    decodeUtf8(bytes, source.size(), place.byte, place.byte + 1, units, nullptr);
    return units[piece.unitStart + offset - place.units];
}

int TextReader::pieceTwoUnits(const Piece &piece, qint64 offset, char16_t *out) const
{
    if (piece.added) {
        const int count = int(std::min<qint64>(2, piece.units - offset));
        std::memcpy(out, piece.added + offset, std::size_t(count) * sizeof(char16_t));
        return count;
    }
    const TextSource &source = *m_version.source;
    const uchar *bytes = reinterpret_cast<const uchar *>(source.bytes().constData());
    if (source.encoding() == TextEncoding::Cp1250) {
        // The count is limited by the bytes left in the piece: 2 normally, 1 at its last byte.
        const int count = int(std::clamp<qint64>(piece.end - piece.start - offset, 0, 2));
        Cp1250::table().decode(bytes + piece.start + offset, count, out);
        return count;
    }
    // The characters starting in the five bytes from the one that holds the
    // unit are two at least (at most six units), so both units are there.
    const TextSource::Place place = placeOf(piece.unitStart + offset);
    char16_t units[8];
    const qint64 decoded = decodeUtf8(bytes, piece.end, place.byte, std::min(place.byte + 5, piece.end), units, nullptr);
    // skip is 1 when the unit asked for is the second half of a pair that starts at place.byte.
    const qint64 skip = piece.unitStart + offset - place.units;
    const int count = int(std::clamp<qint64>(decoded - skip, 0, 2));
    std::memcpy(out, units + skip, std::size_t(count) * sizeof(char16_t));
    return count;
}

void TextReader::pieceCopy(const Piece &piece, qint64 from, qint64 to, char16_t *out) const
{
    if (piece.added) {
        std::memcpy(out, piece.added + from, std::size_t(to - from) * sizeof(char16_t));
        return;
    }
    const TextSource &source = *m_version.source;
    const uchar *bytes = reinterpret_cast<const uchar *>(source.bytes().constData());
    if (source.encoding() == TextEncoding::Cp1250) {
        Cp1250::table().decode(bytes + piece.start + from, to - from, out);
        return;
    }
    // Start and end may each fall inside a pair. Whole characters are decoded between them, and a
    // lone half is added at either side as needed.
    TextSource::Place start = placeOf(piece.unitStart + from);
    const TextSource::Place end = placeOf(piece.unitStart + to);
    char16_t pair[2];
    if (start.units < piece.unitStart + from) {
        // From the second half of a pair.
        qint64 next;
        decodeUtf8(bytes, source.size(), start.byte, start.byte + 1, pair, &next);
        *out++ = pair[1];
        // The pair's character is done, so decoding goes on at its next byte, two units on.
        start = {next, start.units + 2};
    }
    // decodeUtf8 returns the number of units it wrote, which moves out past them.
    out += decodeUtf8(bytes, source.size(), start.byte, end.byte, out, nullptr);
    if (end.units < piece.unitStart + to) {
        // To the first half of a pair.
        decodeUtf8(bytes, source.size(), end.byte, end.byte + 1, pair, nullptr);
        *out = pair[0];
    }
}

} // namespace ulmeno::text
