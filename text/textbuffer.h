// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's text: the bytes of the file it was read from, kept as they
// were read, and the user's edits beside them, in a persistent piece tree.
// Widget-free (Qt Core only); nothing here knows of a window.
//
// Units: a position is a count of UTF-16 code units from the text's start
// (what QString and Qt's text classes count), in 64 bits. A line ends at a
// line break: CR LF, a lone LF or a lone CR; the break belongs to the line
// it ends. No position lies inside a CR LF or inside a surrogate pair: any
// position handed in that does is moved to the start of the pair (for the
// start of a range) or past it (for the end of a range); an empty range
// stays empty, at the start of the pair. Positions and lines beyond the text
// are taken as its nearest end.
//
// Memory: the file's bytes once (never decoded as a whole), an index of 16
// bytes per 4 KiB block of them, and the edits. Unchanged text is written
// back byte for byte by a save whatever its line breaks.
//
// Threads: a TextBuffer belongs to one thread. A TextSnapshot is an
// unchangeable copy taken in constant time and may be read on any thread,
// while the buffer goes on being edited. A TextSource's index may be built on
// any thread while the buffer is used.
//
// Failures: every operation that changes the text either completes or, when
// memory runs out (std::bad_alloc), leaves the text, its undo history and
// its positions exactly as they were.
//
// Its own namespace, ulmeno::text, so that the model's plain names (Piece,
// TextSource, LineBreak) stay apart from the windows' code that uses them.
#pragma once

#include "scan.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ulmeno::text {

enum class TextEncoding { Cp1250, Utf8 };
enum class LineBreak { CrLf, Lf, Cr };

// The characters a break is written as.
QStringView lineBreakText(LineBreak lineBreak);

// The bytes of one file, as read, and the index of their lines.
class TextSource
{
public:
    TextSource(QByteArray bytes, TextEncoding encoding);
    // The encoding found by the pass that builds the index, as
    // EncodingDetector finds it, the bytes read once for both; encoding()
    // is known once indexed(), and nobody but the builder may ask before.
    enum class Detect { Encoding };
    TextSource(QByteArray bytes, Detect);
    TextSource(const TextSource &) = delete;
    TextSource &operator=(const TextSource &) = delete;

    const QByteArray &bytes() const;
    TextEncoding encoding() const;
    // Builds the index, block by block; each finished block is usable at
    // once by any thread. Stops early when cancel becomes true. Any thread,
    // one at a time; a second call after completion returns at once. A call
    // after a cancelled one goes on where that stopped.
    void buildIndex(const std::atomic<bool> *cancel = nullptr);
    bool indexed() const;
    // How far the index has come, in bytes from the start (for a progress bar).
    qint64 indexedBytes() const;
    // For tests: indexes the blocks that hold the first `bytes` bytes only.
    void buildIndexOf(qint64 bytes);
    // The checksum of the bytes (text/scan.h), taken by the same pass that
    // builds the index; valid once indexed().
    quint64 checksum() const { return m_checksum; }
    // The longest lines, found by the same pass: each block's longest line
    // that ends in it, the `most` longest of them, longest first, as line
    // numbers and lengths in bytes (a tab counted as several). Valid once
    // indexed().
    struct LongLine
    {
        qint64 line = 0;
        qint64 bytes = 0;
    };
    std::vector<LongLine> longestLines(int most) const;

    // Queries on the bytes for the piece tree, exact however much of the
    // index is built: beyond it they scan the bytes. Any thread.
    qint64 size() const { return m_size; }
    // Breaks whose last byte lies before `byte`.
    qint64 breaksBefore(qint64 byte) const;
    // UTF-16 units of the characters that start before `byte`.
    qint64 unitsBefore(qint64 byte) const;
    struct Place
    {
        qint64 byte = 0;  // where the character holding the unit starts
        qint64 units = 0; // the units before that character
    };
    Place placeOfUnit(qint64 unit) const;
    // The byte just after the n-th break (n >= 1); -1 when there are fewer.
    qint64 lineEnd(qint64 n) const;

private:
    // The counts before a block. The top two bits of units hold how many
    // bytes at the block's start finish a UTF-8 character begun before it.
    struct Block
    {
        qint64 breaks = 0;
        quint64 units = 0;
    };
    static constexpr int SkipShift = 62;
    static qint64 unitsOf(const Block &block) { return qint64(block.units & ((quint64(1) << SkipShift) - 1)); }
    static qint64 skipOf(const Block &block) { return qint64(block.units >> SkipShift); }
    void indexUpTo(qint64 blocks, const std::atomic<bool> *cancel);
    void noteLongestLine(qint64 block, qint64 start, qint64 end, qint64 breaks);
    // The last published block at or before the one holding byte.
    qint64 publishedBlockFor(qint64 byte) const;
    const uchar *data() const { return reinterpret_cast<const uchar *>(m_bytes.constData()); }

