// SPDX-License-Identifier: GPL-3.0-or-later
#include "savefile.h"

#include "errors.h"
#include "filenames.h"
#include "system.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include <sys/stat.h>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// Why a save failed, before the file's name is put to it.
struct SaveFailure
{
    ErrorCode code;
    QString reason;
    // Appended to the sentence, e.g. where the old bytes were kept.
    QString note = {};
    // The new text did reach the file, but its being on the disk is not sure.
    bool written = false;
};

ErrorCode codeForWriting(int error)
{
    // Writing into a folder that does not exist, not reading a missing file.
    return error == ENOENT ? ErrorCode::PathNotFound : errorCodeFor(error);
}

[[noreturn]] void fail(int error)
{
    throw SaveFailure{codeForWriting(error), systemReason(error)};
}

QString folderGone(const QString &folder)
{
    return u"nie ma folderu %1"_s.arg(QDir::toNativeSeparators(folder));
}

QString describe(const QString &fileName, const SaveFailure &failure)
{
    const QString name = QDir::toNativeSeparators(fileName);
    const QString reason = reasonAfter(failure.code, failure.reason);
    if (failure.written)
        return u"Nowa treść jest już w pliku %1, ale system nie potwierdził, że dotarła na dysk%2."_s.arg(name, reason);
    return u"Nie zapisano pliku %1%2.%3"_s.arg(name, reason, failure.note);
}

// The QSaveFile route ---------------------------------------------------------

QString reasonFor(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::ResourceError: return systemReason(ENOSPC);
    case QFileDevice::WriteError: return u"błąd zapisu"_s;
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError: return systemReason(EACCES);
    case QFileDevice::RenameError: return u"nie udało się zastąpić dawnego pliku nowym"_s;
    default: return u"nieznany błąd"_s;
    }
}

ErrorCode codeFor(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::ResourceError: return ErrorCode::DiskFull;
    case QFileDevice::WriteError: return ErrorCode::DeviceIoError;
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError: return ErrorCode::PermissionDenied;
    default: return ErrorCode::PathFileAccessError;
    }
}

void saveWithQSaveFile(const QString &fileName, const std::function<void(ByteSink &)> &produce)
{
    const QFileInfo info(fileName);
    if (!info.absoluteDir().exists())
        throw SaveFailure{ErrorCode::PathNotFound, folderGone(info.absolutePath())};
    // QSaveFile follows a link itself; what it would replace must be a file.
    const QFileInfo target(info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath());
    if (target.exists() && !target.isFile()) {
        throw SaveFailure{ErrorCode::PathFileAccessError, notRegularFileReason(target.isDir() ? S_IFDIR : 0)};
    }

    class Sink final : public ByteSink
    {
    public:
        explicit Sink(const QString &fileName)
            : m_file(fileName)
        {
            if (!m_file.open(QIODevice::WriteOnly))
                fail();
        }
        void write(QByteArrayView bytes) override
        {
            m_length += bytes.size();
            if (m_file.write(bytes.data(), bytes.size()) != bytes.size())
                fail();
        }
        void restart() override
        {
            m_length = 0;
            if (!m_file.flush() || !m_file.seek(0) || !m_file.resize(0))
                fail();
        }
        void commit()
        {
            // commit() alone would rename a file whose buffered bytes never
            // reached it.
            if (!m_file.flush() || !m_file.commit())
                fail();
        }

    private:
        [[noreturn]] void fail()
        {
            QFileDevice::FileError error = m_file.error();
            m_file.cancelWriting();
            // Qt calls a disk that filled up half-way through a write a write
            // error; the room left tells it apart.
            if (error == QFileDevice::WriteError) {
                const QStorageInfo disk(QFileInfo(m_file.fileName()).absolutePath());
                if (disk.isValid() && disk.bytesAvailable() < m_length)
                    error = QFileDevice::ResourceError;
            }
            throw SaveFailure{codeFor(error), reasonFor(error)};
        }

        QSaveFile m_file;
        // Bytes given to the file so far.
        qint64 m_length = 0;
    };

    // Left uncommitted, QSaveFile removes its temporary file: the old one stays.
    Sink sink(fileName);
    produce(sink);
    sink.commit();
}

