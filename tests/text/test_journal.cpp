// SPDX-License-Identifier: GPL-3.0-or-later
// The journal of a text, without files: the checksum the index takes of a
// file's bytes, the records written and read back, texts made again from
// them exactly (also where an undo's change starts inside a CR LF or a
// surrogate pair), journals cut or changed anywhere, and the passages given
// back when the origin is lost.
#include "journal.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmeno::text;

// Registered so QTest's data columns and QFETCH can carry these types.
Q_DECLARE_METATYPE(ulmeno::text::TextEncoding)
Q_DECLARE_METATYPE(ulmeno::text::TextChange)

namespace {

// Keeps the journal of a buffer as the editor's writer does: each change as
// what it did, its added units read from the text after it.
class Journaled
{
public:
    // Without a source the buffer starts empty. The origin takes the buffer's line break, encoding
    // and length, and a checksum only when a source exists. bytes opens with the journal header,
    // and startSize keeps that header's length for the cut tests.
    Journaled(std::shared_ptr<TextSource> source, JournalOrigin origin)
        : buffer(source ? std::make_unique<TextBuffer>(source) : std::make_unique<TextBuffer>())
        , m_origin(std::move(origin))
    {
        m_origin.lineBreak = buffer->lineBreak();
        m_origin.encoding = buffer->encoding();
        m_origin.textUnits = buffer->length();
        if (source)
            m_origin.checksum = source->checksum();
        bytes = journalStart(m_origin);
        startSize = bytes.size();
    }

    void note(const TextChange &change)
    {
        // Cursor and anchor both sit at the end of the inserted text, so the recorded caret is an
        // empty selection after the change.
        const qint64 caret = change.position + change.added;
        // Serials start at 1 and the time is 1000 + serial, so every record's serial and time are
        // distinct and rising.
        ++m_serial;
        appendChange(bytes, m_serial, 1000 + qint64(m_serial), change,
                     buffer->snapshot().units(change.position, change.added), caret, caret);
        // texts and ends are appended in step, so texts[i] is the whole text after record i and
        // ends[i] is the journal's size once that record is written.
        texts.append(whole());
        ends.append(bytes.size());
    }
    void replace(qint64 position, qint64 removed, const QString &text)
    {
        // The change the buffer reports is journaled, so an undo or redo is written as an ordinary
        // forward change.
        note(buffer->replace(position, removed, text));
    }
    void undo() { note(buffer->undo()); }
    void redo() { note(buffer->redo()); }
    QString whole() const { return buffer->units(0, buffer->length()); }
    const JournalOrigin &origin() const { return m_origin; }

    std::unique_ptr<TextBuffer> buffer;
    QByteArray bytes;
    qsizetype startSize = 0;
    // After each change: the text, and where its record ends.
    QStringList texts;
    QList<qsizetype> ends;

private:
    JournalOrigin m_origin;
    quint64 m_serial = 0;
};

std::shared_ptr<TextSource> sourceOf(const QByteArray &bytes, TextEncoding encoding)
{
    // The index is built in full before returning, so checksum() can be compared at once.
    auto source = std::make_shared<TextSource>(bytes, encoding);
    source->buildIndex();
    return source;
}

QString rebuiltText(const QByteArray &journal, const std::shared_ptr<TextSource> &source)
{
    const JournalContents contents = readJournal(journal);
    // A header that cannot be read gives a marker string, which no expected text equals.
    if (!contents.origin)
        return u"<no journal>"_s;
    // Replays every record from the first onto the source, which may be null for a text that had
    // no file.
    const Rebuilt rebuilt = replay(contents.records, 0, *contents.origin, source);
    return rebuilt.text->units(0, rebuilt.text->length());
}

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void checksumIsTakenByTheIndex_data();
    void checksumIsTakenByTheIndex();
    void everyChangeIsMadeAgain_data();
    void everyChangeIsMadeAgain();
    void randomEditsAreMadeAgain();
    void recordsReadBackAsWritten();
    void aLargeChangeIsWrittenInPiecesAlike();
    void aJournalCutAnywhereGivesAWholeEarlierText();
    void aChangedByteEndsTheJournalBeforeIt();
    void passagesOfALostOrigin_data();
    void passagesOfALostOrigin();
};