    QByteArray m_bytes;
    TextEncoding m_encoding;
    qint64 m_size;
    qint64 m_blockCount;
    // m_blocks[b] holds the counts before block b; m_blocks[m_blockCount]
    // those of the whole. Allocated once, so that readers never see it move;
    // the first m_published entries are final.
    std::unique_ptr<Block[]> m_blocks;
    std::atomic<qint64> m_published{1};
    // Of each block, the longest line that ends in it: its length in bytes
    // (as far as 32 bits count) and its end from the block's start.
    struct BlockLongest
    {
        quint32 bytes = 0;
        quint16 end = 0;
    };
    std::unique_ptr<BlockLongest[]> m_longest;
    // What the index pass saw of the bytes while it finds their encoding.
    bool m_detecting = false;
    Utf8Seen m_seen;
    // Where the line the index has reached began, and its tabs so far.
    qint64 m_lineFrom = 0;
    qint64 m_lineTabs = 0;
    // The letters a tab is counted as among the longest lines.
    static constexpr qint64 TabWeight = 12;
    std::mutex m_building;
    // The checksum so far, of the blocks indexed; the whole one once indexed.
    Checksum m_summing;
    quint64 m_checksum = 0;
};

// What an edit, an undo or a redo did to the text: the characters in
// [position, position + removed) were replaced by `added` characters.
struct TextChange
{
    qint64 position = 0;
    qint64 removed = 0;
    qint64 added = 0;

    friend bool operator==(const TextChange &, const TextChange &) = default;
};

enum class EditKind {
    // A character typed: contiguous typing with no line break merges into
    // one undo step with the typing before it (also typing that replaced a
    // selection).
    Typing,
    // A text pasted: a step of its own, which the typing right after it joins.
    Pasting,
    // A character taken out by Backspace or Delete, nothing selected: a run
    // of them, each next to the one before, is one undo step.
    Erasing,
    // Anything else (paste, a line break, a selection deleted): a step of its own.
    Other,
};

// The caret and the selection's other end, kept with each undo step as they
// stood before it, so that undoing the step brings them back; -1 where they
// are not known (a text rebuilt from a journal).
struct Caret
{
    qint64 anchor = -1;
    qint64 position = -1;

    friend bool operator==(const Caret &, const Caret &) = default;
};

class TextSnapshot;
class PieceNode;
class AddStore;
using NodePtr = std::shared_ptr<const PieceNode>;

// One state of the text: the tree's root and what keeps its pieces' bytes
// alive. Until the first edit the text is the whole source as it stands,
// with no tree, so that it can be read before the index is built.
struct TextVersion
{
    NodePtr root;
    std::shared_ptr<TextSource> source;
    std::shared_ptr<AddStore> added;
    bool wholeSource = false;
};

class TextBuffer
{
public:
    // An empty text, code page 1250, CR LF.
    TextBuffer();
    // The whole of a file as read. lineBreak() becomes that of the first CR
    // LF, LF or lone CR in the bytes, CR LF when there is none. The source's
    // index may be built meanwhile (see TextSource); until it is, line
    // queries beyond the indexed part scan the bytes themselves, and the
    // first edit waits for the index.
    explicit TextBuffer(std::shared_ptr<TextSource> source);
    // The same with the line breaks typed given (a text rebuilt as it was).
    TextBuffer(std::shared_ptr<TextSource> source, LineBreak lineBreak);
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    ~TextBuffer();

    TextEncoding encoding() const;
    LineBreak lineBreak() const;
    // False while the source's index is still being built.
    bool indexed() const;
    // The file's bytes the text was made from (none for a text made here),
    // whose index can be built on another thread (TextSource::buildIndex).
    std::shared_ptr<TextSource> source() const { return m_version.source; }
    // Whether the text is its source's bytes as read, not edited since.
    bool isWholeSource() const { return m_version.wholeSource; }

    qint64 length() const;
    bool isEmpty() const;
    // Lines: one more than there are line breaks.
    qint64 lineCount() const;
    // Before indexed(): the lines counted so far plus an estimate for the
    // rest from the bytes' average line length; exact once indexed.
    qint64 estimatedLineCount() const;
    qint64 lineStart(qint64 line) const;
    // Characters of the line without its break.
    qint64 lineLength(qint64 line) const;
    qint64 lineAt(qint64 position) const;

