// The box's text kept encoded as its file holds it, in pieces of whole
// lines, so that a save writes what has not changed since the last one (or
// since the file was read) as it stands and encodes only the lines that
// changed. A 50 MB file saved straight after reading costs little more than
// writing its bytes.
//
// It follows the box's document through contentsChange: every change marks
// the pieces it touches, and their neighbours across a touched line break,
// for encoding again. Should the lengths it keeps ever disagree with the
// document's, every piece is encoded again, never a stale one written.
//
// Memory: up to the size of the file on top of the box's own copy of the
// text, since the bytes read stay while any piece still stands for them.
//
// A save may write on another thread: the lines are brought up to date on
// the box's thread a budget at a time (prepare), and a Snapshot, sharing the
// pieces' bytes, is all the writing thread touches. A line longer than a
// piece is only taken out of the box there; the snapshot encodes it.
#pragma once

#include "document.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QTextDocument;

namespace ulmeno {

class ByteSink;

class EncodedText final : public QObject
{
    Q_OBJECT

    struct Piece
    {
        // Characters of the box, each line's separator (and the last line's
        // closing one) included.
        qsizetype length = 0;
        // Once encoded, the piece's bytes are source[offset, offset + size).
        bool encoded = false;
        QByteArray source;
        qsizetype offset = 0;
        qsizetype size = 0;

        // A line too long to encode on the box's thread, once taken out of
        // the box and before it is encoded: its characters, and the break
        // written after them (none after the last line).
        QString text = {};
        std::optional<LineBreak> lineBreak = {};

        QByteArrayView bytes() const { return QByteArrayView(source.constData() + offset, size); }
        bool taken() const { return !encoded && !text.isNull(); }
    };

public:
    // A piece grows to at least this many characters of the box before a new
    // one begins (at the next line break).
    static constexpr qsizetype DefaultPieceSize = qsizetype(1) << 16;

    // Becomes a child of the document it follows.
    explicit EncodedText(QTextDocument *document, qsizetype pieceSize = DefaultPieceSize);

    // After the box has been filled from this document (setBoxText): the
    // file's bytes stand for the text and need no encoding. Without bytes, or
    // should they not fit the box's text, the text is encoded at the next save.
    void adopt(const Document &document);

    // The pieces a file's bytes make of its text, worked out without the box:
    // it walks the whole text, so it may run on another thread while the box
    // is filled, and adopt() then takes it at once.
    class Reading
    {
        friend class EncodedText;
        // Empty when the bytes do not make up exactly the text.
        std::vector<Piece> pieces;
        // The box's characters they stand for.
        qsizetype length = -1;
        TextEncoding encoding = TextEncoding::Cp1250;
        LineBreak style = LineBreak::CrLf;
    };
    static Reading read(const Document &document, qsizetype pieceSize = DefaultPieceSize);
    void adopt(Reading reading);

    // The text's bytes in the encoding (UTF-8 when code page 1250 cannot hold
    // it), every line break in the style unless a line keeps its own, then
    // the CR LF a save appends. Returns the encoding used.
    TextEncoding write(ByteSink &sink, TextEncoding encoding, LineBreak style);
    QByteArray bytes(TextEncoding encoding, LineBreak style, TextEncoding *used = nullptr);

    // The same bytes made in three steps, so that a save holds up the event
    // loop for one budget at a time only and writes on another thread.
    class Snapshot
    {
    public:
        // Encodes the long lines it took as text; false when code page 1250
        // cannot hold one of them (prepare in UTF-8 then). Any thread.
        bool encode();
        // Once encoded: the bytes write() puts out, and the encoding they are in.
        qint64 size() const;
        TextEncoding encoding() const { return m_encoding; }
        void write(ByteSink &sink) const;

    private:
        friend class EncodedText;
        std::vector<Piece> m_pieces;
        TextEncoding m_encoding = TextEncoding::Cp1250;
        quint64 m_generation = 0;
    };
    // 1. Sets what the pieces are to be encoded for.
    void prepare(TextEncoding encoding, LineBreak style);
    // 2. Encodes waiting lines until the deadline has passed (one piece at
    // least); true once none waits. Falls back to UTF-8 on its own.
    bool prepareStep(QDeadlineTimer deadline);
    // How much of the text is ready, in characters of the box.
    qsizetype preparedLength() const;
    qsizetype length() const { return m_length; }
    // 3. The pieces as they stand, to be encoded and written anywhere.
    Snapshot snapshot() const;
    // Afterwards: keeps the long lines the snapshot encoded, unless the text
    // has changed since.
    void keep(Snapshot &&snapshot);

    // How much of the text a save would have to encode again, in characters
    // of the box; for tests and benchmarks.
    qsizetype pendingLength() const;

private:
    void contentsChange(int position, int removed, int added);
    // One piece to be encoded, the document's whole length.
    void forgetAll();
    // Characters of the long lines taken out of the box and not yet encoded.
    qsizetype takenLength() const;
    enum class Outcome {
        Encoded,
        // Code page 1250 cannot hold one of its characters.
        DoesNotFit,
        // The stretch does not begin and end between two lines of the document.
        Misplaced,
    };
    // The pieces the lines in [from, from + length) encode to, the lines
    // longer than a piece taken as text; once the deadline has passed it
    // stops after a whole piece, and done tells how far it came.
    Outcome encodeLines(qsizetype from, qsizetype length, std::vector<Piece> &into, qsizetype &done,
                        const QDeadlineTimer &deadline) const;

    QTextDocument *m_document;
    qsizetype m_pieceSize;
    std::vector<Piece> m_pieces;
    qsizetype m_length = 0;
    // What the encoded pieces were made for.
    TextEncoding m_encoding = TextEncoding::Cp1250;
    LineBreak m_style = LineBreak::CrLf;
    // Changes whenever the pieces do, so that keep() knows a snapshot's
    // pieces are still these.
    quint64 m_generation = 0;
};

} // namespace ulmeno