// A large paste is written out a piece at a time from the text itself:
// byte for byte the record a small one is, and read back as it.
void TestJournal::aLargeChangeIsWrittenInPiecesAlike()
{
    TextBuffer text;
    // "początek" is 8 units and its CR LF sits at 8 and 9, so the replace at 10 removes "kon" from
    // "koniec".
    text.replace(0, 0, u"początek\r\nkoniec"_s);
    QString pasted;
    // Repeated until over 3 MiB + 17 units, with CR LF and flag emoji made of surrogate pairs, so
    // the writer has to hand the text over in several pieces.
    for (int i = 0; pasted.size() < 3 * (1 << 20) + 17; ++i)
        pasted += u"wiersz %1 zażółć 🇵🇱\r\n"_s.arg(i);
    const TextChange change = text.replace(10, 3, pasted);
    QByteArray whole;
    // appendChange gets the pasted text whole, while writeChange reads it from the snapshot; the
    // cursor and anchor differ (end of paste and 2), so both are checked.
    appendChange(whole, 7, 1234, change, pasted, change.position + change.added, 2);
    QByteArray pieces;
    int handed = 0;
    writeChange([&](QByteArrayView bytes) { pieces += bytes, ++handed; }, 7, 1234, change, text.snapshot(),
                change.position + change.added, 2);
    // More than three pieces handed over proves the large change really was split.
    QVERIFY(handed > 3);
    QCOMPARE(pieces, whole);
    JournalOrigin origin;
    // A default origin's header goes in front, because readJournal takes records only after a
    // header.
    const JournalContents read = readJournal(journalStart(origin) + pieces);
    QCOMPARE(read.records.size(), size_t(1));
    QCOMPARE(read.records.front().added, pasted);
}

void TestJournal::checksumIsTakenByTheIndex_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<TextEncoding>("encoding");
    // Sizes around 32 and 4096 bytes and their neighbours, plus empty and 100 000, each in both
    // encodings.
    for (const qsizetype size : {0, 1, 31, 32, 33, 4095, 4096, 4097, 3 * 4096 + 40, 100'000})
        for (const TextEncoding encoding : {TextEncoding::Cp1250, TextEncoding::Utf8})
            QTest::addRow("%lld bytes, %s", qlonglong(size), encoding == TextEncoding::Utf8 ? "UTF-8" : "cp1250")
                << size << encoding;
}

void TestJournal::checksumIsTakenByTheIndex()
{
    QFETCH(qsizetype, size);
    QFETCH(TextEncoding, encoding);
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeded by the size, so each row's random bytes are the same on every run.
    QRandomGenerator random{quint32(size)};
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    // The checksum taken of all bytes at once is the reference for every kind of index build
    // below.
    const quint64 whole = Checksum::of(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());

    QCOMPARE(sourceOf(bytes, encoding)->checksum(), whole);
    // Built in parts, or stopped and taken up again, the index sums the same.
    TextSource parts(bytes, encoding);
    // A third, then a half, then the rest: the index is resumed twice.
    parts.buildIndexOf(size / 3);
    parts.buildIndexOf(size / 2);
    parts.buildIndex();
    QCOMPARE(parts.checksum(), whole);
    TextSource cancelled(bytes, encoding);
    // stop is already true, so this build stops early; the next call has to finish it and still
    // sum every byte exactly once.
    const std::atomic<bool> stop{true};
    cancelled.buildIndex(&stop);
    cancelled.buildIndex();
    QCOMPARE(cancelled.checksum(), whole);

    // Any byte changed, and any byte more, changes it.
    for (const qsizetype at : {qsizetype(0), size / 2, size - 1}) {
        // With size 0 all three positions are skipped (size - 1 is -1); with size 1 all three are
        // byte 0.
        if (at < 0 || size == 0)
            continue;
        QByteArray changed = bytes;
        // XOR with 0x20 flips a single bit of the byte.
        changed[at] = char(changed[at] ^ 0x20);
        QVERIFY2(sourceOf(changed, encoding)->checksum() != whole, qPrintable(u"byte %1"_s.arg(at)));
    }
    // One zero byte appended must also change the checksum.
    QVERIFY(sourceOf(bytes + '\0', encoding)->checksum() != whole);
}

void TestJournal::everyChangeIsMadeAgain_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<bool>("newText");
    // A new text has no file bytes, and its test runs without a source.
    QTest::newRow("new text") << QByteArray() << TextEncoding::Cp1250 << true;
    QTest::newRow("cp1250, CR LF") << QByteArray("Za\xbf\xf3\xb3\xe6\r\ng\xea\x9c\x6c\xb9\r\nja\x9f\xf1\r\n")
                                   << TextEncoding::Cp1250 << false;
    QTest::newRow("UTF-8, LF") << "zażółć\ngęślą\njaźń 😀\n"_ba << TextEncoding::Utf8 << false;
    QTest::newRow("a lone CR") << QByteArray("jeden\rdwa\n") << TextEncoding::Cp1250 << false;
}

