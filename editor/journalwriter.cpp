// SPDX-License-Identifier: GPL-3.0-or-later
#include "journalwriter.h"

#include "document.h"
#include "errors.h"
#include "filenames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

using text::JournalOrigin;
using text::JournalRecord;

// How long the thread gathers changes before it writes them: a batch
// rather than a sync for every key, well within the second promised.
constexpr auto Gathering = std::chrono::milliseconds(100);

// Set only through testing::setJournalSyncObserver; after each successful sync it is called with
// the serial of the last change handled, so a caller can tell which changes are on the disk.
std::function<void(quint64)> syncObserver;

// Milliseconds since the epoch; stamps each change, caret move and save as it is handed over, not
// when the thread writes it.
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}


} // namespace

// A change adding more characters than this is written straight out.
constexpr qint64 LargeChange = qint64(1) << 18;

// Takes items from the GUI thread in a queue and writes the journal on its own thread. The journal
// file is made at the first change after a Begin and removed at Begin, Resume, Saved and End, and
// when the thread stops unless it was abandoned.
class JournalWriter::Worker
{
public:
    // One message to the thread; its kind decides which of the other fields are read.
    struct Item
    {
        enum class Kind { Begin, Resume, Hold, Change, Caret, Saving, Saved, End, Wait, Stop };
        Kind kind;
        text::TextChange change{};
        text::TextSnapshot snapshot{};
        qint64 cursor = 0;
        qint64 anchor = 0;
        qint64 time = 0;
        quint64 serial = 0;
        JournalOrigin origin{};
        QByteArray path{};
        std::shared_ptr<sys::Descriptor> file{};
        qint64 soundBytes = 0;
        text::TextEncoding preferred = text::TextEncoding::Cp1250;
        std::shared_ptr<text::TextSource> source{};
        QString caption{};
    };

    // m_thread is the last member declared, so the thread starts only once every other member is
    // built.
    explicit Worker(JournalWriter &owner)
        : m_owner(&owner)
        , m_thread([this] { run(); })
    {
    }

    ~Worker()
    {
        // After abandon() the thread has already been joined, so there is nothing to stop.
        if (!m_thread.joinable())
            return;
        put({Item::Kind::Stop});
        m_thread.join();
    }

    // Counts every item in m_handed, so wait() knows how many must be done. Only the first item in
    // an empty queue or an urgent one wakes the thread.
    void put(Item item)
    {
        bool wake;
        {
            const std::lock_guard lock(m_mutex);
            // A thread gathering keys needs no word of each further key.
            wake = m_items.empty() || urgent(item);
            m_items.push_back(std::move(item));
            ++m_handed;
        }
        if (wake)
            m_wake.notify_one();
    }

    // Until every item handed over so far is done.
    void wait()
    {
        // m_handed is read after the Wait item is in, so the wait also covers that item and every
        // one before it.
        put({Item::Kind::Wait});
        std::unique_lock lock(m_mutex);
        const quint64 handed = m_handed;
        m_waiting.wait(lock, [&] { return m_done >= handed; });
    }

    // As a killed program leaves it.
    void abandon()
    {
        // Set before Stop goes in, so run() closes the journal without removing it and it stays on
        // the disk as a crash would leave it.
        m_abandon = true;
        put({Item::Kind::Stop});
        m_thread.join();
    }

private:
    // Every kind but Change and Caret ends the gathering at once.
    static bool urgent(const Item &item) { return item.kind != Item::Kind::Change && item.kind != Item::Kind::Caret; }

    void run()
    {
        for (;;) {
            std::deque<Item> items;
            {
                std::unique_lock lock(m_mutex);
                // Example: five keys within 100 ms. The first wakes the thread because the queue
                // was empty. The thread sees a Change last and waits up to Gathering. The next
                // four do not notify, so all five are taken after the timeout and written with one
                // sync.
                m_wake.wait(lock, [&] { return !m_items.empty(); });
                // Keys come in bursts: they are gathered a moment and written together.
                if (!urgent(m_items.back()))
                    m_wake.wait_for(lock, Gathering, [&] { return urgent(m_items.back()); });
                items.swap(m_items);
            }
            // The batch is handled outside the lock, so put() never waits on the disk. Items after
            // a Stop in the same batch are still handled.
            bool stop = false;
            for (Item &item : items)
                stop = handle(item) || stop;
            // One sync covers the whole batch, including large changes written with Sync::Later.
            writeOut();
            {
                const std::lock_guard lock(m_mutex);
                // Counted only after the batch is synced, so wait() returns once its items are on
                // the disk, or dropped on a failure.
                m_done += items.size();
            }
            m_waiting.notify_all();
            if (stop)
                break;
        }
        if (!m_abandon)
            removeJournal();
        else
            m_file.reset();
    }

