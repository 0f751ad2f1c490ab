// The editor's text: the bytes of the file it was read from, kept as they
// were read, and the user's edits beside them, in a persistent piece tree.
// Widget-free (Qt Core only); nothing here knows of a window.
//
// Units: a position is a count of UTF-16 code units from the text's start
// (what QString and Qt's text classes count), in 64 bits. A line ends at a
// line break: CR LF, a lone LF or a lone CR; the break belongs to the line
// it ends. No position lies inside a CR LF or inside a surrogate pair: any
// position handed in that does is moved to the start of the pair (for the
// start of a range) or past it (for the end of a range).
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
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>
#include <memory>

namespace ulmeno {

enum class TextEncoding { Cp1250, Utf8 };
enum class LineBreak { CrLf, Lf, Cr };

// The characters a break is written as.
QStringView lineBreakText(LineBreak lineBreak);

// The bytes of one file, as read, and the index of their lines.
class TextSource
{
public:
    TextSource(QByteArray bytes, TextEncoding encoding);

    const QByteArray &bytes() const;
    TextEncoding encoding() const;
    // Builds the index, block by block; each finished block is usable at
    // once by any thread. Stops early when cancel becomes true. Any thread,
    // one at a time; a second call after completion returns at once.
    void buildIndex(const std::atomic<bool> *cancel = nullptr);
    bool indexed() const;
};

// What an edit, an undo or a redo did to the text: the characters in
// [position, position + removed) were replaced by `added` characters.
struct TextChange
{
    qint64 position = 0;
    qint64 removed = 0;
    qint64 added = 0;
};

enum class EditKind {
    // A character typed: contiguous typing with no line break merges into
    // one undo step with the typing before it.
    Typing,
    // Anything else (paste, delete, a line break, a replacement): a step of its own.
    Other,
};

class TextSnapshot;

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

    TextEncoding encoding() const;
    LineBreak lineBreak() const;
    // False while the source's index is still being built.
    bool indexed() const;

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
    // Calls `piece` with the characters of [from, to) in order, in pieces of
    // at most `most` characters, never cutting a surrogate pair or a CR LF;
    // stops when it returns false.
    void read(qint64 from, qint64 to, const std::function<bool(QStringView piece)> &piece,
              qint64 most = 4096) const;
    // The same backwards, pieces in reverse order (each piece in text order).
    void readBackwards(qint64 from, qint64 to, const std::function<bool(QStringView piece)> &piece,
                       qint64 most = 4096) const;

    // Replaces [position, position + removed) with text (moved out of a
    // CR LF or surrogate pair as above) and returns what was done. A CR and
    // an LF brought side by side by the edit make one CR LF.
    TextChange replace(qint64 position, qint64 removed, QStringView text, EditKind kind = EditKind::Other);
    // Ends the current undo step: the next edit starts a new one (a caret
    // moved away from where typing goes on).
    void closeUndoStep();
    bool canUndo() const;
    bool canRedo() const;
    // Undoes or redoes one step and returns what it did to the text.
    TextChange undo();
    TextChange redo();

    // The text as it stands, in constant time.
    TextSnapshot snapshot() const;

    // Edits done since construction that are still in the text (each undo
    // takes one back); for the editor's own bookkeeping and tests.
    quint64 revision() const;
};

class TextSnapshot
{
public:
    qint64 length() const;
    TextEncoding encoding() const; // the buffer's
    LineBreak lineBreak() const;
    QString text(qint64 position, qint64 length) const;
    void read(qint64 from, qint64 to, const std::function<bool(QStringView piece)> &piece,
              qint64 most = 4096) const;

    // Whether code page 1250 can hold every character (a UTF-8 text read
    // from a file, and anything typed, may hold some it cannot).
    bool fitsCp1250() const;
    // The bytes the text takes in the encoding; in cp1250 only when it fits.
    qint64 encodedSize(TextEncoding encoding) const;
    // Writes the text in the encoding (cp1250 only when it fits), in pieces
    // of at most 1 MiB: whatever stands unchanged from a source in that
    // encoding goes out as the source's own bytes. Stops early, returning
    // false, when cancel becomes true.
    bool write(TextEncoding encoding, const std::function<void(QByteArrayView bytes)> &out,
               const std::atomic<bool> *cancel = nullptr) const;
};

} // namespace ulmeno