void TestJournal::everyChangeIsMadeAgain()
{
    QFETCH(QByteArray, file);
    QFETCH(TextEncoding, encoding);
    QFETCH(bool, newText);
    const std::shared_ptr<TextSource> source = newText ? nullptr : sourceOf(file, encoding);
    Journaled journaled(source, {});
    // end is the length before any edit, so the lone CR goes after the last original unit.
    const qint64 end = journaled.buffer->length();
    journaled.replace(end, 0, u"\r"_s);
    // An LF pasted after a lone CR makes a CR LF: its undo takes back only
    // the LF and what came with it, from inside the pair.
    journaled.replace(end + 1, 0, u"\nnowa linia"_s);
    journaled.undo();
    journaled.redo();
    journaled.undo();
    // The same with a surrogate pair whose halves meet.
    journaled.replace(0, 0, u"\xD83D"_s);
    journaled.replace(1, 0, u"\xDE00!"_s);
    journaled.undo();
    // Replaces 3 units at 2, which the buffer may move out of a pair before removing.
    journaled.replace(2, 3, u"ąę"_s);
    // Closes the undo step, so the insertion below and the replace above are undone separately.
    journaled.buffer->closeUndoStep();
    journaled.replace(journaled.buffer->length() / 2, 0, u"ś"_s);
    journaled.undo();
    journaled.undo();
    journaled.redo();

    QCOMPARE(rebuiltText(journaled.bytes, source), journaled.whole());
    // Every earlier text is made again from the records before its end.
    for (qsizetype i = 0; i < journaled.texts.size(); ++i)
        QCOMPARE(rebuiltText(journaled.bytes.first(journaled.ends[i]), source), journaled.texts[i]);
    const JournalContents contents = readJournal(journaled.bytes);
    const Rebuilt rebuilt = replay(contents.records, 0, *contents.origin, source);
    QCOMPARE(rebuilt.text->lineBreak(), journaled.buffer->lineBreak());
    QCOMPARE(rebuilt.text->encoding(), journaled.buffer->encoding());
    // Journaled raises the serial once per change, so the last serial equals the number of texts
    // recorded.
    QCOMPARE(rebuilt.serial, quint64(journaled.texts.size()));
}

void TestJournal::randomEditsAreMadeAgain()
{
    // 40 copies of four CR LF lines as UTF-8 bytes, with two 2-byte letters each.
    const QByteArray file = "pierwsza\r\ndruga\r\n\r\nczwarta ąę\r\n"_ba.repeated(40);
    const std::shared_ptr<TextSource> source = sourceOf(file, TextEncoding::Utf8);
    // Lone surrogate halves and lone CR and LF let edits form and split pairs; the last piece is a
    // long paste.
    const QStringList pieces{u"a"_s, u"\r"_s, u"\n"_s, u"\r\n"_s, u"ż"_s, u"😀"_s, u"\xD83D"_s, u"\xDE00"_s,
                             u"długi wklejony tekst\r\n"_s.repeated(30)};
    for (quint32 seed = 1; seed <= 20; ++seed) {
        QRandomGenerator random(seed);
        Journaled journaled(source, {});
        for (int step = 0; step < 150; ++step) {
            const qint64 length = journaled.buffer->length();
            // what 0 undoes and 1 redoes when possible; otherwise, and whenever what is below 4,
            // up to 40 units are also removed.
            const int what = random.bounded(10);
            if (what == 0 && journaled.buffer->canUndo()) {
                journaled.undo();
            } else if (what == 1 && journaled.buffer->canRedo()) {
                journaled.redo();
            } else {
                const qint64 at = random.bounded(length + 1);
                // The removal is bounded by length - at, so it never reaches past the end.
                const qint64 removed = what < 4 ? random.bounded(std::min<qint64>(length - at, 40) + 1) : 0;
                journaled.replace(at, removed, pieces[random.bounded(pieces.size())]);
                // One edit in four closes the undo step, so steps of differing length build up.
                if (random.bounded(4) == 0)
                    journaled.buffer->closeUndoStep();
            }
        }
        QCOMPARE(rebuiltText(journaled.bytes, source), journaled.whole());
    }
}