    // True for the last item.
    bool handle(Item &item)
    {
        switch (item.kind) {
        // The journal of any earlier text is flushed and removed. The new one is not made here but
        // at the first change, in ready().
        case Item::Kind::Begin:
            writeOut();
            removeJournal();
            m_origin = item.origin;
            m_source = std::move(item.source);
            m_broken = false;
            if (m_origin->kind == JournalOrigin::Kind::File)
                identify(*m_origin);
            break;
        // Takes over a journal left by an earlier run. The file is cut back to soundBytes and
        // later records are appended at its end. Either failure breaks the journal until the next
        // Begin, Resume or Saved.
        case Item::Kind::Resume:
            writeOut();
            removeJournal();
            m_origin = item.origin;
            m_broken = false;
            m_path = item.path;
            m_file = item.file;
            if (const int error = sys::truncate(m_file->get(), item.soundBytes))
                fail(error);
            else if (::lseek(m_file->get(), 0, SEEK_END) < 0)
                fail(errno);
            break;
        // The descriptor is kept open, and the file is removed at the next removeJournal().
        case Item::Kind::Hold:
            m_held.push_back({item.file, item.path});
            break;
        case Item::Kind::Change:
            // Nothing is recorded while the journal is broken or after End.
            if (ready(item.caption)) {
                if (item.change.added <= LargeChange) {
                    const QString added = item.snapshot.units(item.change.position, item.change.added);
                    // Example: a change adding 262144 characters (LargeChange) or fewer is copied
                    // into m_pending. One of 262145 goes the other way.
                    text::appendChange(m_pending, item.serial, item.time, item.change, added, item.cursor,
                                       item.anchor);
                } else {
                    // A large paste goes out a piece at a time, straight to
                    // the file: the memory it takes is the text's alone.
                    writeOut(Sync::Later);
                    // m_pending was flushed just before, so the records keep their order in the
                    // file.
                    text::writeChange([this](QByteArrayView bytes) { write(bytes); }, item.serial, item.time,
                                      item.change, item.snapshot, item.cursor, item.anchor);
                }
                // Reported to syncObserver at the next sync.
                m_serial = item.serial;
            }
            break;
        case Item::Kind::Caret:
            // A caret move before the first change is not recorded, because no journal exists yet.
            if (m_file && !m_broken) {
                JournalRecord record;
                record.kind = JournalRecord::Kind::Caret;
                record.time = item.time;
                record.cursor = item.cursor;
                record.anchor = item.anchor;
                text::appendRecord(m_pending, record);
            }
            break;
        case Item::Kind::Saving:
            // The origin the text will have once saved. It replaces m_origin only when Saved
            // comes.
            m_saving = savedOrigin(item);
            if (m_file && !m_broken) {
                JournalRecord record;
                record.kind = JournalRecord::Kind::Saving;
                record.time = item.time;
                record.saved = *m_saving;
                text::appendRecord(m_pending, record);
                // Synced at once, so a crash during the save leaves the record of it in the
                // journal.
                writeOut();
            }
            break;
        case Item::Kind::Saved:
            writeOut();
            removeJournal();
            if (m_saving) {
                // Changes after the save start a new journal from the saved file, identified on
                // the disk as it now is.
                m_origin = *m_saving;
                identify(*m_origin);
            }
            m_saving.reset();
            m_broken = false;
            break;
        case Item::Kind::End:
            writeOut();
            removeJournal();
            // With no origin, ready() refuses every change until the next Begin or Resume.
            m_origin.reset();
            break;
        case Item::Kind::Wait:
            break;
        case Item::Kind::Stop:
            return true;
        }
        return false;
    }

    // Whether a change can be written: the journal is made with the first one.
    bool ready(const QString &caption)
    {
        // Once broken, the journal stays off until Begin, Resume or Saved clears m_broken.
        if (m_broken || !m_origin)
            return false;
        if (m_file)
            return true;
        m_origin->caption = caption;
        // The checksum and length of the source are taken once, on this thread, and the source is
        // released.
        if (m_source) {
            m_source->buildIndex();
            m_origin->checksum = m_source->checksum();
            m_origin->textUnits = m_source->unitsBefore(m_source->size());
            m_source.reset();
        }
        const QByteArray folder = JournalWriter::folder();
        auto file = std::make_shared<sys::Descriptor>();
        QByteArray path;
        // The folder is made readable by the user alone, and the journal too (0600).
        int error = sys::makeFolders(folder, 0700);
        if (!error)
            error = sys::createUnique(*file, path, folder, JournalWriter::namePrefix(), 0600);
        if (!error) {
            error = sys::lockExclusive(file->get());
            // A file system without locks: a start could not tell this
            // journal from a dead one's, and would offer it meanwhile.
            if (error) {
                sys::removeFile(path);
                return fail(error);
            }
        }
        // An error from makeFolders or createUnique leaves no file behind.
        if (error)
            return fail(error);
        m_file = std::move(file);
        m_path = path;
        // The header goes out with the first change in the same writeOut.
        m_pending = text::journalStart(*m_origin);
        return true;
    }