#ifdef Q_OS_UNIX

// The Posix route -----------------------------------------------------------

using sys::Descriptor;
using testing::SaveFaultHook;

SaveFaultHook &faultHook()
{
    static SaveFaultHook hook;
    return hook;
}

// What each system call of a step asks first: the errno the tests chose for
// it, or 0 to make the call.
sys::FaultCheck at(SaveStep step)
{
    if (!faultHook())
        return {};
    return [step] { return faultHook()(step); };
}

// Runs one call of a step that has no system call of its own to fail.
int injected(SaveStep step)
{
    const SaveFaultHook &hook = faultHook();
    return hook ? hook(step) : 0;
}

void check(int error)
{
    if (error)
        fail(error);
}

// What every file a save makes is named while it is made: hidden, and
// telling whose it is. The name marks nothing (a user may name a file so):
// what marks a file as a save's own is its record.
constexpr QByteArrayView FreshPrefix = ".ulmeno-";
constexpr QByteArrayView RecordPrefix = "zapis-";

// The records of the files saves are making, a small file each, in the
// user's state folder ($XDG_STATE_HOME/ulmeno/tymczasowe). A record is made
// and locked (flock) before its file is made, names the folder (device and
// inode) and the file, and goes once the file is renamed or removed: a save
// killed at any moment leaves no file, or a file that an unlocked record
// names. The clean-up removes only such files; a file no record names is
// never touched. Kept there rather than as an extended attribute of the file,
// because not every file system keeps attributes, and none can be given in
// the same step as the file is made. Where no record can be made (no state
// folder, a file system without locks), the save goes on unrecorded: should
// it then be killed, its file stays.
QByteArray recordsFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.startsWith(u'/'))
        state = QDir::homePath() + u"/.local/state"_s;
    return sys::joined(QFile::encodeName(state), "ulmeno/tymczasowe");
}

// Makes the folder and those above it, for the user alone.
bool makeOwnFolder(const QByteArray &folder)
{
    if (::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST)
        return true;
    const QByteArray parent = sys::folderOf(folder);
    return errno == ENOENT && parent != folder && makeOwnFolder(parent)
        && (::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST);
}

// The record's first line: the folder its file is made in.
QByteArray folderLine(const struct stat &folder)
{
    return "ulmeno " + QByteArray::number(quint64(folder.st_dev)) + ' ' + QByteArray::number(quint64(folder.st_ino));
}

class Record
{
public:
    // Makes a record, empty and locked; false where none can be made.
    bool make()
    {
        const QByteArray folder = recordsFolder();
        if (!makeOwnFolder(folder))
            return false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (sys::createUnique(m_fd, m_path, folder, RecordPrefix.toByteArray(), 0600) != 0)
                return false;
            // A clean-up may have taken it between the two, as a record
            // whose save is gone: then another one is made.
            struct stat made;
            const int locked = ::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
            if (!locked && ::fstat(m_fd.get(), &made) == 0 && made.st_nlink > 0)
                return true;
            drop();
            if (locked && locked != EWOULDBLOCK && locked != EINTR)
                return false;
        }
        return false;
    }
    // Names the file about to be made; a record that cannot say it goes.
    void name(const struct stat &folder, const QByteArray &fileName)
    {
        const QByteArray text = folderLine(folder) + '\n' + fileName + '\n';
        if (m_fd.isOpen() && (sys::seekToStart(m_fd.get()) || sys::truncate(m_fd.get(), 0)
                              || sys::writeAll(m_fd.get(), text.constData(), text.size())))
            drop();
    }
    void drop()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
        m_path.clear();
        m_fd.reset();
    }