void TestJournal::recordsReadBackAsWritten()
{
    // Values above 32 bits (device, inode, size, modified, checksum) and texts over 200 million
    // units, so every wide field must survive the round trip.
    JournalOrigin origin;
    origin.kind = JournalOrigin::Kind::File;
    origin.caption = u"Pelmix /home/ala/notatki ąę.txt"_s;
    origin.path = "/home/ala/notatki \xb9\xea.txt";
    origin.device = 0x803;
    origin.inode = 123456789012ull;
    origin.size = 200'000'002;
    origin.modified = 1'700'000'000'123'456'789;
    origin.textBytes = 200'000'000;
    origin.checksum = 0xFEDCBA9876543210ull;
    origin.textUnits = 199'999'999;
    origin.encoding = TextEncoding::Utf8;
    origin.lineBreak = LineBreak::Lf;
    origin.savedIn = TextEncoding::Utf8;
    origin.started = 1'700'000'000'000;

    // One record of each kind: a change (the default kind), a caret, and a saving.
    std::vector<JournalRecord> records(3);
    records[0].serial = 7;
    records[0].time = 1'700'000'000'500;
    records[0].position = 199'999'000;
    records[0].removed = 12;
    // Ends in a lone high surrogate, so an unpaired unit must be written and read back as it is.
    records[0].added = u"ą\r\n😀\xD83D"_s;
    records[0].cursor = 199'999'004;
    records[0].anchor = 199'999'000;
    records[1].kind = JournalRecord::Kind::Caret;
    records[1].time = 1'700'000'000'600;
    records[1].cursor = 5;
    records[1].anchor = 9;
    records[2].kind = JournalRecord::Kind::Saving;
    records[2].time = 1'700'000'000'700;
    // The saved origin is the file's origin with another path, so every field of it is compared
    // too.
    records[2].saved = origin;
    records[2].saved.path = "/tmp/kopia.txt";

    QByteArray bytes = journalStart(origin);
    for (const JournalRecord &record : records)
        appendRecord(bytes, record);
    const JournalContents contents = readJournal(bytes);
    QVERIFY(contents.origin);
    QCOMPARE(*contents.origin, origin);
    QCOMPARE(contents.records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        QVERIFY2(contents.records[i] == records[i], qPrintable(u"record %1"_s.arg(i)));
    // Nothing is damaged, so the sound part is the whole journal.
    QCOMPARE(contents.soundBytes, bytes.size());
    // The latest time here is the saving record's, which is also the last record.
    QCOMPARE(contents.lastTime(), records[2].time);
}

void TestJournal::aJournalCutAnywhereGivesAWholeEarlierText()
{
    const std::shared_ptr<TextSource> source = sourceOf("abc\r\ndef\r\n", TextEncoding::Cp1250);
    Journaled journaled(source, {});
    journaled.replace(3, 0, u"XYZ"_s);
    // Two units at 0 replaced by one letter, then undone, so the undo is journaled as a change of
    // its own.
    journaled.replace(0, 2, u"ż"_s);
    journaled.undo();
    // On "abcXYZ\r\ndef\r\n" position 9 is the 'e'; it is replaced by a CR LF and a word.
    journaled.replace(9, 1, u"\r\nkoniec"_s);
    const QString origin = u"abc\r\ndef\r\n"_s;
    // Every cut length, from empty to the whole journal.
    for (qsizetype cut = 0; cut <= journaled.bytes.size(); ++cut) {
        const JournalContents contents = readJournal(journaled.bytes.first(cut));
        // The text of the last record wholly before the cut.
        const qsizetype whole = std::count_if(journaled.ends.begin(), journaled.ends.end(),
                                              [cut](qsizetype end) { return end <= cut; });
        QCOMPARE(contents.records.size(), std::size_t(whole));
        // A cut inside the header leaves no origin and no records, so there is nothing to rebuild.
        if (!contents.origin)
            continue;
        // Without a whole record the sound part is the header alone.
        QCOMPARE(contents.soundBytes, whole > 0 ? journaled.ends[whole - 1] : journaled.startSize);
        QCOMPARE(rebuiltText(journaled.bytes.first(cut), source), whole > 0 ? journaled.texts[whole - 1] : origin);
    }
}

void TestJournal::aChangedByteEndsTheJournalBeforeIt()
{
    const std::shared_ptr<TextSource> source = sourceOf("abc\r\ndef\r\n", TextEncoding::Cp1250);
    Journaled journaled(source, {});
    journaled.replace(3, 0, u"XYZ"_s);
    journaled.replace(0, 2, u"ż"_s);
    journaled.replace(9, 1, u"\r\nkoniec"_s);
    // Each byte in turn has its lowest bit flipped in a fresh copy.
    for (qsizetype at = 0; at < journaled.bytes.size(); ++at) {
        QByteArray damaged = journaled.bytes;
        damaged[at] = char(damaged[at] ^ 0x01);
        const JournalContents contents = readJournal(damaged);
        const qsizetype intact = std::count_if(journaled.ends.begin(), journaled.ends.end(),
                                               [at](qsizetype end) { return end <= at; });
        // Either all records wholly before the damaged byte survive, or the damage hit the header
        // and nothing is read at all.
        QVERIFY2(contents.records.size() == std::size_t(intact) || (!contents.origin && contents.records.empty()),
                 qPrintable(u"byte %1: %2 records"_s.arg(at).arg(contents.records.size())));
        // Rebuilt only when there is an origin and at least one record to replay.
        if (contents.origin && intact > 0)
            QCOMPARE(rebuiltText(damaged, source), journaled.texts[intact - 1]);
    }
}

void TestJournal::passagesOfALostOrigin_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QList<TextChange>>("changes");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("passages");
    // 27 units: "Ala ma kota." is 12, its CR LF ends at 14, and "Kot ma Alę." with its CR LF ends
    // at 27.
    const QString origin = u"Ala ma kota.\r\nKot ma Alę.\r\n"_s;
    // Changes are {position, removed, added}. "Nie" at 27, then "!!" at 30 right after it, give
    // one passage: "Nie!!".
    QTest::newRow("typed at the end") << origin << QList<TextChange>{{27, 0, 3}, {30, 0, 2}}
                                      << QStringList{u"Nie"_s, u"!!"_s} << u"Nie!!"_s;
    // "nie x" at 4, then "A:" at 0: the passages come in text order, joined by a CR LF.
    QTest::newRow("typed in two places") << origin << QList<TextChange>{{4, 0, 5}, {0, 0, 2}}
                                         << QStringList{u"nie "_s + u"x"_s, u"A:"_s} << u"A:\r\nnie x"_s;
    // " Tak, " at 12, then the 2 units at 14 ("ak") deleted, leave " T, ".
    QTest::newRow("typed and partly deleted") << origin << QList<TextChange>{{12, 0, 6}, {14, 2, 0}}
                                              << QStringList{u" Tak, "_s, QString()} << u" T, "_s;
    // "już" at 4, then 0 to 4 deleted, which moves it to 0, then 23 units from 3 deleted, which
    // takes the rest of the origin: only "już" remains.
    QTest::newRow("the origin deleted around it") << origin << QList<TextChange>{{4, 0, 3}, {0, 4, 0}, {3, 23, 0}}
                                                  << QStringList{u"już"_s, QString(), QString()} << u"już"_s;
    // The whole origin of 27 units replaced by a 6-unit paste gives the paste itself.
    QTest::newRow("replaced by a paste") << origin << QList<TextChange>{{0, 27, 6}}
                                         << QStringList{u"nowy\r\n"_s} << u"nowy\r\n"_s;
    QTest::newRow("nothing added") << origin << QList<TextChange>{{0, 3, 0}} << QStringList{QString()} << QString();
}

