// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's text model held against a plain QString: lines, positions,
// reading, edits and their undo, snapshots on other threads, and writing
// back, on files whose breaks and characters sit across the index's 4 KiB
// blocks, before, while and after the index is built.
#include "piecetree.h"
#include "plaintext.h"
#include "textbuffer.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

#include <thread>

using namespace Qt::StringLiterals;
using namespace ulmeno::text;

// Registered so the data columns and QFETCH can carry these types.
Q_DECLARE_METATYPE(ulmeno::text::TextEncoding)
Q_DECLARE_METATYPE(ulmeno::text::LineBreak)

namespace {

// Rows put breaks and multi-byte characters at offsets relative to multiples of Block, the index's
// block size.
constexpr qsizetype Block = ulmeno::text::BlockSize;

// The characters the file's bytes stand for, as Qt's own decoders read them.
QString decoded(const QByteArray &bytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8) {
        // Stateless, so an incomplete sequence at the end is decoded in this call instead of being
        // kept for a later one.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return utf8.decode(bytes);
    }
    // The code page is looked up by name in Qt's codecs.
    QStringDecoder cp1250("windows-1250", QStringDecoder::Flag::Stateless);
    return cp1250.decode(bytes);
}

QByteArray encoded(QStringView text, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8)
        return QStringEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless).encode(text);
    return QStringEncoder("windows-1250", QStringEncoder::Flag::Stateless).encode(text);
}

QByteArray written(const TextSnapshot &snapshot, TextEncoding encoding, qint64 *largest = nullptr)
{
    QByteArray bytes;
    qint64 most = 0;
    // Collects every piece and the largest piece size, so the write() test can check that no piece
    // exceeds 1 MiB.
    const bool done = snapshot.write(encoding, [&](QByteArrayView piece) {
        bytes += piece;
        most = std::max<qint64>(most, piece.size());
    });
    // A cancelled write gives a marker string in place of bytes, and largest is left untouched.
    if (!done)
        return "<cancelled>";
    if (largest)
        *largest = most;
    return bytes;
}

