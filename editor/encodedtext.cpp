#include "encodedtext.h"

#include "errors.h"
#include "savefile.h"

#include <QTextBlock>
#include <QTextDocument>

#include <limits>

namespace ulmeno {

namespace {

// A block's break as written: its own, when it kept the one it was read with.
LineBreak breakAfter(const QTextBlock &block, LineBreak style)
{
    const int kept = block.userState();
    return kept == -1 ? style : LineBreak(kept);
}

// Bytes that a stretch of text takes in the file, counted from `at`; -1 when
// the bytes run out first.
qsizetype utf8Size(const QByteArray &bytes, qsizetype at, qsizetype units)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype end = bytes.size();
    qsizetype i = at;
    // A lead byte starts a character: one UTF-16 unit, two from four bytes up.
    for (qsizetype counted = 0; counted < units; ++i) {
        if (i == end)
            return -1;
        if ((data[i] & 0xC0) != 0x80)
            counted += data[i] >= 0xF0 ? 2 : 1;
    }
    while (i < end && (data[i] & 0xC0) == 0x80)
        ++i;
    return i - at;
}

} // namespace

EncodedText::EncodedText(QTextDocument *document, qsizetype pieceSize)
    : QObject(document)
    , m_document(document)
    , m_pieceSize(std::max<qsizetype>(1, pieceSize))
{
    connect(document, &QTextDocument::contentsChange, this, &EncodedText::contentsChange);
    forgetAll();
}

void EncodedText::forgetAll()
{
    m_length = m_document->characterCount();
    m_pieces.assign(1, Piece{.length = m_length, .source = {}});
    ++m_generation;
}

void EncodedText::adopt(const Document &document)
{
    adopt(read(document, m_pieceSize));
}

EncodedText::Reading EncodedText::read(const Document &document, qsizetype pieceSize)
{
    pieceSize = std::max<qsizetype>(1, pieceSize);
    Reading reading;
    reading.encoding = document.encoding;
    reading.style = document.lineBreak;
    const QStringView text = document.text;
    const QByteArray &bytes = document.bytes;
    const bool singleBytes = document.encoding == TextEncoding::Cp1250;
    if (bytes.size() < text.size() || (singleBytes && bytes.size() != text.size()))
        return reading;

    std::vector<Piece> pieces;
    qsizetype length = 0;
    qsizetype offset = 0;
    for (qsizetype from = 0; from < text.size() || pieces.empty();) {
        // A piece ends after the first line break from its size on (the LF of
        // a CR LF is not a break of its own).
        qsizetype to = text.size();
        qsizetype i = from + pieceSize;
        if (i < text.size() && text.at(i - 1) == u'\r' && text.at(i) == u'\n')
            ++i;
        for (; i < text.size(); ++i) {
            if (const qsizetype breakLength = lineBreakAt(text, i)) {
                to = i + breakLength;
                break;
            }
        }
        const QStringView lines = text.sliced(from, to - from);
        // The box holds a CR LF as one separator, and closes its last line with one more.
        Piece piece{.length = lines.size() - lines.count(u"\r\n") + (to == text.size() ? 1 : 0),
                    .encoded = true,
                    .source = bytes,
                    .offset = offset,
                    .size = singleBytes ? lines.size() : utf8Size(bytes, offset, lines.size())};
        if (piece.size < 0)
            return reading;
        length += piece.length;
        offset += piece.size;
        pieces.push_back(std::move(piece));
        from = to;
    }
    // Bytes that do not make up exactly this text are left out: the text is
    // encoded afresh instead.
    if (offset != bytes.size())
        return reading;
    reading.pieces = std::move(pieces);
    reading.length = length;
    return reading;
}

void EncodedText::adopt(Reading reading)
{
    forgetAll();
    m_encoding = reading.encoding;
    m_style = reading.style;
    // A box that holds the text differently has its text encoded afresh.
    if (reading.length == m_length)
        m_pieces = std::move(reading.pieces);
}