void TestJournal::passagesOfALostOrigin()
{
    QFETCH(QString, origin);
    QFETCH(QList<TextChange>, changes);
    QFETCH(QStringList, added);
    QFETCH(QString, passages);
    // The same changes on the text itself, to be sure the table is true.
    TextBuffer text;
    text.replace(0, 0, origin);
    JournalOrigin lost;
    // The origin carries only its kind and length, no checksum or source, so replay cannot rebuild
    // the text; only the added passages can be given back.
    lost.kind = JournalOrigin::Kind::File;
    lost.textUnits = origin.size();
    QByteArray bytes = journalStart(lost);
    for (qsizetype i = 0; i < changes.size(); ++i) {
        // The same change is made on a real buffer, to check that the table's numbers are what the
        // buffer reports.
        const TextChange change = text.replace(changes[i].position, changes[i].removed, added[i]);
        QCOMPARE(change, changes[i]);
        // Serials from 1 with time and caret 0; only the change and its added text matter here.
        appendChange(bytes, quint64(i + 1), 0, change, added[i], 0, 0);
    }
    // The passages are taken from the records as read back, not from the buffer.
    QCOMPARE(addedPassages(readJournal(bytes)), passages);
}

QTEST_GUILESS_MAIN(TestJournal)
#include "test_journal.moc"