private:
    QByteArray m_path;
    Descriptor m_fd;
};

// A file made for this save, removed again unless kept.
class MadeFile
{
public:
    MadeFile() = default;
    MadeFile(const MadeFile &) = delete;
    MadeFile &operator=(const MadeFile &) = delete;
    ~MadeFile() { remove(); }

    QByteArray path;
    Descriptor fd;
    Record record;

    void remove()
    {
        fd.reset();
        if (!path.isEmpty())
            ::unlink(path.constData());
        path.clear();
        record.drop();
    }
    // Renamed to where it stays: no clean-up may take it any more.
    void keep()
    {
        path.clear();
        record.drop();
    }
};

// Makes a fresh file named FreshPrefix and six letters in the folder, its
// record made first.
int createIn(MadeFile &file, const QByteArray &folder, mode_t mode, SaveStep step)
{
    struct stat where;
    const bool recorded = ::stat(folder.constData(), &where) == 0 && file.record.make();
    const int error = sys::createUnique(file.fd, file.path, folder, FreshPrefix.toByteArray(), mode, at(step),
                                        [&](const QByteArray &candidate) {
                                            if (recorded)
                                                file.record.name(where, sys::nameOf(candidate));
                                        });
    if (error)
        file.record.drop();
    return error;
}

// Whether a name is that of a file a save makes: FreshPrefix and six letters or digits.
bool isFreshName(QByteArrayView name)
{
    if (name.size() != FreshPrefix.size() + 6 || !name.startsWith(FreshPrefix))
        return false;
    return std::all_of(name.begin() + FreshPrefix.size(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Removes from the folder the files saves made there whose saver is gone (a
// crash, a kill, a power cut): those that a record no save holds locked
// names, when they are still regular files of this user. Their records go,
// and so do those of saves killed before they made their file.
void removeGoneSavesFiles(const QByteArray &folder)
{
    struct stat where;
    if (::stat(folder.constData(), &where) != 0)
        return;
    DIR *records = ::opendir(recordsFolder().constData());
    if (!records)
        return;
    const int recordsFd = ::dirfd(records);
    Descriptor folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (const dirent *entry = ::readdir(records)) {
        if (!folderFd.isOpen() || !QByteArrayView(entry->d_name).startsWith(RecordPrefix))
            continue;
        Descriptor record(::openat(recordsFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status;
        // A record still locked is a save that goes on.
        if (!record.isOpen() || ::fstat(record.get(), &status) != 0 || !S_ISREG(status.st_mode)
            || ::flock(record.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(record.get(), &status) != 0
            || status.st_nlink == 0)
            continue;
        char text[512];
        const qint64 length = sys::readSome(record.get(), text, sizeof text);
        const QList<QByteArray> lines = QByteArray(text, std::max<qint64>(0, length)).split('\n');
        const bool named = lines.size() == 3 && lines[2].isEmpty() && isFreshName(lines[1]);
        if (named && lines[0] != folderLine(where))
            continue; // another folder's: a save there clears it
        if (named) {
            struct stat file;
            if (::fstatat(folderFd.get(), lines[1].constData(), &file, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(file.st_mode) && file.st_uid == ::geteuid())
                ::unlinkat(folderFd.get(), lines[1].constData(), 0);
        }
        // Its file is gone now, or was never made.
        ::unlinkat(recordsFd, entry->d_name, 0);
    }
    ::closedir(records);
}

// A folder that refused a new file to this user, while its files may still be
// written; a read-only file system (EROFS) refuses them too.
bool refusedToUser(int error)
{
    return error == EACCES || error == EPERM;
}

// Makes the folder, and any missing one above it, for the user alone; the
// folder that took each new one is synced, so that a copy made inside
// outlasts a power cut.
void makeFolder(const QByteArray &folder)
{
    const auto make = [&] {
        if (const int error = injected(SaveStep::BackupFolder))
            return error;
        return ::mkdir(folder.constData(), 0700) == 0 ? 0 : errno;
    };
    const QByteArray parent = sys::folderOf(folder);
    int error = make();
    if (error == ENOENT && parent != folder) {
        makeFolder(parent);
        error = make();
    }
    if (error == EEXIST)
        return;
    check(error);
    check(sys::syncFolder(parent, at(SaveStep::BackupFolder)));
}

// Where the old bytes go when the file's own folder takes no new file from
// this user: a folder of the user's own, not one the system may clear as a
// cache. Empty where there is none.
QByteArray usersCopyFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return data.isEmpty() ? QByteArray() : sys::joined(QFile::encodeName(data), "kopie");
}

// The bytes of a save, gathered into writes of a useful size.
class DescriptorSink final : public ByteSink
{
public:
    explicit DescriptorSink(int fd)
        : m_fd(fd)
    {
        m_buffer.reserve(Capacity);
    }

    void write(QByteArrayView bytes) override
    {
        if (m_buffer.size() + bytes.size() > Capacity)
            flush();
        if (bytes.size() >= Capacity) {
            check(sys::writeAll(m_fd, bytes.data(), bytes.size(), at(SaveStep::Write), &m_reached));
            m_length += bytes.size();
        } else {
            m_buffer.append(bytes);
        }
    }

    void restart() override
    {
        m_buffer.clear();
        m_length = 0;
        m_restarted = true;
        check(sys::seekToStart(m_fd));
    }

    // Writes what is gathered; the file ends where the bytes end, also when
    // it was longer before.
    void finish(bool fileMayBeLonger)
    {
        flush();
        if (fileMayBeLonger || m_restarted) {
            m_cut = true;
            check(sys::truncate(m_fd, m_length, at(SaveStep::Truncate)));
        }
    }

    // Whether the file may differ from what it was: a byte reached it, or it
    // was cut.
    bool touched() const { return m_reached > 0 || m_cut; }

private:
    static constexpr qsizetype Capacity = qsizetype(1) << 16;

    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        check(sys::writeAll(m_fd, m_buffer.constData(), m_buffer.size(), at(SaveStep::Write), &m_reached));
        m_length += m_buffer.size();
        m_buffer.clear();
    }

    int m_fd;
    QByteArray m_buffer;
    qint64 m_length = 0;
    qint64 m_reached = 0;
    bool m_restarted = false;
    bool m_cut = false;
};

// Where the bytes go: the path with every symbolic link followed, and what is
// there now.
struct Target
{
    QByteArray path;
    bool exists = false;
    struct stat status = {};
};

// The file is still where it was found. A folder that says there is no such
// name for a new file beside it takes no new file at all, as /proc and /sys
// do: the file itself is what the system is then asked to write, and its
// answer is the reason shown.
bool stillThere(const Target &target)
{
    struct stat now;
    return ::lstat(target.path.constData(), &now) == 0 && now.st_dev == target.status.st_dev
           && now.st_ino == target.status.st_ino;
}

[[noreturn]] void notRegular(mode_t mode)
{
    throw SaveFailure{ErrorCode::PathFileAccessError, notRegularFileReason(mode)};
}

// A new file needs its folder.
void checkFolderOf(const QByteArray &path)
{
    const QByteArray folder = sys::folderOf(path);
    struct stat status;
    if (::stat(folder.constData(), &status) != 0) {
        const int error = errno;
        if (error == ENOENT)
            throw SaveFailure{ErrorCode::PathNotFound, folderGone(readablePath(folder))};
        fail(error);
    }
    if (!S_ISDIR(status.st_mode))
        fail(ENOTDIR);
}

// A relative name is relative to the folder the program works in; once that
// folder is deleted, nothing can be made in it.
void checkWorkingFolder()
{
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) || errno != ENOENT)
        return;
    QString reason = u"nie ma już bieżącego folderu"_s;
#ifdef Q_OS_LINUX
    // The kernel still knows its name, with " (deleted)" after it.
    const ssize_t length = ::readlink("/proc/self/cwd", buffer, sizeof buffer);
    if (length > 0) {
        QByteArray folder(buffer, length);
        const QByteArray deleted = " (deleted)";
        if (folder.endsWith(deleted))
            folder.chop(deleted.size());
        if (folder.startsWith('/'))
            reason = u"nie ma już folderu %1"_s.arg(QDir::toNativeSeparators(readablePath(folder)));
    }
#endif
    throw SaveFailure{ErrorCode::PathNotFound, reason};
}

Target resolve(QByteArray path)
{
    // As many links as the system itself follows.
    for (int links = 0; links <= 40; ++links) {
        Target target;
        if (::lstat(path.constData(), &target.status) != 0) {
            const int error = errno;
            if (error != ENOENT)
                fail(error);
            checkFolderOf(path);
            target.path = path;
            return target;
        }
        const mode_t mode = target.status.st_mode;
        if (!S_ISLNK(mode)) {
            if (!S_ISREG(mode))
                notRegular(mode);
            target.path = path;
            target.exists = true;
            return target;
        }
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            fail(errno);
        link.resize(length);
        path = link.startsWith('/') ? link : sys::joined(sys::folderOf(path), link);
    }
    fail(ELOOP);
}

// What the old file is, given to the fresh one; false when it cannot be, and
// the file has to be written in place to stay what it is.
bool copyMetadata(int from, int to, const struct stat &status)
{
    // The owner first: a change of owner clears the set-user-ID bits.
    if (injected(SaveStep::CopyOwner) || ::fchown(to, status.st_uid, status.st_gid) != 0)
        return false;
    if (injected(SaveStep::CopyAttributes) || sys::copyAttributes(from, to) != 0)
        return false;
    return !injected(SaveStep::CopyMode) && ::fchmod(to, status.st_mode & 07777) == 0;
}

// How a file that exists is given its new bytes.
enum class PosixRoute {
    // A fresh file beside it, with its owner, mode and attributes, renamed over it.
    Replace,
    // Written in place, after a copy of its old bytes beside it: a second
    // hard link, or an owner or attribute a fresh file cannot be given.
    InPlaceCopyBeside,
    // Written in place, the copy in the user's own folder: the file's folder
    // takes no new file from this user, though the file may be written.
    InPlaceCopyInUsersFolder,
};

// The one point where the route is decided. For Replace the fresh file is
// made, and given what the old file is, on the way; a new name is always
// Replace.
PosixRoute chooseRoute(const Target &target, const Descriptor &original, MadeFile &fresh)
{
    // A rename would part the file from its other names.
    if (target.exists && target.status.st_nlink > 1)
        return PosixRoute::InPlaceCopyBeside;
    // A new file gets what any new file gets (mode 0666 less the umask, the
    // folder's default ACL); a replacement the old file's, given below.
    if (const int error = createIn(fresh, sys::folderOf(target.path), target.exists ? 0600 : 0666,
                                   SaveStep::CreateTemporary)) {
        if (target.exists && (refusedToUser(error) || (error == ENOENT && stillThere(target))))
            return PosixRoute::InPlaceCopyInUsersFolder;
        fail(error);
    }
    if (target.exists && !copyMetadata(original.get(), fresh.fd.get(), target.status)) {
        fresh.remove();
        return PosixRoute::InPlaceCopyBeside;
    }
    return PosixRoute::Replace;
}

void replace(const Target &target, MadeFile &fresh, const std::function<void(ByteSink &)> &produce)
{
    DescriptorSink sink(fresh.fd.get());
    produce(sink);
    sink.finish(false);
    const mode_t mode = target.status.st_mode;
    // Written by someone other than root, a set-user-ID file loses the bit.
    if (target.exists && (mode & (S_ISUID | S_ISGID))) {
        if (const int error = injected(SaveStep::CopyMode))
            fail(error);
        if (::fchmod(fresh.fd.get(), mode & 07777) != 0)
            fail(errno);
    }
    check(sys::sync(fresh.fd.get(), at(SaveStep::Sync)));
    check(fresh.fd.close(at(SaveStep::Close)));
    if (const int error = injected(SaveStep::Rename))
        fail(error);
    if (::rename(fresh.path.constData(), target.path.constData()) != 0)
        fail(errno);
    fresh.keep();
    if (const int error = sys::syncFolder(sys::folderOf(target.path), at(SaveStep::SyncFolder)))
        throw SaveFailure{codeForWriting(error), systemReason(error), {}, true};
}

// The complete, synced copy of a file's old bytes that a write in place
// starts from: from then on a failure or a power cut leaves them on the disk.
// Made beside the file, or in the user's own folder.
void copyOldBytes(const Target &target, MadeFile &backup, PosixRoute route)
{
    Descriptor source;
    check(sys::open(source, target.path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const QByteArray name = sys::nameOf(target.path);
    const QByteArray prefix = name.size() + 13 <= NAME_MAX ? name + ".kopia-" : "ulmeno-kopia-"_ba;
    QByteArray folder = sys::folderOf(target.path);
    int error = route == PosixRoute::InPlaceCopyInUsersFolder ? EACCES : createIn(backup, folder, 0600, SaveStep::Backup);
    // Away from the file, the message says where the copy was to be.
    QString note;
    try {
        if (refusedToUser(error)) {
            const QByteArray own = usersCopyFolder();
            if (own.isEmpty())
                fail(error);
            folder = own;
            note = u" Nie udało się zapisać kopii dawnej treści w folderze %1."_s.arg(
                QDir::toNativeSeparators(readablePath(own)));
            makeFolder(own);
            removeGoneSavesFiles(own);
            error = createIn(backup, own, 0600, SaveStep::Backup);
        }
        check(error);
        check(sys::copyBytes(source.get(), backup.fd.get(), at(SaveStep::Backup)));
        check(sys::sync(backup.fd.get(), at(SaveStep::Backup)));
        check(backup.fd.close(at(SaveStep::Backup)));
        // Made under a fresh file's name, the copy is named a copy only once
        // whole and synced: a crash never leaves a part of one as a copy.
        check(sys::renameUnique(backup.path, folder, prefix, at(SaveStep::Backup)));
        // A copy by name: no clean-up takes it.
        backup.record.drop();
        check(sys::syncFolder(folder, at(SaveStep::Backup)));
    } catch (SaveFailure &failure) {
        failure.note = note;
        throw;
    }
}

// Writing in place, for a file a fresh one cannot stand in for; a failure
// puts the old bytes back from the copy.
void saveInPlace(const Target &target, int original, PosixRoute route, const std::function<void(ByteSink &)> &produce)
{
    MadeFile backup;
    copyOldBytes(target, backup, route);

    const auto restore = [&] {
        if (injected(SaveStep::Restore))
            return false;
        Descriptor copy;
        return sys::open(copy, backup.path, O_RDONLY | O_CLOEXEC) == 0 && sys::seekToStart(original) == 0
            && sys::copyBytes(copy.get(), original, at(SaveStep::Restore)) == 0
            && sys::truncate(original, target.status.st_size, at(SaveStep::Restore)) == 0
            && sys::sync(original, at(SaveStep::Restore)) == 0;
    };
    const auto keptNote = [&] {
        QByteArray path = backup.path;
        char working[PATH_MAX];
        if (!path.startsWith('/') && ::getcwd(working, sizeof working))
            path = sys::joined(working, path.startsWith("./") ? path.mid(2) : path);
        return u" Dawna treść pliku jest zachowana w pliku %1."_s.arg(QDir::toNativeSeparators(readablePath(path)));
    };

    // A file refused before any byte reached it (a file of /proc takes none)
    // is as it was: nothing to put back.
    DescriptorSink sink(original);
    try {
        check(sys::seekToStart(original));
        produce(sink);
        sink.finish(true);
        check(sys::sync(original, at(SaveStep::Sync)));
    } catch (SaveFailure &failure) {
        if (sink.touched() && !restore()) {
            failure.note = keptNote();
            backup.keep();
        }
        throw;
    } catch (...) {
        if (sink.touched() && !restore()) {
            const QString note = keptNote();
            backup.keep();
            throw SaveFailure{ErrorCode::DeviceIoError, u"zapis przerwano w trakcie"_s, note};
        }
        throw;
    }
    // The old bytes are no longer needed; the file is whole on the disk.
    backup.remove();
}

// Locks the file written in place (flock) against another save of it, ours
// or another Ulmeno's, for as long as it stays open: a second save waits for
// the first to end rather than mix its text into the other's. Should the
// other go on longer than a moment, the file is left to it. A file system
// without locks is written as before.
void lockForWriting(int fd)
{
    using namespace std::chrono_literals;
    const QDeadlineTimer deadline(2s);
    for (;;) {
        int error = injected(SaveStep::Lock);
        if (!error && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return;
        if (!error)
            error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK)
            return;
        if (deadline.hasExpired())
            throw SaveFailure{ErrorCode::PermissionDenied, u"plik zapisuje właśnie inny program"_s};
        std::this_thread::sleep_for(20ms);
    }
}

void saveWithPosix(const QString &fileName, const std::function<void(ByteSink &)> &produce)
{
    const QByteArray typed = storedPath(fileName);
    if (!typed.startsWith('/'))
        checkWorkingFolder();
    Target target = resolve(typed);
    removeGoneSavesFiles(sys::folderOf(target.path));

    Descriptor original;
    if (target.exists) {
        // Opened for writing as the check the system itself makes of the
        // right to change the file (a read-only file stays unchanged for
        // anyone but root); never waiting, should a pipe have come in its place.
        check(sys::open(original, target.path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        check(sys::status(original.get(), target.status));
        if (!S_ISREG(target.status.st_mode))
            notRegular(target.status.st_mode);
        const int flags = ::fcntl(original.get(), F_GETFL);
        if (flags < 0 || ::fcntl(original.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            fail(errno);
    }

    MadeFile fresh;
    const PosixRoute route = chooseRoute(target, original, fresh);
    switch (route) {
    case PosixRoute::Replace:
        original.reset();
        return replace(target, fresh, produce);
    case PosixRoute::InPlaceCopyBeside:
    case PosixRoute::InPlaceCopyInUsersFolder:
        lockForWriting(original.get());
        // What the save waited for may have changed it: its old bytes are
        // what it holds now.
        check(sys::status(original.get(), target.status));
        return saveInPlace(target, original.get(), route, produce);
    }
}

#endif // Q_OS_UNIX

} // namespace

SaveRoute defaultSaveRoute()
{
#ifdef Q_OS_UNIX
    return SaveRoute::Posix;
#else
    return SaveRoute::QSaveFile;
#endif
}

void saveFile(const QString &fileName, const std::function<void(ByteSink &)> &produce, SaveRoute route)
{
    try {
#ifdef Q_OS_UNIX
        if (route == SaveRoute::Posix)
            return saveWithPosix(fileName, produce);
#else
        Q_UNUSED(route);
#endif
        saveWithQSaveFile(fileName, produce);
    } catch (const SaveFailure &failure) {
        throw RuntimeError(failure.code, describe(fileName, failure));
    }
}

namespace testing {

void setSaveFaultHook(SaveFaultHook hook)
{
#ifdef Q_OS_UNIX
    faultHook() = std::move(hook);
#else
    Q_UNUSED(hook);
#endif
}

} // namespace testing

} // namespace ulmeno
