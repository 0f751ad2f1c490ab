// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace ulmeno::text {

namespace {

// A journal begins with these eight bytes; readJournal() yields nothing for data that does not
// start with them.
constexpr char Mark[8] = {'U', 'l', 'm', 'J', 'r', 'n', '1', '\n'};
// This is the kind byte of the origin record, which must come first; the other kinds are
// JournalRecord::Kind values.
constexpr quint8 OriginKind = 1;
// Length, kind, checksum.
constexpr qint64 Framing = 8 + 1 + 8;

// Out appends fields to a QByteArray held by reference, each integer as 8 little-endian bytes and
// each kind as one byte, so a journal reads the same on any host.
class Out
{
public:
    explicit Out(QByteArray &bytes)
        : m_bytes(bytes)
    {
    }
    void u8(quint8 value) { m_bytes.append(char(value)); }
    void u64(quint64 value)
    {
        const quint64 little = qToLittleEndian(value);
        m_bytes.append(reinterpret_cast<const char *>(&little), sizeof little);
    }
    void i64(qint64 value) { u64(quint64(value)); }
    // This is length-prefixed: the size as a u64, then the bytes unchanged.
    void bytes(QByteArrayView value)
    {
        u64(quint64(value.size()));
        m_bytes.append(value);
    }
    // The prefix is the count of UTF-16 units, not bytes, and each unit takes two little-endian
    // bytes. For example, "ab" is written as the count 2 followed by four bytes.
    void units(QStringView value)
    {
        u64(quint64(value.size()));
        if (value.isEmpty())
            return;
        const qsizetype at = m_bytes.size();
        m_bytes.resize(at + 2 * value.size());
        qToLittleEndian<quint16>(value.utf16(), value.size(), m_bytes.data() + at);
    }

private:
    QByteArray &m_bytes;
};

// In reads back what Out wrote. A read past the end or an out-of-range value clears m_ok for good,
// after which reads give 0 or empty values, so callers check ok() once after all fields.
class In
{
public:
    explicit In(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_bytes.size(); }
    quint8 u8()
    {
        if (!need(1))
            return 0;
        return quint8(m_bytes[m_at++]);
    }
    quint64 u64()
    {
        if (!need(8))
            return 0;
        quint64 value;
        std::memcpy(&value, m_bytes.data() + m_at, sizeof value);
        m_at += 8;
        return qFromLittleEndian(value);
    }
    qint64 i64() { return qint64(u64()); }
    // A count, position or length: never negative.
    qint64 count()
    {
        const qint64 value = i64();
        // Values are stored unsigned, so a huge one reads back negative here. It fails the read
        // and is clamped to 0, so callers never compare against a negative length.
        if (value < 0)
            m_ok = false;
        return std::max<qint64>(value, 0);
    }
    QByteArray bytes()
    {
        const quint64 size = u64();
        if (!need(size))
            return {};
        QByteArray value(m_bytes.data() + m_at, qsizetype(size));
        m_at += qsizetype(size);
        return value;
    }
    QString units()
    {
        const quint64 size = u64();
        // The first test keeps 2 * size from overflowing before need() compares it with the bytes
        // left.
        if (size > quint64(std::numeric_limits<qsizetype>::max() / 2) || !need(2 * size))
            return {};
        if (size == 0)
            return {};
        QString value(qsizetype(size), Qt::Uninitialized);
        qFromLittleEndian<quint16>(m_bytes.data() + m_at, qsizetype(size), value.data());
        m_at += qsizetype(2 * size);
        return value;
    }
    // choice() reads an enum stored as one byte, where last is the highest valid value. A larger
    // value fails the read and is clamped, so the enum never holds an undeclared value.
    template<typename E>
    E choice(quint8 last)
    {
        const quint8 value = u8();
        if (value > last)
            m_ok = false;
        return E(std::min(value, last));
    }

private:
    bool need(quint64 size)
    {
        // The comparison is unsigned against the bytes left, so no addition can overflow, whatever
        // size a damaged record claims.
        if (m_ok && size <= quint64(m_bytes.size() - m_at))
            return true;
        m_ok = false;
        return false;
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// The field order here and in readOrigin() is the format itself; changing one without the other
// breaks every journal.
void writeOrigin(Out &out, const JournalOrigin &origin)
{
    out.u8(quint8(origin.kind));
    out.units(origin.caption);
    out.bytes(origin.path);
    out.u64(origin.device);
    out.u64(origin.inode);
    out.i64(origin.size);
    out.i64(origin.modified);
    out.i64(origin.textBytes);
    out.u64(origin.checksum);
    out.i64(origin.textUnits);
    out.u8(quint8(origin.encoding));
    out.u8(quint8(origin.lineBreak));
    out.u8(quint8(origin.savedIn));
    out.i64(origin.started);
}

JournalOrigin readOrigin(In &in)
{
    JournalOrigin origin;
    // File is the highest kind accepted; a larger byte fails the read.
    origin.kind = in.choice<JournalOrigin::Kind>(quint8(JournalOrigin::Kind::File));
    origin.caption = in.units();
    origin.path = in.bytes();
    origin.device = in.u64();
    origin.inode = in.u64();
    origin.size = in.count();
    origin.modified = in.i64();
    origin.textBytes = in.count();
    origin.checksum = in.u64();
    origin.textUnits = in.count();
    origin.encoding = in.choice<TextEncoding>(quint8(TextEncoding::Utf8));
    origin.lineBreak = in.choice<LineBreak>(quint8(LineBreak::Cr));
    origin.savedIn = in.choice<TextEncoding>(quint8(TextEncoding::Utf8));
    origin.started = in.i64();
    return origin;
}

// A record around what fill() writes: its length goes before it, the
// checksum after it.
template<typename F>
void framed(QByteArray &bytes, quint8 kind, F &&fill)
{
    // The length is not known until fill() has run, so eight zero bytes hold its place and are
    // overwritten at start afterwards.
    const qsizetype start = bytes.size();
    Out out(bytes);
    out.u64(0);
    out.u8(kind);
    fill(out);
    // The length counts the kind byte and the fields, not the length field or the checksum, and
    // the checksum covers those same bytes. For example, a caret record has length 1 + 3 * 8 = 25
    // and takes 8 + 25 + 8 = 41 bytes.
    const qsizetype content = start + 8;
    const quint64 length = quint64(bytes.size() - content);
    qToLittleEndian(length, bytes.data() + start);
    out.u64(Checksum::of(reinterpret_cast<const uchar *>(bytes.constData() + content), qint64(length)));
}

// Units [from, to) of the text replaced by `added`, exactly: where an end
// lies inside a pair (a CR LF, a surrogate pair), which replace() would move
// out of it, the range is widened by the unit beyond it and that unit is put
// back around the added ones.
TextChange replaceUnits(TextBuffer &text, qint64 from, qint64 to, const QString &added)
{
    QString units = added;
    // Example: with a CR at 4 and an LF at 5, inserting at 5 becomes replace(4, 2, CR + added +
    // LF). Both ends are widened, because to also lies inside the pair.
    if (text.insidePair(from)) {
        --from;
        units.prepend(text.units(from, 1));
    }
    // The to > from test skips a plain insertion outside any pair, whose single end was already
    // handled as from.
    if (to > from && text.insidePair(to)) {
        units.append(text.units(to, 1));
        ++to;
    }
    return text.replace(from, to - from, units);
}

} // namespace

QByteArray journalStart(const JournalOrigin &origin)
{
    // The mark comes first, then the origin record; appendRecord() and appendChange() add records
    // after it.
    QByteArray bytes(Mark, sizeof Mark);
    framed(bytes, OriginKind, [&](Out &out) { writeOrigin(out, origin); });
    return bytes;
}

void appendRecord(QByteArray &bytes, const JournalRecord &record)
{
    // Each kind writes only its own fields; readJournal() reads them back in the same order per
    // kind.
    framed(bytes, quint8(record.kind), [&](Out &out) {
        switch (record.kind) {
        case JournalRecord::Kind::Change:
            out.u64(record.serial);
            out.i64(record.time);
            out.i64(record.position);
            out.i64(record.removed);
            out.i64(record.cursor);
            out.i64(record.anchor);
            out.units(record.added);
            break;
        case JournalRecord::Kind::Caret:
            out.i64(record.time);
            out.i64(record.cursor);
            out.i64(record.anchor);
            break;
        case JournalRecord::Kind::Saving:
            out.i64(record.time);
            writeOrigin(out, record.saved);
            break;
        }
    });
}

// This writes the same bytes that appendRecord() gives a Change record, taking the fields from a
// TextChange, so no JournalRecord has to be built.
void appendChange(QByteArray &bytes, quint64 serial, qint64 time, const TextChange &change, QStringView added,
                  qint64 cursor, qint64 anchor)
{
    framed(bytes, quint8(JournalRecord::Kind::Change), [&](Out &out) {
        out.u64(serial);
        out.i64(time);
        out.i64(change.position);
        out.i64(change.removed);
        out.i64(cursor);
        out.i64(anchor);
        out.units(added);
    });
}

void writeChange(const std::function<void(QByteArrayView)> &out, quint64 serial, qint64 time,
                 const TextChange &change, const TextSnapshot &text, qint64 cursor, qint64 anchor)
{
    // As appendChange() frames it: the length, the kind and the fields, the
    // units, the checksum of all but the length.
    constexpr qint64 Piece = qint64(1) << 20;
    QByteArray head;
    Out fields(head);
    // The length is computed ahead and must equal what framed() would measure: the kind byte,
    // seven 8-byte fields (serial, time, position, removed, cursor, anchor, unit count) and two
    // bytes per added unit.
    fields.u64(quint64(1 + 7 * 8 + 2 * change.added));
    fields.u8(quint8(JournalRecord::Kind::Change));
    fields.u64(serial);
    fields.i64(time);
    fields.i64(change.position);
    fields.i64(change.removed);
    fields.i64(cursor);
    fields.i64(anchor);
    fields.u64(quint64(change.added));
    ChecksumSink sum;
    // The length field is left out of the checksum, as in framed(), although it is still written
    // first.
    sum.add(QByteArrayView(head).sliced(8));
    out(head);
    QByteArray units;
    // The added units are read from the snapshot at the change's position, 1 << 20 units at a
    // time, so the whole insertion is never copied at once. Each piece goes to the sum and to out
    // in the same order.
    for (qint64 at = 0; at < change.added; at += Piece) {
        const QString piece = text.units(change.position + at, std::min(Piece, change.added - at));
        units.resize(2 * piece.size());
        qToLittleEndian<quint16>(piece.utf16(), piece.size(), units.data());
        sum.add(units);
        out(units);
    }
    const quint64 little = qToLittleEndian(sum.sum());
    out(QByteArrayView(reinterpret_cast<const char *>(&little), sizeof little));
}

void ChecksumSink::add(QByteArrayView bytes)
{
    // m_size counts every byte added. Bytes gather in m_buffer until Room of them are held; only
    // full blocks reach m_sum.add(), and the remainder waits for sum().
    m_size += bytes.size();
    while (!bytes.isEmpty()) {
        const qsizetype taken = std::min<qsizetype>(bytes.size(), Room - m_held);
        std::memcpy(m_buffer + m_held, bytes.data(), size_t(taken));
        m_held += taken;
        bytes = bytes.sliced(taken);
        if (m_held == Room) {
            m_sum.add(reinterpret_cast<const uchar *>(m_buffer), Room);
            m_held = 0;
        }
    }
}

quint64 ChecksumSink::sum() const
{
    // The held remainder goes to finish(), which is const here, so the buffer and the block state
    // stay as they were and adding can continue afterwards.
    return m_sum.finish(reinterpret_cast<const uchar *>(m_buffer), m_held);
}

qint64 JournalContents::lastTime() const
{
    // This is the latest time seen, or 0 when there is neither an origin nor a record.
    qint64 time = origin ? origin->started : 0;
    for (const JournalRecord &record : records)
        time = std::max(time, record.time);
    return time;
}

JournalContents readJournal(QByteArrayView bytes)
{
    JournalContents journal;
    // Data without the mark reads as an empty journal: no origin, no records and soundBytes left
    // at its default.
    if (bytes.size() < qsizetype(sizeof Mark) || std::memcmp(bytes.data(), Mark, sizeof Mark) != 0)
        return journal;
    qsizetype at = sizeof Mark;
    // A record needs at least 17 bytes of framing; with fewer left the tail is cut, and reading
    // stops.
    while (bytes.size() - at >= Framing) {
        quint64 length;
        std::memcpy(&length, bytes.data() + at, sizeof length);
        length = qFromLittleEndian(length);
        // Length 0 would leave no kind byte, and the upper bound is the remaining bytes minus both
        // 8-byte fields. For example, 41 bytes left allow a length of up to 25.
        if (length < 1 || length > quint64(bytes.size() - at - Framing + 1))
            break;
        const QByteArrayView content = bytes.sliced(at + 8, qsizetype(length));
        quint64 sum;
        std::memcpy(&sum, content.data() + content.size(), sizeof sum);
        // A checksum mismatch ends reading but keeps every record before it, so a damaged tail
        // drops only the records from that point on.
        if (qFromLittleEndian(sum) != Checksum::of(reinterpret_cast<const uchar *>(content.data()), content.size()))
            break;
        In in(content.sliced(1));
        const quint8 kind = quint8(content[0]);
        // The first framed record must be the origin; without one, nothing after it is read.
        if (!journal.origin) {
            if (kind != OriginKind)
                break;
            JournalOrigin origin = readOrigin(in);
            // A record must be consumed exactly: a short read or leftover bytes means it does not
            // match its kind.
            if (!in.ok() || !in.atEnd())
                break;
            journal.origin = std::move(origin);
        } else {
            JournalRecord record;
            switch (kind) {
            case quint8(JournalRecord::Kind::Change):
                record.kind = JournalRecord::Kind::Change;
                record.serial = in.u64();
                record.time = in.i64();
                record.position = in.count();
                record.removed = in.count();
                record.cursor = in.count();
                record.anchor = in.count();
                record.added = in.units();
                break;
            case quint8(JournalRecord::Kind::Caret):
                record.kind = JournalRecord::Kind::Caret;
                record.time = in.i64();
                record.cursor = in.count();
                record.anchor = in.count();
                break;
            case quint8(JournalRecord::Kind::Saving):
                record.kind = JournalRecord::Kind::Saving;
                record.time = in.i64();
                record.saved = readOrigin(in);
                break;
            default:
                // An unknown kind returns at once, keeping the records read so far and the
                // soundBytes before it.
                return journal;
            }
            if (!in.ok() || !in.atEnd())
                break;
            journal.records.push_back(std::move(record));
        }
        // The length plus 16 bytes of length field and checksum reaches the next record.
        // soundBytes then marks the end of the last record read in full.
        at += qsizetype(length) + Framing - 1;
        journal.soundBytes = at;
    }
    return journal;
}

Rebuilt replay(const std::vector<JournalRecord> &records, std::size_t from, const JournalOrigin &origin,
               std::shared_ptr<TextSource> source)
{
    Rebuilt rebuilt;
    // The buffer starts from source with the origin's line break; records before index from are
    // not applied here.
    rebuilt.text = std::make_unique<TextBuffer>(std::move(source), origin.lineBreak);
    TextBuffer &text = *rebuilt.text;
    for (std::size_t i = from; i < records.size(); ++i) {
        const JournalRecord &record = records[i];
        if (record.kind == JournalRecord::Kind::Saving)
            continue;
        const qint64 length = text.length();
        // A change's cursor and anchor are checked against the length the text will have once the
        // change is applied.
        const qint64 after = record.kind == JournalRecord::Kind::Change
                                 ? length - record.removed + record.added.size()
                                 : length;
        // A record that does not fit the text is where a damaged journal ends.
        if (record.position > length || record.removed > length - record.position || record.cursor > after
            || record.anchor > after)
            break;
        if (record.kind == JournalRecord::Kind::Change) {
            replaceUnits(text, record.position, record.position + record.removed, record.added);
            // Closing a step after each change keeps every journalled change a separate undo step
            // in the rebuilt buffer.
            text.closeUndoStep();
            rebuilt.serial = record.serial;
            ++rebuilt.changes;
        }
        // Caret records only move the caret; the last accepted record of either kind sets it.
        rebuilt.cursor = record.cursor;
        rebuilt.anchor = record.anchor;
    }
    return rebuilt;
}

QString addedPassages(const JournalContents &journal)
{
    if (!journal.origin)
        return {};
    // The text as stretches that came from the origin (known by their
    // length only) and stretches added.
    struct Stretch
    {
        qint64 units = 0;
        QString added; // empty for the origin's
        bool fromOrigin = false;
    };
    std::vector<Stretch> text;
    // An empty origin adds no stretch, so the list never starts with a zero-length origin stretch.
    if (journal.origin->textUnits > 0)
        text.push_back({journal.origin->textUnits, {}, true});
    // Splits the stretch holding position so that one starts there; its index.
    auto cut = [&text](qint64 position) {
        // cut() walks the stretches, summing units. For example, one origin stretch of 100 units
        // cut at 40 becomes stretches of 40 and 60 and returns 1; a position equal to the total
        // length returns text.size(), the end.
        qint64 start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (start == position)
                return i;
            if (position < start + text[i].units) {
                Stretch tail = text[i];
                const qint64 head = position - start;
                tail.units -= head;
                text[i].units = head;
                if (!tail.fromOrigin) {
                    tail.added = text[i].added.mid(head);
                    text[i].added.truncate(head);
                }
                text.insert(text.begin() + qsizetype(i) + 1, std::move(tail));
                return i + 1;
            }
            start += text[i].units;
        }
        return text.size();
    };
    qint64 length = journal.origin->textUnits;
    for (const JournalRecord &record : journal.records) {
        if (record.kind != JournalRecord::Kind::Change)
            continue;
        // This is the same bound as in replay(): the first change that does not fit ends the walk.
        if (record.position > length || record.removed > length - record.position)
            break;
        // first is cut before last; the second split lies at or after index first, so first stays
        // valid.
        const std::size_t first = cut(record.position);
        const std::size_t last = cut(record.position + record.removed);
        // Example: a change at 40 that removes 10 of 100 origin units leaves origin stretches of
        // 40, 10 and 50. The middle one is erased, and the added units go in at index 1.
        text.erase(text.begin() + qsizetype(first), text.begin() + qsizetype(last));
        if (!record.added.isEmpty()) {
            // Typing goes on at the end of what it typed: one stretch grows.
            if (first > 0 && !text[first - 1].fromOrigin) {
                text[first - 1].added += record.added;
                text[first - 1].units += record.added.size();
            } else {
                text.insert(text.begin() + qsizetype(first), Stretch{record.added.size(), record.added, false});
            }
        }
        // length tracks the text, so the next record is checked against the length after this one.
        length += record.added.size() - record.removed;
    }
    QString passages;
    const QStringView lineBreak = lineBreakText(journal.origin->lineBreak);
    bool afterOrigin = true;
    for (const Stretch &stretch : text) {
        if (stretch.fromOrigin) {
            afterOrigin = true;
            continue;
        }
        // A line break separates added passages that have origin text between them. None goes
        // before the first passage, and added stretches that touch are joined directly.
        if (afterOrigin && !passages.isEmpty())
            passages += lineBreak;
        passages += stretch.added;
        afterOrigin = false;
    }
    return passages;
}

} // namespace ulmeno::text