void EncodedText::contentsChange(int position, int removed, int added)
{
    // Every piece the change touches, and the one before when it touches its
    // closing break: [first, end).
    const qsizetype last = qsizetype(position) + removed;
    size_t first = std::numeric_limits<size_t>::max();
    size_t end = 0;
    qsizetype merged = 0;
    qsizetype start = 0;
    for (size_t i = 0; i < m_pieces.size() && start <= last; ++i) {
        const qsizetype stop = start + m_pieces[i].length;
        if (stop >= position) {
            first = std::min(first, i);
            end = i + 1;
            merged += m_pieces[i].length;
        }
        start = stop;
    }
    m_length += added - removed;
    merged += added - removed;
    if (end == 0 || merged < 0 || m_length != m_document->characterCount()) {
        forgetAll();
        return;
    }
    m_pieces.erase(m_pieces.begin() + qsizetype(first) + 1, m_pieces.begin() + qsizetype(end));
    m_pieces[first] = Piece{.length = merged, .source = {}};
    ++m_generation;
}

EncodedText::Outcome EncodedText::encodeLines(qsizetype from, qsizetype length, std::vector<Piece> &into,
                                              qsizetype &done, const QDeadlineTimer &deadline) const
{
    done = 0;
    QTextBlock block = m_document->findBlock(int(from));
    if (!block.isValid() || block.position() != from)
        return Outcome::Misplaced;
    const qsizetype to = from + length;
    Piece piece;
    QByteArray bytes;
    auto close = [&] {
        piece.encoded = true;
        bytes.squeeze(); // a short last piece keeps no room made for a full one
        piece.size = bytes.size();
        piece.source = std::move(bytes);
        into.push_back(std::move(piece));
        piece = Piece{};
        bytes = QByteArray();
    };
    qsizetype at = from;
    bool stopped = false;
    while (block.isValid() && at < to) {
        const QTextBlock next = block.next();
        const qsizetype lineLength = block.length();
        if (lineLength > m_pieceSize) {
            // Taken out of the box as it stands; the snapshot encodes it.
            if (piece.length > 0)
                close();
            into.push_back(Piece{.length = lineLength,
                                 .source = {},
                                 .text = block.text(),
                                 .lineBreak = next.isValid() ? std::optional(breakAfter(block, m_style)) : std::nullopt});
            at += lineLength;
        } else {
            if (bytes.isNull())
                bytes.reserve(m_pieceSize + m_pieceSize / 4);
            if (!appendEncoded(bytes, block.text(), m_encoding))
                return Outcome::DoesNotFit;
            if (next.isValid() && !appendEncoded(bytes, lineBreakText(breakAfter(block, m_style)), m_encoding))
                return Outcome::DoesNotFit;
            piece.length += lineLength;
            at += lineLength;
            if (piece.length >= m_pieceSize)
                close();
        }
        block = next;
        if (piece.length == 0 && deadline.hasExpired()) {
            stopped = true;
            break;
        }
    }
    if (piece.length > 0)
        close();
    done = at - from;
    return at == to || (stopped && at < to) ? Outcome::Encoded : Outcome::Misplaced;
}

void EncodedText::prepare(TextEncoding encoding, LineBreak style)
{
    if (encoding != m_encoding || style != m_style || m_length != m_document->characterCount()) {
        m_encoding = encoding;
        m_style = style;
        forgetAll();
    }
}