QByteArray allBytes()
{
    QByteArray bytes;
    // Each byte value from 0 to 255 once, in order.
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

// Characters of 1 to 4 bytes in UTF-8, with every kind of break, put so that
// each kind meets the block boundaries in every way over a few blocks.
QByteArray utf8Mixture(qsizetype size)
{
    const QList<QByteArray> parts = {"a", "\xc4\x85", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\r\n", "\n", "\r", "bc"};
    QByteArray bytes;
    // i * 7 modulo 8 steps through all eight parts, and i / 5 shifts the cycle every fifth part: i
    // = 0 to 4 give parts 0, 7, 6, 5, 4, and i = 5 gives 4 again. So the parts meet block
    // boundaries at changing offsets.
    for (int i = 0; bytes.size() < size; ++i)
        bytes += parts[(i * 7 + i / 5) % parts.size()];
    return bytes;
}

enum class Indexing { None, Half, Whole };

std::shared_ptr<TextSource> sourceOf(const QByteArray &bytes, TextEncoding encoding, Indexing indexing)
{
    auto source = std::make_shared<TextSource>(bytes, encoding);
    // Half builds the index over the first half of the bytes only.
    if (indexing == Indexing::Half)
        source->buildIndexOf(bytes.size() / 2);
    else if (indexing == Indexing::Whole)
        source->buildIndex();
    return source;
}

// Positions worth asking about: all of a short text, else those around the
// block boundaries and a spread of others, `spread` apart.
QList<qsizetype> positionsIn(QStringView text, qsizetype spread)
{
    QList<qsizetype> positions;
    if (text.size() <= 300) {
        // A text of up to 300 units is asked at every position, ends included.
        for (qsizetype p = 0; p <= text.size(); ++p)
            positions.append(p);
        return positions;
    }
    for (qsizetype p = 0; p <= text.size(); p += spread)
        positions.append(p);
    // Windows from boundary - 8 to boundary + 16, with boundaries at Block - 8, 2 * Block - 8 and
    // so on; the first window covers Block - 16 to Block + 8. Repeats are harmless.
    for (qsizetype boundary = Block - 8; boundary < text.size() + 8; boundary += Block) {
        for (qsizetype p = boundary - 8; p <= boundary + 16; ++p) {
            if (p >= 0 && p <= text.size())
                positions.append(p);
        }
    }
    positions.append(text.size());
    return positions;
}

// Every query of the buffer answers as the plain text does; a buffer whose
// queries scan the bytes is asked less.
void compareQueries(const TextBuffer &buffer, const QString &text, qsizetype spread = 61)
{
    const QList<qsizetype> starts = plaintext::lineStarts(text);
    // The tree as it must stand, checked whole (piecetree.h).
    QCOMPARE(buffer.treeFault(), QString());
    QCOMPARE(buffer.length(), text.size());
    QCOMPARE(buffer.isEmpty(), text.isEmpty());
    QCOMPARE(buffer.lineCount(), starts.size());
    // At most about 300 lines are checked one by one; e.g. 3000 lines give a step of 10.
    const qsizetype step = std::max<qsizetype>(1, starts.size() / 300);
    for (qsizetype line = 0; line < starts.size(); line += step) {
        QCOMPARE(buffer.lineStart(line), starts[line]);
        QCOMPARE(buffer.lineLength(line), plaintext::lineLength(text, starts, line));
    }
    const qsizetype last = starts.size() - 1;
    QCOMPARE(buffer.lineStart(last), starts[last]);
    // A line past the end answers as the last line, and line -1 starts at 0.
    QCOMPARE(buffer.lineStart(last + 5), starts[last]);
    QCOMPARE(buffer.lineLength(last + 5), plaintext::lineLength(text, starts, last));
    QCOMPARE(buffer.lineStart(-1), 0);

    const QList<qsizetype> positions = positionsIn(text, spread);
    for (const qsizetype position : positions) {
        const qsizetype line = std::upper_bound(starts.begin(), starts.end(), position) - starts.begin() - 1;
        QCOMPARE(buffer.lineAt(position), line);
    }
    for (const qsizetype position : positions) {
        // 4100 crosses a block boundary from any position.
        for (const qsizetype length : {0, 1, 2, 3, 5, 4100}) {
            const plaintext::Range range = plaintext::range(text, position, length);
            // plaintext::range moves both ends out of CR LF and surrogate pairs, as the buffer
            // must.
            QCOMPARE(buffer.text(position, length), text.mid(range.from, range.to - range.from));
        }
    }
    // A length past the end is clamped to the text.
    QCOMPARE(buffer.text(0, text.size() + 10), text);
}

// Reading in pieces gives the text, in pieces of the size asked for, none
// cutting a pair.
void compareReading(const TextBuffer &buffer, const QString &text, qsizetype from, qsizetype to, qint64 most)
{
    const plaintext::Range range = plaintext::range(text, from, to - from);
    const QString expected = text.mid(range.from, range.to - range.from);
    QString forwards;
    buffer.read(from, to, [&](QStringView piece) {
        // The checks sit in a void lambda called at once, because QVERIFY returns from its
        // function and the callback must return bool.
        [&] {
            QVERIFY(!piece.isEmpty());
            // A piece may exceed most only when most is 1, since a two-unit pair cannot be split.
            QVERIFY(piece.size() <= std::max<qint64>(most, 2));
            // range.from plus what has arrived so far is where this piece starts; that must never
            // be inside a pair.
            QVERIFY(!plaintext::insidePair(text, range.from + forwards.size()));
        }();
        forwards += piece;
        return true;
    }, most);
    QCOMPARE(forwards, expected);
    QString backwards;
    buffer.readBackwards(from, to, [&](QStringView piece) {
        [&] {
            QVERIFY(!piece.isEmpty());
            QVERIFY(piece.size() <= std::max<qint64>(most, 2));
            // A backward piece starts at range.to minus what has arrived so far minus its own
            // size.
            QVERIFY(!plaintext::insidePair(text, range.to - backwards.size() - piece.size()));
        }();
        backwards.prepend(piece);
        return true;
    }, most);
    QCOMPARE(backwards, expected);
}

// A plain text edited by the same rules as the buffer.
struct PlainEdit
{
    QString text;
    TextChange replace(qsizetype position, qsizetype removed, QStringView inserted)
    {
        const plaintext::Range range = plaintext::range(text, position, removed);
        // Works on the clamped range, so the returned change is {start, units removed, units
        // inserted}, as the buffer reports it.
        text.replace(range.from, range.to - range.from, inserted.toString());
        return {range.from, range.to - range.from, inserted.size()};
    }
};

} // namespace

namespace QTest {
template<>
char *toString(const TextChange &change)
{
    // Lets QCOMPARE print a failing change as {position, removed, added}; QTest frees the string
    // with delete[], hence qstrdup.
    return qstrdup(QByteArray("{" + QByteArray::number(change.position) + ", " + QByteArray::number(change.removed)
                              + ", " + QByteArray::number(change.added) + "}")
                       .constData());
}
} // namespace QTest

class TextBufferTest : public QObject
{
    Q_OBJECT

private slots:
    void queries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<LineBreak>("lineBreak");
        // Block - 1 bytes of 'a', so the next byte is the last of the first block.
        const QByteArray a4095(Block - 1, 'a');
        // The lineBreak column is the kind of the file's first break, and CrLf when there is none.
        QTest::newRow("empty") << QByteArray() << TextEncoding::Cp1250 << LineBreak::CrLf;
        QTest::newRow("mixed breaks") << QByteArray("a\r\nb\nc\rd\r\r\n\n") << TextEncoding::Cp1250 << LineBreak::CrLf;
        QTest::newRow("only breaks") << QByteArray("\n\r\n\r\r\n\n\r") << TextEncoding::Cp1250 << LineBreak::Lf;
        QTest::newRow("ends in CR") << QByteArray("a\rb\r") << TextEncoding::Cp1250 << LineBreak::Cr;
        QTest::newRow("no break") << QByteArray("Zażółć") << TextEncoding::Utf8 << LineBreak::CrLf;
        // The CR is the block's last byte and the LF the next block's first.
        QTest::newRow("CR ends a block, LF starts the next") << a4095 + "\r\nb\r\n" << TextEncoding::Cp1250 << LineBreak::CrLf;
        QTest::newRow("lone CR ends a block") << a4095 + "\rb\n" << TextEncoding::Cp1250 << LineBreak::Cr;
        QTest::newRow("LF starts a block") << QByteArray(Block, 'a') + "\nb" << TextEncoding::Cp1250 << LineBreak::Lf;
        // The file's last byte is a CR at a block's end, so its last line is empty.
        QTest::newRow("file ends in CR at a block's end") << a4095 + "\r" << TextEncoding::Cp1250 << LineBreak::Cr;
        QTest::newRow("every byte in code page 1250") << allBytes() + allBytes() << TextEncoding::Cp1250 << LineBreak::Lf;
        QTest::newRow("code page 1250 lines over blocks")
            << QByteArray("Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1\r\n").repeated(900) << TextEncoding::Cp1250
            << LineBreak::CrLf;
        QTest::newRow("2-byte character across a block") << a4095 + "\xc4\x85" "b\n" << TextEncoding::Utf8 << LineBreak::Lf;
        QTest::newRow("3-byte character across a block, 1 + 2")
            << a4095 + "\xe4\xb8\xad\r\n" << TextEncoding::Utf8 << LineBreak::CrLf;
        QTest::newRow("3-byte character across a block, 2 + 1")
            << QByteArray(Block - 2, 'a') + "\xe4\xb8\xad\r" << TextEncoding::Utf8 << LineBreak::Cr;
        // The four bytes fall 1 + 3, 2 + 2 and 3 + 1 across the boundary.
        for (int before = 1; before <= 3; ++before) {
            QTest::addRow("4-byte character across a block, %d + %d", before, 4 - before)
                << QByteArray(Block - before, 'a') + "\xf0\x9f\x98\x80\n\xf0\x9f\x98\x80" << TextEncoding::Utf8
                << LineBreak::Lf;
        }
        QTest::newRow("UTF-8 of every length and break over blocks") << utf8Mixture(5 * Block) << TextEncoding::Utf8
                                                                     << LineBreak::CrLf;
        QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xef\xbb\xbf\xc5\x81\xc3\xb3" "d\xc5\xba\n")
                                                      << TextEncoding::Utf8 << LineBreak::Lf;
        QTest::newRow("invalid UTF-8 read as UTF-8")
            << QByteArray("a\xe4\xb8\nb\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xf0\x9f\x98\r\n\xff") << TextEncoding::Utf8
            << LineBreak::Lf;
        QTest::newRow("invalid UTF-8 across a block") << a4095 + "\xe4\xb8\r\n" + a4095 + "\xf0\x9f" << TextEncoding::Utf8
                                                      << LineBreak::CrLf;
    }

    // Every query of a file's text as read, before the index, with half of
    // it and with all of it.
    void queries()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, encoding);
        QFETCH(LineBreak, lineBreak);
        // Qt's decoding is the reference for every buffer query.
        const QString text = decoded(bytes, encoding);
        for (const Indexing indexing : {Indexing::None, Indexing::Half, Indexing::Whole}) {
            const TextBuffer buffer(sourceOf(bytes, encoding, indexing));
            QCOMPARE(buffer.encoding(), encoding);
            QCOMPARE(buffer.lineBreak(), lineBreak);
            // Only for files larger than two blocks does indexed() have to follow the indexing
            // asked for.
            if (bytes.size() > 2 * Block)
                QCOMPARE(buffer.indexed(), indexing == Indexing::Whole);
            // A buffer that scans is asked at every 613th position and read in 4096-unit pieces; a
            // fully indexed one every 61st, in pieces down to 1.
            const bool scans = indexing != Indexing::Whole;
            compareQueries(buffer, text, scans ? 613 : 61);
            // QCOMPARE in a helper only returns from the helper, so the test stops here after the
            // first failure.
            if (QTest::currentTestFailed())
                return;
            for (const qint64 most : scans ? QList<qint64>{4096} : QList<qint64>{1, 2, 3, 7, 4096}) {
                compareReading(buffer, text, 0, text.size(), most);
                compareReading(buffer, text, text.size() / 3, text.size() - 2, most);
            }
            // An 80-unit window around the middle, read 3 units at a time.
            compareReading(buffer, text, text.size() / 2 - 40, text.size() / 2 + 40, 3);
            // Unchanged, the text goes out as the file's own bytes.
            const TextSnapshot snapshot = buffer.snapshot();
            // Nothing was edited, so the write must give back the file's exact bytes, as
            // encodedSize must give their count.
            QCOMPARE(written(snapshot, encoding), bytes);
            QCOMPARE(snapshot.encodedSize(encoding), bytes.size());
        }
    }

    // The tree's own check finds each fault it looks for, in a tree of two
    // pieces made wrong by hand; a right one passes.
    void treeFaultsAreFound_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<quint32>("childPriority");
        QTest::addColumn<qint64>("breaks");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("found");
        // Units "ab\r\ncd" plus a surrogate pair, 8 in all. A cut at 4 falls after the CR LF and
        // is sound; 3 splits CR from LF and 7 splits the pair.
        QTest::newRow("none") << 4 << 2u << qint64(-1) << false << QString();
        // The child's priority of 12 is above the root's 10.
        QTest::newRow("priorities") << 4 << 12u << qint64(-1) << false << u"a node's priority above its parent's (at unit 0)"_s;
        QTest::newRow("a CR LF cut") << 3 << 2u << qint64(-1) << false << u"a pair cut between pieces (at unit 3)"_s;
        QTest::newRow("a surrogate pair cut") << 7 << 2u << qint64(-1) << false << u"a pair cut between pieces (at unit 7)"_s;
        // The second piece, "cd" and the pair, holds no break, yet its count is set to 2.
        QTest::newRow("breaks") << 4 << 2u << qint64(2) << false << u"an added piece's breaks (at unit 4)"_s;
        // The second piece is given length 0.
        QTest::newRow("an empty piece") << 4 << 2u << qint64(-1) << true << u"an empty piece (at unit 4)"_s;
    }
    void treeFaultsAreFound()
    {
        QFETCH(int, cut);
        QFETCH(quint32, childPriority);
        QFETCH(qint64, breaks);
        QFETCH(bool, empty);
        QFETCH(QString, found);
        static const char16_t units[] = u"ab\r\ncd\xD83D\xDE00";
        const Piece first = addedPiece(units, cut);
        // The second piece takes the units after the cut, up to the end of the 8.
        Piece second = addedPiece(units + cut, empty ? 0 : 8 - cut);
        if (breaks >= 0)
            second.breaks = breaks;
        TextVersion version;
        // The first piece sits in the root's child and the second in the root itself; the units
        // the faults report (3, 7, 4) show that the first comes before the second.
        version.root = makeNode(10, makeNode(childPriority, {}, first, {}), second, {});
        QCOMPARE(treeFault(version), found);
    }

    void estimatedLineCount()
    {
        // 300 KiB of lines of 100 bytes, indexed to a third.
        const QByteArray line = QByteArray(98, 'x') + "\r\n";
        // 3072 lines of 100 bytes are 307 200 bytes; the final CR LF leaves an empty 3073rd line.
        const QByteArray bytes = line.repeated(3 * 1024);
        auto source = std::make_shared<TextSource>(bytes, TextEncoding::Cp1250);
        source->buildIndexOf(bytes.size() / 3);
        // A third of 307 200 is 102 400, exactly 25 blocks of 4096.
        QCOMPARE(source->indexedBytes(), 102400);
        const TextBuffer buffer(source);
        QVERIFY(!buffer.indexed());
        // Before the full index only an estimate is given, within 3 lines, while lineCount() still
        // answers exactly.
        QVERIFY(qAbs(buffer.estimatedLineCount() - 3073) <= 3);
        QCOMPARE(buffer.lineCount(), 3073);
        source->buildIndex();
        QVERIFY(buffer.indexed());
        // Once fully indexed, the estimate is exact.
        QCOMPARE(buffer.estimatedLineCount(), 3073);
    }

    void edits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        // Each edit: position, removed, text; and what it reports.
        QTest::addColumn<QList<qint64>>("positions");
        QTest::addColumn<QList<qint64>>("removed");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<qint64>>("reported");
        const QByteArray a4095(Block - 1, 'a');
        using L = QList<qint64>;
        // Deleting the X at 2 of "a\rX\nb" brings CR and LF together into one break; the change is
        // reported at 2.
        QTest::newRow("a deletion joins CR and LF") << QByteArray("a\rX\nb") << TextEncoding::Cp1250 << L{2} << L{1}
                                                    << QStringList{u""_s} << L{2};
        QTest::newRow("LF typed after a CR") << QByteArray("a\rb") << TextEncoding::Cp1250 << L{2} << L{0}
                                             << QStringList{u"\n"_s} << L{2};
        QTest::newRow("CR typed before an LF") << QByteArray("a\nb") << TextEncoding::Cp1250 << L{1} << L{0}
                                               << QStringList{u"\r"_s} << L{1};
        QTest::newRow("CR and LF typed one by one") << QByteArray("ab") << TextEncoding::Utf8 << L{1, 2} << L{0, 0}
                                                    << QStringList{u"\r"_s, u"\n"_s} << L{1, 2};
        QTest::newRow("LF then CR before it") << QByteArray("ab") << TextEncoding::Cp1250 << L{1, 1} << L{0, 0}
                                              << QStringList{u"\n"_s, u"\r"_s} << L{1, 1};
        // Position 2 is inside the CR LF of "a\r\nb", so the x goes in at 1, before the pair.
        QTest::newRow("an insert inside CR LF goes before it") << QByteArray("a\r\nb") << TextEncoding::Cp1250 << L{2}
                                                               << L{0} << QStringList{u"x"_s} << L{1};
        // One unit from 2 starts inside the pair, so the range moves to 1 and takes both CR and
        // LF.
        QTest::newRow("a deletion from inside CR LF takes it") << QByteArray("a\r\nb") << TextEncoding::Cp1250 << L{2}
                                                               << L{1} << QStringList{u""_s} << L{1};
        // Two units from 0 end inside the pair, so the end moves to 3 and takes "a\r\n".
        QTest::newRow("a deletion ending inside CR LF takes it") << QByteArray("a\r\nb") << TextEncoding::Cp1250 << L{0}
                                                                 << L{2} << QStringList{u""_s} << L{0};
        // The halves typed at 1 and 2 meet as a pair, so the x typed at 2 lands inside it and
        // moves to 1.
        QTest::newRow("surrogate halves typed apart") << QByteArray("ab") << TextEncoding::Cp1250 << L{1, 2, 2}
                                                      << L{0, 0, 0} << QStringList{u"\xD83D"_s, u"\xDE00"_s, u"x"_s}
                                                      << L{1, 2, 1};
        QTest::newRow("a deletion joins surrogate halves")
            << QByteArray("a") << TextEncoding::Cp1250 << L{1, 1, 2} << L{0, 0, 1}
            << QStringList{u"\xDE00"_s, u"\xD83Dx"_s, u""_s} << L{1, 1, 2};
        QTest::newRow("an insert inside a UTF-8 pair goes before it")
            << QByteArray("a\xf0\x9f\x98\x80" "b") << TextEncoding::Utf8 << L{2, 3} << L{0, 1}
            << QStringList{u"x"_s, u""_s} << L{1, 2};
        QTest::newRow("CR LF across a block, character before it deleted")
            << a4095 + "\r\nb" << TextEncoding::Cp1250 << L{Block - 2, Block - 2} << L{1, 1} << QStringList{u""_s, u""_s}
            << L{Block - 2, Block - 2};
        // The file's CR is the first block's last byte; the LF typed after it makes a CR LF, and
        // deleting one unit at Block then starts inside it, so the deletion is reported at Block -
        // 1.
        QTest::newRow("a CR of the file meets a typed LF across a block")
            << a4095 + "\rb" << TextEncoding::Utf8 << L{Block, Block} << L{0, 1} << QStringList{u"\n"_s, u""_s}
            << L{Block, Block - 1};
        QTest::newRow("edits in a UTF-8 file across its blocks")
            << utf8Mixture(3 * Block) << TextEncoding::Utf8 << L{4090, 4093, 100, 8000, 4000}
            << L{7, 0, 3000, 20, 200} << QStringList{u"x\r"_s, u"\n"_s, u"ąę"_s, u"中\xD83D"_s, u""_s}
            << L{-1, -1, -1, -1, -1};
        // -5 with 1 removed clamps both ends to 0, so nothing is removed and "xabc" results; 10
        // clamps to 4 and appends y; 1 with 100 removed takes "abcy".
        QTest::newRow("clamped to the text") << QByteArray("abc") << TextEncoding::Cp1250 << L{-5, 10, 1}
                                             << L{1, 3, 100} << QStringList{u"x"_s, u"y"_s, u""_s} << L{0, 4, 1};
    }

    // Edits of a file's text, one after the other, leave the lines of the
    // plain text edited alike, and report where they went.
    void edits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, encoding);
        QFETCH(QList<qint64>, positions);
        QFETCH(QList<qint64>, removed);
        QFETCH(QStringList, texts);
        QFETCH(QList<qint64>, reported);
        TextBuffer buffer(sourceOf(bytes, encoding, Indexing::None));
        PlainEdit plain{decoded(bytes, encoding)};
        for (qsizetype i = 0; i < positions.size(); ++i) {
            // The plain edit runs first, so its change is the expected one.
            const TextChange expected = plain.replace(positions[i], removed[i], texts[i]);
            const TextChange change = buffer.replace(positions[i], removed[i], texts[i]);
            QCOMPARE(change, expected);
            if (reported[i] >= 0)
                QCOMPARE(change.position, reported[i]);
            // Every query is checked after each edit, not only at the end.
            compareQueries(buffer, plain.text);
            if (QTest::currentTestFailed())
                return;
        }
        compareReading(buffer, plain.text, 0, plain.text.size(), 3);
    }

    // A paste longer than a piece is cut into pieces, never inside a pair,
    // whichever side of the cut the pair falls.
    void bigPaste_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("lead");
        QTest::newRow("CR LF over the cut") << u"abc\r\n"_s << 2;
        QTest::newRow("surrogate pair over the cut") << u"ab\U0001F600"_s << 1;
        QTest::newRow("lone CRs") << u"a\rb\r"_s << 0;
    }

    void bigPaste()
    {
        QFETCH(QString, unit);
        QFETCH(int, lead);
        // lead shifts the repeated unit, so that a CR LF or surrogate pair falls across wherever
        // the paste is cut; e.g. "abc\r\n" with lead 2 gives 2 + 5 * 2464 = 12 322 units.
        const QString paste = QString(lead, u'x') + unit.repeated(3 * Block / unit.size() + 7);
        TextBuffer buffer(sourceOf("first\nlast", TextEncoding::Cp1250, Indexing::Whole));
        PlainEdit plain{u"first\nlast"_s};
        // The paste goes in at 6, right after "first\n".
        plain.replace(6, 0, paste);
        buffer.replace(6, 0, paste);
        compareQueries(buffer, plain.text);
        // And typed on at the cut.
        for (const qsizetype at : {6 + Block, 6 + Block - 1, 6 + 2 * Block + 1}) {
            plain.replace(at, 0, u"\n"_s);
            buffer.replace(at, 0, u"\n"_s);
        }
        compareQueries(buffer, plain.text);
        compareReading(buffer, plain.text, 0, plain.text.size(), 4096);
    }

    void undoSteps_data()
    {
        // Commands: t<position>:<text> typed, o<position>:<text> inserted
        // otherwise, d<position>,<count> deleted, c closes the step, u undoes, r redoes.
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("undone"); // the text after each further undo
        QTest::addColumn<bool>("canRedo");
        // revision counts the edits that changed the text, and an undo takes it back to its count
        // before the step: o0:abc, d1,1, u, u, o0:x give 1.
        QTest::addColumn<quint64>("revision");
        QTest::newRow("typing is one step") << QStringList{u"t0:a"_s, u"t1:b"_s, u"t2:c"_s} << u"abc"_s
                                            << QStringList{u""_s} << false << quint64(3);
        QTest::newRow("a closed step") << QStringList{u"t0:a"_s, u"t1:b"_s, u"c"_s, u"t2:c"_s} << u"abc"_s
                                       << QStringList{u"ab"_s, u""_s} << false << quint64(3);
        // Typing at 0 after typing at 1 is not a continuation, so it starts a new step.
        QTest::newRow("typing elsewhere") << QStringList{u"t0:a"_s, u"t1:b"_s, u"t0:c"_s} << u"cab"_s
                                          << QStringList{u"ab"_s, u""_s} << false << quint64(3);
        QTest::newRow("a line break typed") << QStringList{u"t0:a"_s, u"t1:\n"_s, u"t2:b"_s, u"t3:c"_s}
                                            << u"a\nbc"_s << QStringList{u"a\n"_s, u"a"_s, u""_s} << false
                                            << quint64(4);
        QTest::newRow("other edits between typing")
            << QStringList{u"t0:a"_s, u"o1:b"_s, u"t2:c"_s, u"d0,1"_s, u"t0:x"_s} << u"xbc"_s
            << QStringList{u"bc"_s, u"abc"_s, u"ab"_s, u"a"_s, u""_s} << false << quint64(5);
        // The undo takes b away, and the c typed after it is a step of its own.
        QTest::newRow("an undo ends the typing") << QStringList{u"t0:a"_s, u"c"_s, u"t1:b"_s, u"u"_s, u"t1:c"_s}
                                                 << u"ac"_s << QStringList{u"a"_s, u""_s} << false << quint64(2);
        QTest::newRow("a new edit drops what could be redone")
            << QStringList{u"o0:abc"_s, u"d1,1"_s, u"u"_s, u"u"_s, u"o0:x"_s} << u"x"_s << QStringList{u""_s} << false
            << quint64(1);
        QTest::newRow("redone") << QStringList{u"o0:abc"_s, u"d1,1"_s, u"u"_s, u"u"_s, u"r"_s} << u"abc"_s
                                << QStringList{u""_s} << true << quint64(1);
        QTest::newRow("typing over a selection, typing on")
            << QStringList{u"o0:abc"_s, u"c"_s, u"t0,2:x"_s, u"t1:y"_s} << u"xyc"_s << QStringList{u"abc"_s, u""_s}
            << false << quint64(3);
        // Erasures each just before the previous one join into one step, like a run of backspace.
        QTest::newRow("a run of backspace") << QStringList{u"o0:abcdef"_s, u"e5,1"_s, u"e4,1"_s, u"e3,1"_s} << u"abc"_s
                                            << QStringList{u"abcdef"_s, u""_s} << false << quint64(4);
        QTest::newRow("a run of delete") << QStringList{u"o0:abcdef"_s, u"e2,1"_s, u"e2,1"_s} << u"abef"_s
                                         << QStringList{u"abcdef"_s, u""_s} << false << quint64(3);
        // d, then e, then c are erased: deletes at the same position and a backspace before it
        // stay one run.
        QTest::newRow("backspace and delete in one run")
            << QStringList{u"o0:abcdef"_s, u"e3,1"_s, u"e3,1"_s, u"e2,1"_s} << u"abf"_s
            << QStringList{u"abcdef"_s, u""_s} << false << quint64(4);
        // An erasure away from the previous one starts a new step.
        QTest::newRow("an erase apart is a step") << QStringList{u"o0:abcdef"_s, u"e5,1"_s, u"e1,1"_s} << u"acde"_s
                                                  << QStringList{u"abcde"_s, u"abcdef"_s, u""_s} << false
                                                  << quint64(3);
        QTest::newRow("typing after erasing is a step") << QStringList{u"o0:abc"_s, u"e2,1"_s, u"t2:x"_s} << u"abx"_s
                                                        << QStringList{u"ab"_s, u"abc"_s, u""_s} << false
                                                        << quint64(3);
        QTest::newRow("erasing after typing is a step") << QStringList{u"o0:abc"_s, u"t3:x"_s, u"e3,1"_s} << u"abc"_s
                                                        << QStringList{u"abcx"_s, u"abc"_s, u""_s} << false
                                                        << quint64(3);
        QTest::newRow("a closed step ends erasing") << QStringList{u"o0:abcdef"_s, u"e5,1"_s, u"c"_s, u"e4,1"_s}
                                                    << u"abcd"_s << QStringList{u"abcde"_s, u"abcdef"_s, u""_s}
                                                    << false << quint64(3);
        // A paste starts a step, and typing right after it joins that step.
        QTest::newRow("typing joins a paste") << QStringList{u"t0:a"_s, u"p1:bc"_s, u"t3:d"_s} << u"abcd"_s
                                              << QStringList{u"a"_s, u""_s} << false << quint64(3);
        QTest::newRow("a paste is a step of its own") << QStringList{u"p0:a"_s, u"p1:b"_s} << u"ab"_s
                                                      << QStringList{u"a"_s, u""_s} << false << quint64(2);
        QTest::newRow("typing joins a paste with a break")
            << QStringList{u"t0:a"_s, u"p1:b\nc"_s, u"t4:d"_s, u"t5:e"_s} << u"ab\ncde"_s
            << QStringList{u"a"_s, u""_s} << false << quint64(4);
        // A delete of 0 units and an empty insert change nothing: no step and no revision.
        QTest::newRow("an edit that changes nothing is no step") << QStringList{u"o0:ab"_s, u"d1,0"_s, u"o1:"_s}
                                                                 << u"ab"_s << QStringList{u""_s} << false << quint64(1);
    }

    // Undo steps as in a usual text box; undo and redo report the change
    // they made, so the caret goes to position + added.
    void undoSteps()
    {
        QFETCH(QStringList, commands);
        QFETCH(QString, text);
        QFETCH(QStringList, undone);
        QFETCH(bool, canRedo);
        QFETCH(quint64, revision);
        TextBuffer buffer;
        QList<QString> history{QString()}; // texts before each command
        for (const QString &command : commands) {
            const QString before = buffer.text(0, buffer.length());
            const QChar kind = command.front();
            if (kind == u'c') {
                buffer.closeUndoStep();
            } else if (kind == u'u') {
                const TextChange change = buffer.undo();
                const QString after = buffer.text(0, buffer.length());
                // After an undo the text before change.position is untouched, and its length
                // changes by added minus removed.
                QCOMPARE(after.left(change.position), before.left(change.position));
                QCOMPARE(before.size() - change.removed + change.added, after.size());
            } else if (kind == u'r') {
                buffer.redo();
            } else {
                // "t0,2:x" gives position 0, count 2 and text "x"; "d1,1" has no colon, so no
                // text.
                const QStringView rest = QStringView(command).sliced(1);
                const qsizetype colon = rest.indexOf(u':');
                const QStringView where = colon >= 0 ? rest.first(colon) : rest;
                const qsizetype comma = where.indexOf(u',');
                const qint64 position = (comma >= 0 ? where.first(comma) : where).toLongLong();
                const qint64 count = comma >= 0 ? where.sliced(comma + 1).toLongLong() : 0;
                const QStringView inserted = colon >= 0 ? rest.sliced(colon + 1) : QStringView();
                // d and e insert nothing; they differ only in the edit kind given.
                if (kind == u'd')
                    buffer.replace(position, count, QStringView());
                else if (kind == u'e')
                    buffer.replace(position, count, QStringView(), EditKind::Erasing);
                else if (kind == u'p')
                    buffer.replace(position, count, inserted, EditKind::Pasting);
                else
                    buffer.replace(position, count, inserted, kind == u't' ? EditKind::Typing : EditKind::Other);
            }
        }
        QCOMPARE(buffer.text(0, buffer.length()), text);
        QCOMPARE(buffer.canRedo(), canRedo);
        QCOMPARE(buffer.revision(), revision);

        // Undone step by step, and redone to the end.
        QStringList seen;
        QList<TextChange> undos;
        while (buffer.canUndo()) {
            const QString before = buffer.text(0, buffer.length());
            const TextChange change = buffer.undo();
            const QString after = buffer.text(0, buffer.length());
            QCOMPARE(after.left(change.position), before.left(change.position));
            // The text after the changed span also stays as it was.
            QCOMPARE(after.mid(change.position + change.added), before.mid(change.position + change.removed));
            seen.append(after);
            // Prepended, so undos ends up oldest first, the order of the redos.
            undos.prepend(change);
        }
        QCOMPARE(seen, undone);
        QCOMPARE(buffer.revision(), 0u);
        // With nothing left to undo, undo() reports an empty change.
        QCOMPARE(buffer.undo(), TextChange());
        for (const TextChange &undoneChange : undos) {
            const TextChange change = buffer.redo();
            QCOMPARE(change.position, undoneChange.position);
            // A redo reverses its undo, so removed and added swap.
            QCOMPARE(change.removed, undoneChange.added);
            QCOMPARE(change.added, undoneChange.removed);
        }
        QCOMPARE(buffer.text(0, buffer.length()), text);
        QCOMPARE(buffer.canRedo(), canRedo);
    }

    // Each step keeps the caret as it stood before the step's first edit;
    // an undo gives it back.
    void undoKeepsTheCaret()
    {
        TextBuffer buffer;
        // Caret takes the cursor first, then the anchor: {4, 1} is a selection from 1 to 4 with
        // the cursor at 4.
        buffer.replace(0, 0, u"abcdef"_s, EditKind::Other, Caret{0, 0});
        buffer.replace(1, 3, u"x"_s, EditKind::Typing, Caret{4, 1});
        buffer.replace(2, 0, u"y"_s, EditKind::Typing, Caret{2, 2});
        // "abcdef" became "axyef"; the two erasures, at 4 and then at 3, form one step and leave
        // "axy".
        buffer.replace(4, 1, {}, EditKind::Erasing, Caret{5, 5});
        buffer.replace(3, 1, {}, EditKind::Erasing, Caret{4, 4});
        QCOMPARE(buffer.text(0, buffer.length()), u"axy"_s);
        // Newest step first: the erasing step, the typing step that x and y share, then the first
        // insert.
        const QList<Caret> expected{{5, 5}, {4, 1}, {0, 0}};
        for (const Caret &caret : expected) {
            Caret undone;
            buffer.undo(&undone);
            QCOMPARE(undone, caret);
        }
        // A text rebuilt without carets tells none.
        buffer.redo();
        // No caret is passed here, so the step knows none, and the undo writes an empty Caret over
        // the {7, 7} given.
        buffer.replace(0, 1, {});
        Caret unknown{7, 7};
        buffer.undo(&unknown);
        QCOMPARE(unknown, Caret{});
    }

    // A snapshot keeps the text it was taken of, and is read on another
    // thread while the buffer goes on being edited, and its index built.
    void snapshotsOnOtherThreads()
    {
        const QByteArray bytes = utf8Mixture(40 * Block);
        const QString original = decoded(bytes, TextEncoding::Utf8);
        auto source = std::make_shared<TextSource>(bytes, TextEncoding::Utf8);
        // A failed comparison returns early: the threads are stopped and joined first.
        std::atomic<bool> stop = false;
        std::atomic<int> mismatches = 0;
        std::atomic<int> reads = 0;
        std::thread indexer;
        std::thread reader;
        const auto joined = qScopeGuard([&] {
            stop = true;
            for (std::thread *thread : {&indexer, &reader}) {
                if (thread->joinable())
                    thread->join();
            }
        });
        // The indexer starts before the buffer is made, so the buffer and its snapshot are used
        // while the index is being built.
        indexer = std::thread([&] { source->buildIndex(); });
        TextBuffer buffer(source);
        const TextSnapshot first = buffer.snapshot();
        const plaintext::Range range = plaintext::range(original, 70000, 50);
        QCOMPARE(first.text(70000, 50), original.mid(range.from, range.to - range.from));

        reader = std::thread([&] {
            // Reads go on until stop is set and at least 3 rounds are done, so the reader runs
            // even if the edits finish first.
            while (!stop.load() || reads.load() < 3) {
                QString whole;
                first.read(0, first.length(), [&](QStringView piece) {
                    whole += piece;
                    return true;
                });
                QByteArray bytesWritten;
                first.write(TextEncoding::Utf8, [&](QByteArrayView piece) { bytesWritten += piece; });
                // first was taken before any edit, so every read must give the original text and
                // bytes. Mismatches are counted here and compared on the test thread.
                if (whole != original || bytesWritten != bytes || first.text(5000, 9000) != original.mid(5000, 9000))
                    ++mismatches;
                ++reads;
            }
        });

        PlainEdit plain{original};
        QRandomGenerator random(7);
        QList<std::pair<TextSnapshot, QString>> taken;
        // 2000 typed edits, with a snapshot at i = 0, 500, 1000 and 1500.
        for (int i = 0; i < 2000; ++i) {
            const qint64 position = random.bounded(qint64(plain.text.size() + 1));
            const qint64 removed = random.bounded(4);
            const QString inserted = QStringList{u"x"_s, u"\r"_s, u"\n"_s, u"ź"_s, u"\U0001F600"_s}[random.bounded(5)];
            QCOMPARE(buffer.replace(position, removed, inserted, EditKind::Typing), plain.replace(position, removed, inserted));
            if (i % 500 == 0)
                taken.append({buffer.snapshot(), plain.text});
        }
        // Stopped and joined here, so the guard later finds both threads no longer joinable.
        stop = true;
        reader.join();
        QCOMPARE(mismatches.load(), 0);
        QCOMPARE(first.text(0, first.length()), original);
        // Each later snapshot still holds the text it was taken of.
        for (const auto &[snapshot, text] : taken)
            QCOMPARE(snapshot.text(0, snapshot.length()), text);
        compareQueries(buffer, plain.text);
    }

    void write_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        // An edit: the characters at [position, position + removed) replaced.
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("removed");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<bool>("fits");
        // What is written in the file's own encoding.
        QTest::addColumn<QByteArray>("expected");
        // 11 bytes, a NUL among them, so the length is given explicitly.
        const QByteArray undefined("a\x81\x83\x88\x90\x98\r\nb\x00\xff", 11);
        QTest::newRow("every byte, edited after them")
            << allBytes() + "\n" << TextEncoding::Cp1250 << qint64(257) << qint64(0) << u"Zażółć"_s << true
            << allBytes() + "\nZa\xbf\xf3\xb3\xe6";
        // The first unit is replaced by "x\r", and the bytes after it go out unchanged.
        QTest::newRow("undefined bytes kept, text around them edited")
            << undefined << TextEncoding::Cp1250 << qint64(0) << qint64(1) << u"x\r"_s << true << "x\r" + undefined.sliced(1);
        // The LF typed at 1 goes before the CR, so it makes no CR LF and the mixed breaks stay.
        QTest::newRow("mixed breaks kept, one typed") << QByteArray("a\rb\nc\r\nd") << TextEncoding::Cp1250 << qint64(1)
                                                      << qint64(0) << u"\n"_s << true << QByteArray("a\n\rb\nc\r\nd");
        QTest::newRow("UTF-8 with a byte order mark")
            << QByteArray("\xef\xbb\xbf\xc5\x81\xc3\xb3" "d\xc5\xba\n") << TextEncoding::Utf8 << qint64(5) << qint64(0)
            << u"ę"_s << false << QByteArray("\xef\xbb\xbf\xc5\x81\xc3\xb3" "d\xc5\xba\xc4\x99\n");
        QTest::newRow("UTF-8 that fits code page 1250")
            << QByteArray("\xc5\x81\xc3\xb3" "d\xc5\xba\r\n") << TextEncoding::Utf8 << qint64(2) << qint64(1)
            << u"D"_s << true << QByteArray("\xc5\x81\xc3\xb3" "D\xc5\xba\r\n");
        // The inserted character cannot be held in code page 1250, so the whole text goes out as
        // UTF-8, as fits = false says.
        QTest::newRow("code page 1250 given what it cannot hold")
            << QByteArray("\xb3\xf3\x64\xbf") << TextEncoding::Cp1250 << qint64(2) << qint64(0) << u"中"_s << false
            << QByteArray("\xc5\x82\xc3\xb3\xe4\xb8\xad" "d\xc5\xbc");
        QTest::newRow("invalid UTF-8 kept byte for byte")
            << QByteArray("a\xe4\xb8\nb\xc0\x80\xed\xa0\x80" "c") << TextEncoding::Utf8 << qint64(0) << qint64(0)
            << u"\U0001F600"_s << false << QByteArray("\xf0\x9f\x98\x80" "a\xe4\xb8\nb\xc0\x80\xed\xa0\x80" "c");
        QTest::newRow("a lone surrogate typed") << QByteArray("ab") << TextEncoding::Cp1250 << qint64(1) << qint64(0)
                                                << u"\xD800"_s << false << QByteArray("a\xef\xbf\xbd" "b");
        // 15 bytes times 150 000 is 2 250 000 bytes; 5 units at 1 000 000 are replaced by 700 000
        // characters, each written as one byte.
        const QByteArray big = QByteArray("0123456789abc\r\n").repeated(150000);
        QTest::newRow("over 1 MiB") << big << TextEncoding::Cp1250 << qint64(1000000) << qint64(5)
                                    << QString(700000, u'ż') << true
                                    << big.first(1000000) + QByteArray(700000, '\xbf') + big.sliced(1000005);
    }

    // Written in its own encoding, what stands unchanged goes out as the
    // file's bytes, the rest encoded; in the other one, all of it encoded.
    void write()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, encoding);
        QFETCH(qint64, position);
        QFETCH(qint64, removed);
        QFETCH(QString, inserted);
        QFETCH(bool, fits);
        QFETCH(QByteArray, expected);
        TextBuffer buffer(sourceOf(bytes, encoding, Indexing::Whole));
        buffer.replace(position, removed, inserted);
        const TextSnapshot snapshot = buffer.snapshot();
        const QString text = buffer.text(0, buffer.length());
        // fitsCp1250 tells whether code page 1250 can hold the whole edited text.
        QCOMPARE(snapshot.fitsCp1250(), fits);

        qint64 largest = 0;
        const QByteArray out = written(snapshot, encoding, &largest);
        QCOMPARE(out, expected);
        QCOMPARE(snapshot.encodedSize(encoding), out.size());
        // Even the 700 000-unit insert is handed over in pieces of at most 1 MiB.
        QVERIFY(largest <= 1 << 20);

        // In the other encoding: a text code page 1250 cannot hold goes out
        // in UTF-8 either way.
        const TextEncoding other = encoding == TextEncoding::Utf8 ? TextEncoding::Cp1250 : TextEncoding::Utf8;
        const QByteArray otherOut = written(snapshot, other);
        // A text that fits goes out re-encoded in the other encoding; one that does not goes out
        // as UTF-8 either way, so as expected.
        QCOMPARE(otherOut, fits ? encoded(text, other) : expected);
        QCOMPARE(snapshot.encodedSize(other), otherOut.size());
    }

    void writeCancelled()
    {
        // 11 bytes times 400 000, well over one 1 MiB piece.
        const QByteArray bytes = QByteArray("0123456789\n").repeated(400000);
        TextBuffer buffer(sourceOf(bytes, TextEncoding::Cp1250, Indexing::Whole));
        // The edit is made so the text is no longer unchanged file bytes.
        buffer.replace(10, 0, u"ą"_s);
        std::atomic<bool> cancel = false;
        int pieces = 0;
        const bool done = buffer.snapshot().write(TextEncoding::Utf8, [&](QByteArrayView piece) {
            ++pieces;
            QVERIFY(piece.size() > 0 && piece.size() <= 1 << 20);
            // Cancel is set in the first piece, so the write stops, reports false, and hands over
            // no second piece.
            cancel = true;
        }, &cancel);
        QVERIFY(!done);
        QCOMPARE(pieces, 1);
    }

    void anyBytesAsUtf8_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        // strays is how many stray sequences go into each odd round; the first row's pieces
        // already hold invalid bytes on their own.
        QTest::addColumn<int>("strays");
        QTest::newRow("valid and invalid pieces")
            << QList<QByteArray>{"a", "\r", "\n", "\x80", "\xbf", "\xc3", "\xc4\x85", "\xe4\xb8", "\xe4\xb8\xad",
                                 "\xed\xa0", "\xef\xbb\xbf", "\xf0\x9f", "\xf0\x9f\x98\x80", "\xf4\x90", "\xff",
                                 QByteArray(20, 'x')}
            << 0;
        // Long valid stretches, read 64 bytes at a time, with now and then
        // one byte that breaks them.
        QTest::newRow("two and three bytes, a stray byte")
            << QList<QByteArray>{"a", "\r\n", "\xc4\x85", "\xc5\xbc", "\xe4\xb8\xad", "\xee\x80\x80", "\xdf\xbf",
                                 QByteArray(20, 'x')}
            << 2;
    }

    // A file's bytes read as UTF-8, whatever they are, give the characters
    // Qt's decoder gives.
    void anyBytesAsUtf8()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, strays);
        QRandomGenerator random(11);
        const QList<QByteArray> strayBytes = {"\x80", "\xc4", "\xe4\xb8", "\xf0\x9f\x98\x80", "\xed\xa0\x80", "\xc0\xaf"};
        for (int round = 0; round < 40; ++round) {
            QByteArray bytes;
            // Random pieces up to at least three blocks, so sequences cross block boundaries.
            while (bytes.size() < 3 * Block)
                bytes += pieces[random.bounded(int(pieces.size()))];
            // Strays go in only on odd rounds, at random positions.
            for (int i = 0; i < strays && round % 2; ++i)
                bytes.insert(random.bounded(bytes.size()), strayBytes[random.bounded(int(strayBytes.size()))]);
            const QString text = decoded(bytes, TextEncoding::Utf8);
            const TextBuffer buffer(sourceOf(bytes, TextEncoding::Utf8, Indexing::Whole));
            QCOMPARE(buffer.length(), text.size());
            QCOMPARE(buffer.text(0, text.size()), text);
            for (int i = 0; i < 50; ++i) {
                const qint64 at = random.bounded(qint64(text.size()));
                const plaintext::Range range = plaintext::range(text, at, 9);
                // The 9-unit span at a random position is compared after plaintext::range moves
                // its ends out of pairs.
                QCOMPARE(buffer.text(at, 9), text.mid(range.from, range.to - range.from));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TextBufferTest)
#include "test_textbuffer.moc"
