// SPDX-License-Identifier: GPL-3.0-or-later
// The piece tree: a persistent treap (immutable nodes, ordered by position,
// heap-ordered by a random priority) whose nodes are pieces of the text,
// each a stretch of the file's bytes or of the add store's characters, with
// the units and breaks of their subtree. Split and merge copy only the nodes
// on one path, so an edit costs O(log pieces) new nodes and every older root
// stays a whole, readable text: undo keeps roots, a snapshot is one.
//
// No piece ends between a CR and an LF of the text, or between the two
// halves of a surrogate pair, so the breaks and units of pieces add up to
// those of the text. A piece of added characters is at most one block long,
// so that anything within a piece costs at most one block, as in the file.
#pragma once

#include "scan.h"
#include "textbuffer.h"

#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

namespace ulmeno::text {

// Added characters are kept in pieces of at most this many units.
constexpr qint64 MostAddedUnits = BlockSize;

struct Piece
{
    // The piece's characters in the add store; null for the file's bytes
    // [start, end), which hold unitStart units and breakStart breaks before it.
    const char16_t *added = nullptr;
    qint64 start = 0;
    qint64 end = 0;
    qint64 unitStart = 0;
    qint64 breakStart = 0;
    qint64 units = 0;
    qint64 breaks = 0;
};

class PieceNode
{
public:
    PieceNode(quint32 priority, NodePtr left, const Piece &piece, NodePtr right);

    const NodePtr left;
    const NodePtr right;
    const Piece piece;
    // Of the whole subtree.
    const qint64 units;
    const qint64 breaks;
    const quint32 priority;
};

inline qint64 unitsOf(const NodePtr &node)
{
    return node ? node->units : 0;
}

inline qint64 breaksOf(const NodePtr &node)
{
    return node ? node->breaks : 0;
}

// The characters typed and pasted, append-only: chunks of a fixed capacity
// that never move, a new one when the last is full, a chunk of its own for
// a big insert. Characters a piece refers to are never written again, so a
// snapshot reads them on any thread while the buffer appends more.
class AddStore
{
public:
    static constexpr qint64 ChunkUnits = 16 * BlockSize;

    // Appends made for one edit, kept by commit() only: an edit that fails
    // leaves the store's end where it was (a chunk it added stays, unused).
    class Writer
    {
    public:
        explicit Writer(AddStore &store);
        const char16_t *append(QStringView text);
        // Where the next append goes when it fits in the room left.
        const char16_t *next() const { return m_next; }
        qint64 room() const { return m_limit - m_next; }
        void commit();

    private:
        AddStore &m_store;
        char16_t *m_next;
        char16_t *m_limit;
    };

private:
    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    char16_t *m_next = nullptr;
    char16_t *m_limit = nullptr;
};

// Random priorities for new nodes, from a state the buffer keeps.
class Priorities
{
public:
    explicit Priorities(quint64 &state)
        : m_state(state)
    {
    }
    quint32 next();

private:
    quint64 &m_state;
};

NodePtr makeNode(quint32 priority, NodePtr left, const Piece &piece, NodePtr right);
NodePtr merge(const NodePtr &first, const NodePtr &second);
// The first `at` units and the rest.
std::pair<NodePtr, NodePtr> split(const NodePtr &node, qint64 at, const TextSource *source);
// first, then the piece (as a node of that priority), then second: one
// path copied, where merging twice would copy two.
NodePtr join(const NodePtr &first, const Piece &piece, quint32 priority, const NodePtr &second);
// A balanced tree of the pieces, in order.
NodePtr buildTree(const std::vector<Piece> &pieces, Priorities &priorities);

// What is wrong with the tree of a state of the text, checked whole: each
// node's counts the sum of its children's and its piece's, priorities that
// fall going down, no empty piece, none longer than allowed, each piece's
// counts those of its characters, and no pair cut between two pieces.
// Empty when nothing is; for tests and fuzzing.
QString treeFault(const TextVersion &version);

// A piece of added characters (at most MostAddedUnits).
Piece addedPiece(const char16_t *units, qint64 count);
// The whole of the file as one piece (the index must be built).
Piece sourcePiece(const TextSource &source);

// Whether the two units are a CR LF or a surrogate pair.
inline bool isPair(char16_t first, char16_t second)
{
    return (first == u'\r' && second == u'\n') || (QChar::isHighSurrogate(first) && QChar::isLowSurrogate(second));
}


// Queries on one state of the text. Before the first edit (wholeSource) they
// go to the source, which answers beyond its index by scanning.
class TextReader
{
public:
    explicit TextReader(const TextVersion &version)
        : m_version(version)
    {
    }

    qint64 length() const;
    qint64 breakCount() const;
    // The position just after the n-th break (0 for n <= 0); -1 when
    // there are fewer.
    qint64 breakEnd(qint64 n) const;
    // The start of the line; the last line's for lines beyond it.
    qint64 lineStart(qint64 line) const;
    // The position, or the nearest end of the text; before the first edit
    // this scans no further than the position.
    qint64 clamp(qint64 position) const;
    // Whether 0 <= position < length(), as cheaply.
    bool holdsUnit(qint64 position) const;
    // The breaks before the position.
    qint64 lineAt(qint64 position) const;
    // The unit at 0 <= position < length().
    char16_t unitAt(qint64 position) const;
    // Units [from, to), raw (either end may cut a pair), into out.
    void copy(qint64 from, qint64 to, char16_t *out) const;
    QString text(qint64 from, qint64 to) const;
    // The units at position and after it into out: how many there are (0
    // to 2), -1 when the second lies in another piece (only out[0] set).
    int twoUnits(qint64 position, char16_t *out) const;
    // Whether [position - 1, position + 1) is a CR LF or a surrogate pair.
    bool insidePair(qint64 position) const;
    qint64 startOutOfPair(qint64 position) const;
    qint64 endOutOfPair(qint64 position) const;

    // Calls f(piece) for every piece in order; before the first edit the
    // whole source is one piece that holds its bytes only.
    template<typename F>
    void forEachPiece(F &&f) const
    {
        if (m_version.wholeSource) {
            Piece whole;
            whole.end = m_version.source->size();
            if (whole.end > 0)
                f(whole);
            return;
        }
        visit(m_version.root.get(), f);
    }

    const TextSource *source() const { return m_version.source.get(); }

private:
    template<typename F>
    static void visit(const PieceNode *node, F &f)
    {
        if (!node)
            return;
        visit(node->left.get(), f);
        f(node->piece);
        visit(node->right.get(), f);
    }
    // The pieces' slices that make up [from, to), in order.
    template<typename F>
    void forEachSlice(const PieceNode *node, qint64 base, qint64 from, qint64 to, F &f) const;

    // The source's place of a unit; a query of the reader mostly asks for
    // places near each other, so each is found from one found before where
    // it can: the first (lowest) found, and the last.
    TextSource::Place placeOf(qint64 unit) const;
    qint64 pieceLineEnd(const Piece &piece, qint64 breaks) const;
    qint64 pieceBreaksBefore(const Piece &piece, qint64 offset) const;
    char16_t pieceUnitAt(const Piece &piece, qint64 offset) const;
    int pieceTwoUnits(const Piece &piece, qint64 offset, char16_t *out) const;
    void pieceCopy(const Piece &piece, qint64 from, qint64 to, char16_t *out) const;

    const TextVersion &m_version;
    mutable TextSource::Place m_known[2] = {{-1, -1}, {-1, -1}};
};

} // namespace ulmeno::text
