// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery.h"

#include "filenames.h"
#include "journalwriter.h"

#include <QDateTime>
#include <QLocale>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

using text::JournalOrigin;
using text::JournalRecord;

// The whole of an open file, or a null array when it cannot be read.
QByteArray readWhole(int fd, qint64 size)
{
    // Reads until `size` bytes are in. A read that returns 0 (the file ended early) or an error
    // gives a null array, and so does a failed allocation. Callers compare the result's length
    // with the size they asked for.
    try {
        QByteArray bytes(size, Qt::Uninitialized);
        qint64 got = 0;
        while (got < size) {
            // readSome may give fewer bytes than asked for, so the loop goes on from `got` until
            // the whole size is in.
            const qint64 read = sys::readSome(fd, bytes.data() + got, size - got);
            if (read <= 0)
                return {};
            got += read;
        }
        return bytes;
    } catch (const std::bad_alloc &) {
        return {};
    }
}

// Joins seconds and nanoseconds into one count so it can be compared with origin.modified. For
// example, 2 s and 5 ns give 2'000'000'005.
qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Whole also compares device, inode and modification time. SizeOnly compares only the size and,
// later, the checksum, and it is used for the file a save named.
enum class Identity { Whole, SizeOnly };

// The origin's bytes as they were, or none when the file is gone or changed.
std::shared_ptr<text::TextSource> sourceOf(const JournalOrigin &origin, Identity identity)
{
    sys::Descriptor file;
    struct stat status
    {
    };
    // Rejects a path that does not open, is no regular file or has another size. It also rejects
    // an origin that claims more text bytes than its file holds.
    if (sys::open(file, origin.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) != 0
        || sys::status(file.get(), status) != 0 || !S_ISREG(status.st_mode) || status.st_size != origin.size
        || origin.textBytes > origin.size)
        return {};
    if (identity == Identity::Whole
        && (status.st_dev != origin.device || status.st_ino != origin.inode
            || nanoseconds(status.st_mtim) != origin.modified))
        return {};
    // A short read gives a null or shorter array, so the size check below refuses it as a changed
    // file.
    QByteArray bytes = readWhole(file.get(), status.st_size);
    if (bytes.size() != origin.size)
        return {};
    // Only the first textBytes bytes are the text. For example, with size 1000 and textBytes 990,
    // the last 10 bytes are dropped before the checksum.
    bytes.truncate(origin.textBytes);
    try {
        auto source = std::make_shared<text::TextSource>(std::move(bytes), origin.encoding);
        // The checksum is compared only after the index is built. Any mismatch means the bytes are
        // not the ones the journal started from.
        source->buildIndex();
        if (source->checksum() != origin.checksum)
            return {};
        return source;
    } catch (const std::bad_alloc &) {
        return {};
    }
}

// `time` is in milliseconds since the epoch and is shown in the user's locale, short format.
QString whenText(qint64 time)
{
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(time), QLocale::ShortFormat);
}

} // namespace

// A folder that cannot be listed gives an empty list rather than an error.
std::vector<FoundJournal> deadJournals()
{
    std::vector<FoundJournal> found;
    const QByteArray folder = JournalWriter::folder();
    QList<QByteArray> names;
    if (sys::folderNames(folder, names) != 0)
        return found;
    for (const QByteArray &name : std::as_const(names)) {
        // Other files in the folder are never touched.
        if (!name.startsWith(JournalWriter::namePrefix()))
            continue;
        FoundJournal journal;
        journal.path = sys::joined(folder, name);
        // The descriptor is shared so that every copy of the FoundJournal keeps the same open,
        // locked file.
        journal.file = std::make_shared<sys::Descriptor>();
        // O_NOFOLLOW makes a symbolic link in the folder fail to open, and the uid check skips
        // files of other users.
        struct stat status
        {
        };
        // Ours only, and one no living program holds.
        if (sys::open(*journal.file, journal.path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK) != 0
            || sys::status(journal.file->get(), status) != 0 || !S_ISREG(status.st_mode)
            || status.st_uid != ::geteuid() || sys::lockExclusive(journal.file->get()) != 0)
            continue;
        // The whole file is parsed. An empty origin afterwards means no journal could be read from
        // it.
        journal.contents = text::readJournal(readWhole(journal.file->get(), status.st_size));
        if (!journal.contents.origin) {
            // Not one just made by a program that has yet to lock it.
            if (status.st_mtime < ::time(nullptr) - 60)
                sys::removeFile(journal.path);
            // A headless file younger than 60 s is skipped but kept. For example, one changed 30 s
            // ago stays, and one changed 90 s ago is removed.
            continue;
        }
        found.push_back(std::move(journal));
    }
    // Ascending by lastTime(), so the journal changed longest ago comes first.
    std::sort(found.begin(), found.end(), [](const FoundJournal &a, const FoundJournal &b) {
        return a.contents.lastTime() < b.contents.lastTime();
    });
    return found;
}