    JournalOrigin savedOrigin(const Item &item)
    {
        JournalOrigin origin;
        origin.kind = JournalOrigin::Kind::File;
        origin.caption = item.origin.caption;
        origin.path = item.path;
        const text::TextEncoding encoding = savedEncoding(item.snapshot, item.preferred);
        // The bytes the save writes, but for the CR LF it adds.
        text::ChecksumSink sum;
        item.snapshot.write(encoding, [&](QByteArrayView bytes) { sum.add(bytes); });
        origin.textBytes = sum.size();
        origin.checksum = sum.sum();
        // Example: a text whose encoding gives 10 bytes gets textBytes 10 and size 12.
        origin.size = sum.size() + 2;
        origin.textUnits = item.snapshot.length();
        origin.encoding = encoding;
        origin.savedIn = encoding;
        origin.lineBreak = item.snapshot.lineBreak();
        origin.started = item.time;
        return origin;
    }

    // If the file cannot be opened or examined, origin keeps the values it had.
    static void identify(JournalOrigin &origin)
    {
        sys::Descriptor file;
        struct stat status
        {
        };
        if (sys::open(file, origin.path, O_RDONLY | O_CLOEXEC) == 0 && sys::status(file.get(), status) == 0) {
            origin.device = status.st_dev;
            origin.inode = status.st_ino;
            // In nanoseconds: tv_sec 2 and tv_nsec 5 give 2000000005.
            origin.modified = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
            // A size that differs tells the file is not the one saved.
            if (status.st_size != origin.size)
                origin.size = -1;
        }
    }

    enum class Sync { Now, Later };
    // Sync::Later writes without syncing. A sync is made only when bytes were written since the
    // last one.
    void writeOut(Sync sync = Sync::Now)
    {
        // With no journal, or a broken one, the pending bytes are dropped rather than kept.
        if (!m_file || m_broken) {
            m_pending.clear();
            m_unsynced = false;
            return;
        }
        write(m_pending);
        m_pending.clear();
        if (sync == Sync::Later || !m_unsynced || m_broken)
            return;
        m_unsynced = false;
        if (const int error = sys::syncData(m_file->get())) {
            fail(error);
            return;
        }
        if (syncObserver)
            syncObserver(m_serial);
    }

    // Bytes of records to the journal, synced by the next writeOut().
    void write(QByteArrayView bytes)
    {
        if (bytes.isEmpty() || !m_file || m_broken)
            return;
        if (const int error = sys::writeAll(m_file->get(), bytes.data(), bytes.size())) {
            fail(error);
            return;
        }
        m_unsynced = true;
    }

    // The file is removed by its path while its descriptor is still open, then closed. Held files
    // go the same way.
    void removeJournal()
    {
        m_pending.clear();
        if (m_file) {
            sys::removeFile(m_path);
            m_file.reset();
        }
        for (auto &[file, path] : m_held)
            sys::removeFile(path);
        m_held.clear();
    }

    // Returns false, so ready() can return its result. The message is posted to the owner's
    // thread, and m_failureSaid lets failed be emitted once for the whole life of the
    // JournalWriter.
    bool fail(int error)
    {
        m_broken = true;
        m_pending.clear();
        const QString message = u"Nie można zapisywać dziennika zmian tekstu w folderze %1 (%2), więc po awarii "
                                u"programu niezapisanego tekstu nie da się odzyskać; pisać można dalej."_s
                                    .arg(readablePath(JournalWriter::folder()), systemReason(error));
        QMetaObject::invokeMethod(
            m_owner,
            [owner = m_owner, message] {
                if (!std::exchange(owner->m_failureSaid, true))
                    emit owner->failed(message);
            },
            Qt::QueuedConnection);
        return false;
    }

    JournalWriter *m_owner;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_waiting;
    std::deque<Item> m_items;
    // Items handed over and items done; both are read and written under m_mutex.
    quint64 m_handed = 0;
    quint64 m_done = 0;
    bool m_abandon = false;

    // The thread's own.
    std::optional<JournalOrigin> m_origin;
    std::optional<JournalOrigin> m_saving;
    // The bytes of the file the text came from, until its checksum is taken.
    std::shared_ptr<text::TextSource> m_source;
    std::shared_ptr<sys::Descriptor> m_file;
    QByteArray m_path;
    // Descriptors and paths given by hold(), removed with the journal.
    std::vector<std::pair<std::shared_ptr<sys::Descriptor>, QByteArray>> m_held;
    QByteArray m_pending;
    // Written since the last sync.
    bool m_unsynced = false;
    // Set by fail(). While set, nothing is written and pending bytes are dropped.
    bool m_broken = false;
    // Serial of the last change written, given to syncObserver.
    quint64 m_serial = 0;