    // The characters of [position, position + length), decoded; only those
    // bytes are read.
    QString text(qint64 position, qint64 length) const;
    // Whether a position lies inside a CR LF or a surrogate pair.
    bool insidePair(qint64 position) const;
    // The units of [position, position + length) exactly, also where either
    // end cuts a pair in two (for readers that count units, not characters).
    QString units(qint64 position, qint64 length) const;
    // Calls `piece` with the characters of [from, to) in order, in pieces of
    // at most `most` characters (2 when less is asked), never cutting a
    // surrogate pair or a CR LF; stops when it returns false.
    void read(qint64 from, qint64 to, const std::function<bool(QStringView piece)> &piece,
              qint64 most = 4096) const;
    // The same backwards, pieces in reverse order (each piece in text order).
    void readBackwards(qint64 from, qint64 to, const std::function<bool(QStringView piece)> &piece,
                       qint64 most = 4096) const;

    // Replaces [position, position + removed) with text (moved out of a
    // CR LF or surrogate pair as above) and returns what was done. A CR and
    // an LF brought side by side by the edit make one CR LF. `before` is
    // where the caret stood, given back by the undo of the step.
    TextChange replace(qint64 position, qint64 removed, QStringView text, EditKind kind = EditKind::Other,
                       Caret before = {});
    // Ends the current undo step: the next edit starts a new one (a caret
    // moved away from where typing goes on).
    void closeUndoStep();
    bool canUndo() const;
    bool canRedo() const;
    // Undoes or redoes one step and returns what it did to the text; an undo
    // tells where the caret stood before the step.
    TextChange undo(Caret *caretBefore = nullptr);
    TextChange redo();

    // The text as it stands, in constant time.
    TextSnapshot snapshot() const;

    // Edits done since construction that are still in the text (an undo
    // takes back the edits of its step, a redo brings them again); for the
    // editor's own bookkeeping and tests.
    quint64 revision() const;
    // What is wrong with the piece tree, empty when nothing (piecetree.h's
    // treeFault()); for tests and fuzzing.
    QString treeFault() const;

    // The memory a file of that size takes once opened in this model: its
    // bytes, the index and the fixed costs.
    static qint64 memoryToOpen(qint64 fileSize);
    // The most memory an edit that puts `units` characters in takes: their
    // copy in the add store, a fresh chunk of it, and their pieces' nodes.
    static qint64 memoryToInsert(qint64 units);

private:
    struct UndoStep
    {
        NodePtr before;
        NodePtr after;
        TextChange change;
        quint64 edits = 0;
        Caret caret;
    };

    // The text an edit starts from: the tree, made from the whole source at
    // the first edit, and the add store, made then too.
    TextVersion editableVersion();

    TextVersion m_version;
    LineBreak m_lineBreak = LineBreak::CrLf;
    std::vector<UndoStep> m_steps;
    // Steps [0, m_applied) are in the text; the rest can be redone.
    std::size_t m_applied = 0;
    // What the next edit may merge into the last step (none after an undo,
    // a redo, or closeUndoStep()).
    EditKind m_open = EditKind::Other;
    quint64 m_revision = 0;
    quint64 m_priorities = 0x9E3779B97F4A7C15ull;
};

class TextSnapshot
{
public:
    // An empty text.
    TextSnapshot() = default;

    qint64 length() const;
    TextEncoding encoding() const; // the buffer's
    LineBreak lineBreak() const;
    QString text(qint64 position, qint64 length) const;
    // The units exactly, as TextBuffer::units() gives them.
    QString units(qint64 position, qint64 length) const;
    void read(qint64 from, qint64 to, const std::function<bool(QStringView piece)> &piece,
              qint64 most = 4096) const;

    // Whether code page 1250 can hold every character (a UTF-8 text read
    // from a file, and anything typed, may hold some it cannot).
    bool fitsCp1250() const;
    // The bytes write() puts out for the encoding.
    qint64 encodedSize(TextEncoding encoding) const;
    // Writes the text in the encoding, in pieces of at most 1 MiB: whatever
    // stands unchanged from a source in that encoding goes out as the
    // source's own bytes. A text code page 1250 cannot hold is written in
    // UTF-8 (fitsCp1250() tells beforehand). Stops early, returning false,
    // when cancel becomes true.
    bool write(TextEncoding encoding, const std::function<void(QByteArrayView bytes)> &out,
               const std::atomic<bool> *cancel = nullptr) const;

private:
    friend class TextBuffer;
    TextVersion m_version;
    TextEncoding m_encoding = TextEncoding::Cp1250;
    LineBreak m_lineBreak = LineBreak::CrLf;
};

} // namespace ulmeno::text