// Dereferences the origin unchecked: deadJournals() keeps only journals whose origin was read.
QString recoveryQuestion(const FoundJournal &journal)
{
    const JournalOrigin &origin = *journal.contents.origin;
    const QString when = whenText(journal.contents.lastTime());
    // A new text has no path to name. A file's stored path is shown through readablePath() so
    // names that are not UTF-8 read as the user knows them.
    if (origin.kind == JournalOrigin::Kind::NewText)
        return u"Po nagłym końcu programu został niezapisany nowy tekst, zmieniony ostatnio %1: czy go przywrócić?"_s
            .arg(when);
    return u"Po nagłym końcu programu został niezapisany tekst pliku %1, zmieniony ostatnio %2: czy go przywrócić?"_s
        .arg(readablePath(origin.path), when);
}

QString originChangedMessage(const FoundJournal &journal)
{
    return u"Plik %1 zmienił się lub zniknął od chwili, gdy go edytowano, więc tekst dopisany do niego wraca "
           u"jako nowy tekst."_s.arg(readablePath(journal.contents.origin->path));
}

// Tries three ways in turn: the file a finished save wrote, then the journal's origin, then the
// added passages alone.
Recovered recover(const FoundJournal &journal)
{
    const JournalOrigin &origin = *journal.contents.origin;
    const std::vector<JournalRecord> &records = journal.contents.records;
    Recovered recovered;

    // A save that took place ended its journal: only the last record can be one.
    if (!records.empty() && records.back().kind == JournalRecord::Kind::Saving) {
        const JournalOrigin &saved = records.back().saved;
        // SizeOnly, because only size and checksum are compared for the saved file.
        if (std::shared_ptr<text::TextSource> source = sourceOf(saved, Identity::SizeOnly)) {
            // Passes records.size() where the origin path below passes 0.
            text::Rebuilt rebuilt = text::replay(records, records.size(), saved, std::move(source));
            recovered.from = Recovered::From::SavedFile;
            recovered.text = std::move(rebuilt.text);
            // Where the caret was when the save began.
            for (auto record = records.rbegin(); record != records.rend(); ++record) {
                if (record->kind != JournalRecord::Kind::Saving) {
                    recovered.cursor = std::min(record->cursor, recovered.text->length());
                    recovered.anchor = std::min(record->anchor, recovered.text->length());
                    break;
                }
            }
            recovered.caption = saved.caption;
            recovered.savedIn = saved.savedIn;
            // The saved file becomes the origin, so a new journal starts from it.
            recovered.origin = saved;
            return recovered;
        }
    }

    std::shared_ptr<text::TextSource> source;
    // Only a File origin needs its bytes. A NewText replays onto a null source.
    if (origin.kind == JournalOrigin::Kind::File)
        source = sourceOf(origin, Identity::Whole);
    // A File origin whose file no longer matches leaves `source` null and falls through to the
    // passages.
    if (origin.kind == JournalOrigin::Kind::NewText || source) {
        text::Rebuilt rebuilt = text::replay(records, 0, origin, std::move(source));
        recovered.from = Recovered::From::Origin;
        recovered.text = std::move(rebuilt.text);
        recovered.cursor = rebuilt.cursor;
        recovered.anchor = rebuilt.anchor;
        // The serial is only filled in here, as recovery.h notes for From::Origin.
        recovered.serial = rebuilt.serial;
        recovered.caption = origin.caption;
        recovered.savedIn = origin.savedIn;
        recovered.origin = origin;
        return recovered;
    }

    // The text is an empty buffer with the origin's line breaks; the added passages go into it
    // separately.
    recovered.from = Recovered::From::Passages;
    recovered.text = std::make_unique<text::TextBuffer>(nullptr, origin.lineBreak);
    recovered.passages = text::addedPassages(journal.contents);
    return recovered;
}

// Only the name goes. The descriptor, and so the lock, stays with journal.file until it is
// released.
void removeJournal(const FoundJournal &journal)
{
    sys::removeFile(journal.path);
}

} // namespace ulmeno