    std::thread m_thread;
};

JournalWriter::JournalWriter()
    : m_worker(std::make_unique<Worker>(*this))
{
}

JournalWriter::~JournalWriter() = default;

// The state folder from XDG_STATE_HOME, or from ~/.local/state when that is unset or not absolute,
// with ulmeno under it.
QByteArray JournalWriter::folder()
{
    QByteArray state = qgetenv("XDG_STATE_HOME");
    // As XDG base folders go: a relative path is to be ignored.
    if (state.isEmpty() || !state.startsWith('/'))
        state = QFile::encodeName(QDir::homePath()) + "/.local/state";
    return state + "/ulmeno";
}

QByteArray JournalWriter::namePrefix()
{
    return "journal-"_ba;
}

void JournalWriter::begin(const text::JournalOrigin &origin, std::shared_ptr<text::TextSource> source)
{
    // A text taken afresh clears a lost change. The caret is reset so the next caretMoved compares
    // against the new text.
    m_lost = false;
    m_cursor = m_anchor = 0;
    m_worker->put({.kind = Worker::Item::Kind::Begin, .origin = origin, .source = std::move(source)});
}

void JournalWriter::resume(std::shared_ptr<sys::Descriptor> file, const QByteArray &path,
                           const text::JournalOrigin &origin, qint64 soundBytes)
{
    m_lost = false;
    m_worker->put({.kind = Worker::Item::Kind::Resume,
                   .origin = origin,
                   .path = path,
                   .file = std::move(file),
                   .soundBytes = soundBytes});
}

void JournalWriter::hold(std::shared_ptr<sys::Descriptor> file, const QByteArray &path)
{
    m_worker->put({.kind = Worker::Item::Kind::Hold, .path = path, .file = std::move(file)});
}

void JournalWriter::changed(const text::TextChange &change, text::TextSnapshot after, qint64 cursor, qint64 anchor,
                            const QString &caption)
{
    // After a lost change none is recorded, until begin, resume, saved or end clears m_lost.
    if (m_lost)
        return;
    m_cursor = cursor;
    m_anchor = anchor;
    try {
        // Serials count up from the first change the writer has had, and do not restart with each
        // text.
        m_worker->put({.kind = Worker::Item::Kind::Change,
                       .change = change,
                       .snapshot = std::move(after),
                       .cursor = cursor,
                       .anchor = anchor,
                       .time = now(),
                       .serial = ++m_serial,
                       .caption = caption});
    } catch (const std::bad_alloc &) {
        // The journal keeps the text as it was before; a later change
        // written after the lost one would make a text that never was.
        m_lost = true;
    }
}

void JournalWriter::caretMoved(qint64 cursor, qint64 anchor)
{
    // A move that leaves both ends where they were is not recorded.
    if (m_lost || (cursor == m_cursor && anchor == m_anchor))
        return;
    m_cursor = cursor;
    m_anchor = anchor;
    try {
        m_worker->put({.kind = Worker::Item::Kind::Caret, .cursor = cursor, .anchor = anchor, .time = now()});
    } catch (const std::bad_alloc &) {
        m_lost = true;
    }
}

void JournalWriter::saving(const QByteArray &path, const QString &caption, text::TextSnapshot text,
                           text::TextEncoding preferred)
{
    // Only the caption travels here; the thread builds the rest of the saved origin from the
    // snapshot.
    text::JournalOrigin origin;
    origin.caption = caption;
    m_worker->put({.kind = Worker::Item::Kind::Saving,
                   .snapshot = std::move(text),
                   .time = now(),
                   .origin = origin,
                   .path = path,
                   .preferred = preferred});
}

void JournalWriter::saved()
{
    // The journal restarts from the saved file, so a change lost before the save no longer
    // matters.
    m_lost = false;
    m_worker->put({.kind = Worker::Item::Kind::Saved});
}

void JournalWriter::end()
{
    m_lost = false;
    m_worker->put({.kind = Worker::Item::Kind::End});
}

void JournalWriter::wait()
{
    m_worker->wait();
}

namespace testing {

void setJournalSyncObserver(std::function<void(quint64 serial)> observer)
{
    syncObserver = std::move(observer);
}

void abandonJournal(JournalWriter &writer)
{
    // The old thread stops and leaves its journal on the disk. The fresh worker has no origin, so
    // it records nothing until a begin or resume.
    writer.m_worker->abandon();
    writer.m_worker = std::make_unique<JournalWriter::Worker>(writer);
}

} // namespace testing

} // namespace ulmeno
