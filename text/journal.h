// SPDX-License-Identifier: GPL-3.0-or-later
// The journal of a text: where the text came from, then every change made to
// it as what it did to the characters (the units [position, position +
// removed) replaced by the added ones), so that a text lost with its program
// can be made again from its origin's bytes and the changes in order. Undo
// and redo are written as the changes they made, so the journal knows
// nothing of undo steps; the file's unchanged bytes are never in it.
//
// Layout: eight bytes of mark, then records, each its length (8 bytes), its
// kind (1 byte), its content and a checksum (8 bytes) of kind and content;
// numbers little-endian, characters as UTF-16 units. The first record is
// the origin. A journal cut short or with changed bytes is read up to the
// last whole, sound record; nothing after a bad one is trusted.
//
// Widget-free, no file system: the editor writes and finds journals
// (editor/journalwriter.h, editor/recovery.h).
#pragma once

#include "scan.h"
#include "textbuffer.h"

#include <functional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace ulmeno::text {

// Where a journaled text came from, and how the editor held it.
struct JournalOrigin
{
    enum class Kind : quint8 { NewText = 0, File = 1 };
    Kind kind = Kind::NewText;
    // The editor's caption for the text.
    QString caption;
    // For a file: its path as stored, what stat said of it, and its first
    // textBytes bytes, which are the text (a save adds a CR LF after them),
    // with their checksum (TextSource::checksum()).
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds since 1970
    qint64 textBytes = 0;
    quint64 checksum = 0;
    // The text's length in units at the start.
    qint64 textUnits = 0;
    TextEncoding encoding = TextEncoding::Cp1250; // of the bytes
    LineBreak lineBreak = LineBreak::CrLf;        // of lines typed
    TextEncoding savedIn = TextEncoding::Cp1250;  // what a Save writes in
    qint64 started = 0;                           // milliseconds since 1970

    friend bool operator==(const JournalOrigin &, const JournalOrigin &) = default;
};

struct JournalRecord
{
    enum class Kind : quint8 {
        // The text changed; the caret is where it went.
        Change = 2,
        // The caret or the selection moved.
        Caret = 3,
        // A save of the text as it stands began: `saved` is the file it
        // writes, as an origin (no stat figures). Only the journal's last
        // record can have been a save that took place: one that succeeds
        // ends its journal.
        Saving = 4,
    };
    Kind kind = Kind::Change;
    // Of a change: the editor's count of changes made since it started.
    quint64 serial = 0;
    qint64 time = 0; // milliseconds since 1970
    qint64 position = 0;
    qint64 removed = 0;
    QString added;
    qint64 cursor = 0;
    qint64 anchor = 0;
    JournalOrigin saved;

    friend bool operator==(const JournalRecord &, const JournalRecord &) = default;
};

// The journal's first bytes: its mark and the origin.
QByteArray journalStart(const JournalOrigin &origin);
// A record, appended to out.
void appendRecord(QByteArray &out, const JournalRecord &record);
// A change record without a copy of the added text.
void appendChange(QByteArray &out, quint64 serial, qint64 time, const TextChange &change, QStringView added,
                  qint64 cursor, qint64 anchor);
// The same record handed to out in pieces, its added units read from the
// text as it stands after the change, a piece at a time: a large paste is
// journaled without ever being held whole a second time.
void writeChange(const std::function<void(QByteArrayView)> &out, quint64 serial, qint64 time,
                 const TextChange &change, const TextSnapshot &text, qint64 cursor, qint64 anchor);

// The checksum of bytes handed over in pieces of any size, as
// Checksum::of() gives it of them in one piece.
class ChecksumSink
{
public:
    void add(QByteArrayView bytes);
    quint64 sum() const;
    qint64 size() const { return m_size; }

private:
    static constexpr qsizetype Room = 64 * Checksum::Stripe;
    Checksum m_sum;
    char m_buffer[Room];
    qsizetype m_held = 0;
    qint64 m_size = 0;
};

struct JournalContents
{
    // None when the bytes are no journal (or its origin is damaged).
    std::optional<JournalOrigin> origin;
    std::vector<JournalRecord> records;
    // The bytes up to the end of the last sound record: where writing may
    // go on.
    qint64 soundBytes = 0;
    // When the text was last changed (the origin's start if never).
    qint64 lastTime() const;
};

JournalContents readJournal(QByteArrayView bytes);

// A text made again.
struct Rebuilt
{
    std::unique_ptr<TextBuffer> text;
    qint64 cursor = 0;
    qint64 anchor = 0;
    // The serial of the last change made again (0 when none).
    quint64 serial = 0;
    // The changes made again; fewer than the journal holds when one did not
    // fit the text (a damaged journal).
    std::size_t changes = 0;
};

// The origin's text (source: its bytes, the first textBytes of the file, or
// none for a new text) with the changes of records [from, end) made again.
// `origin` gives the line breaks.
Rebuilt replay(const std::vector<JournalRecord> &records, std::size_t from, const JournalOrigin &origin,
               std::shared_ptr<TextSource> source);

// For an origin that is gone or changed: every passage the changes added
// that stands in the text at the end, in the text's order, a line break
// (in the origin's style) between two. Characters from the origin, which
// cannot be known, are left out.
QString addedPassages(const JournalContents &journal);

} // namespace ulmeno::text
