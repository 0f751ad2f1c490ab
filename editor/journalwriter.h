// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the journal of the editor's text (text/journal.h) on the disk, so
// that a text lost with the program (a kill, a crash, a power cut) can be
// offered back at the next start (editor/recovery.h).
//
// The window's thread only hands over what changed with a snapshot of the
// text (constant time) and never waits for the disk; a thread of its own
// reads the added characters from the snapshot, appends the records and
// syncs them (fdatasync), a batch at a time, within a fraction of a second
// of the change. A text's journal is made with its first change, in
// $XDG_STATE_HOME/ulmeno (~/.local/state/ulmeno), mode 0600 in a folder of
// 0700, and locked (flock) while this program holds it, so that a start can
// tell a dead program's journal from a living one's.
//
// Limits: a journal that cannot be written (a full disk, a read-only home)
// is said once (failed()), and the text it was for goes on without one; the
// next text (opened, new or saved) tries again. A save of ours begins with a
// mark in the journal of where the text goes, so that a kill during the save
// still finds the text.
#pragma once

#include "journal.h"
#include "system.h"

#include <QObject>

#include <functional>
#include <memory>

namespace ulmeno {

class JournalWriter;
namespace testing {
void abandonJournal(JournalWriter &writer);
} // namespace testing

class JournalWriter final : public QObject
{
    Q_OBJECT

public:
    JournalWriter();
    // Removes the journal: the program ends as it should.
    ~JournalWriter() override;

    // The folder of the journals.
    static QByteArray folder();
    // The beginning of a journal's name there.
    static QByteArray namePrefix();

    // A new text in the editor: the journal of the one before goes. A file's
    // checksum and length are taken from its source on the thread, which
    // builds the source's index first if need be.
    void begin(const text::JournalOrigin &origin, std::shared_ptr<text::TextSource> source = {});
    // Goes on with a journal found after a crash whose text was made again:
    // its first soundBytes are kept, what follows them cut.
    void resume(std::shared_ptr<sys::Descriptor> file, const QByteArray &path, const text::JournalOrigin &origin,
                qint64 soundBytes);
    // Keeps a journal found after a crash, locked, until the journal of the
    // present text goes (a save, a new text, the end).
    void hold(std::shared_ptr<sys::Descriptor> file, const QByteArray &path);
    // What a change did, the text after it, where the caret went and the
    // window's caption (which a journal made now keeps).
    void changed(const text::TextChange &change, text::TextSnapshot after, qint64 cursor, qint64 anchor,
                 const QString &caption);
    void caretMoved(qint64 cursor, qint64 anchor);
    // A save of the text to the file (its path as stored) begins, in the
    // encoding the save picks from `preferred`. Returns at once; wait() for
    // the mark to be on the disk before the save replaces any file.
    void saving(const QByteArray &path, const QString &caption, text::TextSnapshot text,
                text::TextEncoding preferred);
    // That save succeeded: the text's journal goes, the saved file is its
    // origin from now on.
    void saved();
    // The text goes with no journal after it (the window was closed).
    void end();
    // Waits until everything handed over so far is written and synced.
    void wait();

signals:
    // The journal could not be written, in one Polish sentence; said once.
    void failed(const QString &message);

private:
    friend void testing::abandonJournal(JournalWriter &writer);
    class Worker;
    std::unique_ptr<Worker> m_worker;
    quint64 m_serial = 0;
    bool m_failureSaid = false;
    // A change lost to a lack of memory: none goes on after it until the next text.
    bool m_lost = false;
    qint64 m_cursor = 0;
    qint64 m_anchor = 0;
};

namespace testing {
// Called on the journal's thread after each sync, with the serial of the
// last change then on the disk.
void setJournalSyncObserver(std::function<void(quint64 serial)> observer);
// Stops the journal's thread and lets its file go as a killed program
// would: written, unlocked, not removed.
void abandonJournal(JournalWriter &writer);
} // namespace testing

} // namespace ulmeno