bool EncodedText::prepareStep(QDeadlineTimer deadline)
{
    bool retried = false;
    bool worked = false;
    qsizetype start = 0;
    for (size_t i = 0; i < m_pieces.size();) {
        if (m_pieces[i].encoded || m_pieces[i].taken()) {
            start += m_pieces[i].length;
            ++i;
            continue;
        }
        // One piece at least, however short the budget.
        if (worked && deadline.hasExpired())
            return false;
        worked = true;
        std::vector<Piece> made;
        qsizetype done = 0;
        const qsizetype length = m_pieces[i].length;
        switch (encodeLines(start, length, made, done, deadline)) {
        case Outcome::Encoded:
            ++m_generation;
            // What is left of the stretch waits for the next step.
            if (done < length)
                m_pieces[i].length = length - done;
            else
                m_pieces.erase(m_pieces.begin() + qsizetype(i));
            m_pieces.insert(m_pieces.begin() + qsizetype(i), std::make_move_iterator(made.begin()),
                            std::make_move_iterator(made.end()));
            start += done;
            i += made.size();
            break;
        case Outcome::DoesNotFit:
            // Code page 1250 cannot hold the text: all of it in UTF-8.
            m_encoding = TextEncoding::Utf8;
            forgetAll();
            return false;
        case Outcome::Misplaced:
            // Lengths that no longer fall between lines: start over from the
            // document, whose lines always make up its whole length.
            if (retried)
                throw RuntimeError(ErrorCode::InvalidProcedureCall);
            retried = true;
            forgetAll();
            start = 0;
            i = 0;
            break;
        }
    }
    return true;
}

qsizetype EncodedText::preparedLength() const
{
    return m_length - pendingLength() + takenLength();
}

EncodedText::Snapshot EncodedText::snapshot() const
{
    Snapshot snapshot;
    snapshot.m_pieces = m_pieces;
    snapshot.m_encoding = m_encoding;
    snapshot.m_generation = m_generation;
    return snapshot;
}

void EncodedText::keep(Snapshot &&snapshot)
{
    if (snapshot.m_generation != m_generation || snapshot.m_pieces.size() != m_pieces.size())
        return;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        if (m_pieces[i].taken() && snapshot.m_pieces[i].encoded)
            m_pieces[i] = std::move(snapshot.m_pieces[i]);
    }
}

bool EncodedText::Snapshot::encode()
{
    for (Piece &piece : m_pieces) {
        if (!piece.taken())
            continue;
        QByteArray bytes;
        bytes.reserve(piece.text.size() + 4);
        if (!appendEncoded(bytes, piece.text, m_encoding)
            || (piece.lineBreak && !appendEncoded(bytes, lineBreakText(*piece.lineBreak), m_encoding)))
            return false;
        bytes.squeeze();
        piece.encoded = true;
        piece.offset = 0;
        piece.size = bytes.size();
        piece.source = std::move(bytes);
        piece.text = QString();
    }
    return true;
}

qint64 EncodedText::Snapshot::size() const
{
    qint64 size = 2; // the CR LF a save appends
    for (const Piece &piece : m_pieces)
        size += piece.size;
    return size;
}

void EncodedText::Snapshot::write(ByteSink &sink) const
{
    for (const Piece &piece : m_pieces) {
        Q_ASSERT(piece.encoded);
        sink.write(piece.bytes());
    }
    sink.write("\r\n");
}

TextEncoding EncodedText::write(ByteSink &sink, TextEncoding encoding, LineBreak style)
{
    prepare(encoding, style);
    for (;;) {
        while (!prepareStep(QDeadlineTimer::Forever)) {
        }
        Snapshot ready = snapshot();
        if (ready.encode()) {
            ready.write(sink);
            keep(std::move(ready));
            return m_encoding;
        }
        prepare(TextEncoding::Utf8, style);
    }
}

QByteArray EncodedText::bytes(TextEncoding encoding, LineBreak style, TextEncoding *used)
{
    ByteArraySink sink;
    const TextEncoding encoded = write(sink, encoding, style);
    if (used)
        *used = encoded;
    return std::move(sink.bytes);
}

qsizetype EncodedText::pendingLength() const
{
    qsizetype pending = 0;
    for (const Piece &piece : m_pieces)
        pending += piece.encoded ? 0 : piece.length;
    return pending;
}

qsizetype EncodedText::takenLength() const
{
    qsizetype taken = 0;
    for (const Piece &piece : m_pieces)
        taken += piece.taken() ? piece.length : 0;
    return taken;
}

} // namespace ulmeno
