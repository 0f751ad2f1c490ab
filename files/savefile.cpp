#include "savefile.h"

#include "errors.h"
#include "filenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include <sys/stat.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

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
    if (failure.written) {
        return u"Nowa treść jest już w pliku %1, ale system nie potwierdził, że dotarła na dysk (%2)."_s.arg(
            name, failure.reason);
    }
    return u"Nie zapisano pliku %1 (%2).%3"_s.arg(name, failure.reason, failure.note);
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

SaveFaultHook &faultHook()
{
    static SaveFaultHook hook;
    return hook;
}

// True when the tests made this step fail; errno is then set.
bool faulted(SaveStep step)
{
    const SaveFaultHook &hook = faultHook();
    if (!hook)
        return false;
    const int error = hook(step);
    if (error == 0)
        return false;
    errno = error;
    return true;
}

// A descriptor closed when it goes, for the paths that fail anyway.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes it and says whether the system took every byte (a network file
    // system may tell only now).
    bool close(SaveStep step)
    {
        const int fd = m_fd;
        m_fd = -1;
        if (faulted(step)) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        // After EINTR the descriptor is gone on Linux: never close it twice.
        return ::close(fd) == 0 || errno == EINTR;
    }

private:
    int m_fd;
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

    void remove()
    {
        fd.reset();
        if (!path.isEmpty())
            ::unlink(path.constData());
        path.clear();
    }
    void keep() { path.clear(); }
};

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return "."_ba;
    return slash == 0 ? "/"_ba : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// A path as the user reads it, name by name.
QString readablePath(const QByteArray &path)
{
    QStringList names;
    for (const QByteArray &name : path.split('/'))
        names << readableFileName(name);
    return names.join(u'/');
}

// Makes a new file beside the others in folder, named prefix and six random
// characters, that no one else can have opened; 0 when made, else the errno.
int tryCreateIn(MadeFile &file, const QByteArray &folder, const QByteArray &prefix, mode_t mode, SaveStep step)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = prefix;
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        const QByteArray path = joined(folder, name);
        if (faulted(step))
            return errno;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            file.path = path;
            file.fd.reset(fd);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// A folder that refused a new file to this user, while its files may still be
// written; a read-only file system (EROFS) refuses them too.
bool refusedToUser(int error)
{
    return error == EACCES || error == EPERM;
}

void writeAll(int fd, const char *data, size_t size, SaveStep step)
{
    while (size > 0) {
        const ssize_t written = faulted(step) ? -1 : ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (written == 0)
            fail(EIO);
        data += written;
        size -= size_t(written);
    }
}

void truncateTo(int fd, off_t length, SaveStep step)
{
    while (faulted(step) || ::ftruncate(fd, length) != 0) {
        if (errno != EINTR)
            fail(errno);
    }
}

void seekToStart(int fd)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        fail(errno);
}

// 0 when the file's bytes are on the disk, else the errno. A file system that
// cannot sync (some network and virtual ones say EINVAL) has done what it can.
int syncError(int fd, SaveStep step)
{
    if (faulted(step))
        return errno;
    if (::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP)
        return 0;
    return errno;
}

void sync(int fd, SaveStep step)
{
    if (const int error = syncError(fd, step))
        fail(error);
}

// Makes the folder's entries (a rename, a new file) last through a power cut.
int syncFolderError(const QByteArray &folder, SaveStep step)
{
    if (faulted(step))
        return errno;
    Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    return syncError(fd.get(), step);
}

// Makes the folder, and any missing one above it, for the user alone; the
// folder that took each new one is synced, so that a copy made inside
// outlasts a power cut.
void makeFolder(const QByteArray &folder)
{
    const auto make = [&] { return faulted(SaveStep::BackupFolder) ? -1 : ::mkdir(folder.constData(), 0700); };
    const QByteArray parent = folderOf(folder);
    int made = make();
    if (made != 0 && errno == ENOENT && parent != folder) {
        makeFolder(parent);
        made = make();
    }
    if (made != 0) {
        if (errno == EEXIST)
            return;
        fail(errno);
    }
    if (const int error = syncFolderError(parent, SaveStep::BackupFolder))
        fail(error);
}

// Where the old bytes go when the file's own folder takes no new file from
// this user: a folder of the user's own, not one the system may clear as a
// cache. Empty where there is none.
QByteArray usersCopyFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return data.isEmpty() ? QByteArray() : joined(QFile::encodeName(data), "kopie");
}

// Copies every byte from one descriptor's start to the other's; each write is
// a step of its own.
void copyBytes(int from, int to, SaveStep step)
{
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (got == 0)
            return;
        writeAll(to, buffer.data(), size_t(got), step);
    }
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
            writeAll(m_fd, bytes.data(), size_t(bytes.size()), SaveStep::Write);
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
        seekToStart(m_fd);
    }

    // Writes what is gathered; the file ends where the bytes end, also when
    // it was longer before.
    void finish(bool fileMayBeLonger)
    {
        flush();
        if (fileMayBeLonger || m_restarted)
            truncateTo(m_fd, off_t(m_length), SaveStep::Truncate);
    }

private:
    static constexpr qsizetype Capacity = qsizetype(1) << 16;

    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        writeAll(m_fd, m_buffer.constData(), size_t(m_buffer.size()), SaveStep::Write);
        m_length += m_buffer.size();
        m_buffer.clear();
    }

    int m_fd;
    QByteArray m_buffer;
    qsizetype m_length = 0;
    bool m_restarted = false;
};

// Where the bytes go: the path with every symbolic link followed, and what is
// there now.
struct Target
{
    QByteArray path;
    bool exists = false;
    struct stat status = {};
};

[[noreturn]] void notRegular(mode_t mode)
{
    throw SaveFailure{ErrorCode::PathFileAccessError, notRegularFileReason(mode)};
}

// A new file needs its folder.
void checkFolderOf(const QByteArray &path)
{
    const QByteArray folder = folderOf(path);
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
        path = link.startsWith('/') ? link : joined(folderOf(path), link);
    }
    fail(ELOOP);
}

#ifdef Q_OS_LINUX
// The names of a file's extended attributes; empty where there are none or
// the file system keeps none.
bool attributeNames(int fd, std::vector<QByteArray> &names)
{
    names.clear();
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        QByteArray list(size, Qt::Uninitialized);
        const ssize_t got = ::flistxattr(fd, list.data(), size_t(list.size()));
        if (got < 0) {
            if (errno == ERANGE)
                continue; // grew in between
            return false;
        }
        list.resize(got);
        for (const QByteArray &name : list.split('\0')) {
            if (!name.isEmpty())
                names.push_back(name);
        }
        return true;
    }
    return false;
}

bool attribute(int fd, const QByteArray &name, QByteArray &value)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size);
        const ssize_t got = ::fgetxattr(fd, name.constData(), value.data(), size_t(value.size()));
        if (got >= 0) {
            value.resize(got);
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}
#endif

// Gives the fresh file every extended attribute of the old one (its ACL is
// one, system.posix_acl_access) and no other.
bool copyAttributes(int from, int to)
{
    if (faulted(SaveStep::CopyAttributes))
        return false;
#ifdef Q_OS_LINUX
    std::vector<QByteArray> names;
    std::vector<QByteArray> made;
    if (!attributeNames(from, names) || !attributeNames(to, made))
        return false;
    // One inherited from the folder's default ACL, say.
    for (const QByteArray &name : made) {
        if (std::find(names.begin(), names.end(), name) == names.end()
            && ::fremovexattr(to, name.constData()) != 0)
            return false;
    }
    QByteArray value;
    for (const QByteArray &name : names) {
        if (!attribute(from, name, value)
            || ::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return false;
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
    return true;
}

// What the old file is, given to the fresh one; false when it cannot be, and
// the file has to be written in place to stay what it is.
bool copyMetadata(int from, int to, const struct stat &status)
{
    // The owner first: a change of owner clears the set-user-ID bits.
    if (faulted(SaveStep::CopyOwner) || ::fchown(to, status.st_uid, status.st_gid) != 0)
        return false;
    if (!copyAttributes(from, to))
        return false;
    return !faulted(SaveStep::CopyMode) && ::fchmod(to, status.st_mode & 07777) == 0;
}

// Writing in place, for a file a fresh one cannot stand in for. Its old bytes
// go to a copy first, synced with its folder, so that from then on a failure
// or a power cut leaves them on the disk; a failure puts them back. The copy
// is made beside the file, or in the user's own folder where the file's
// folder takes nothing from this user (besideRefused: it already said so).
void saveInPlace(const Target &target, int original, bool besideRefused,
                 const std::function<void(ByteSink &)> &produce)
{
    MadeFile backup;
    {
        Descriptor source(::open(target.path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (source.get() < 0)
            fail(errno);
        const QByteArray name = nameOf(target.path);
        const QByteArray prefix = name.size() + 13 <= NAME_MAX ? name + ".kopia-" : "ulmeno-kopia-"_ba;
        QByteArray folder = folderOf(target.path);
        int error = besideRefused ? EACCES : tryCreateIn(backup, folder, prefix, 0600, SaveStep::Backup);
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
                error = tryCreateIn(backup, own, prefix, 0600, SaveStep::Backup);
            }
            if (error != 0)
                fail(error);
            copyBytes(source.get(), backup.fd.get(), SaveStep::Backup);
            sync(backup.fd.get(), SaveStep::Backup);
            if (!backup.fd.close(SaveStep::Backup))
                fail(errno);
            if (const int synced = syncFolderError(folder, SaveStep::Backup))
                fail(synced);
        } catch (SaveFailure &failure) {
            failure.note = note;
            throw;
        }
    }

    const auto restore = [&] {
        if (faulted(SaveStep::Restore))
            return false;
        Descriptor copy(::open(backup.path.constData(), O_RDONLY | O_CLOEXEC));
        if (copy.get() < 0)
            return false;
        try {
            seekToStart(original);
            copyBytes(copy.get(), original, SaveStep::Restore);
            truncateTo(original, target.status.st_size, SaveStep::Restore);
            sync(original, SaveStep::Restore);
        } catch (const SaveFailure &) {
            return false;
        }
        return true;
    };
    const auto keptNote = [&] {
        QByteArray path = backup.path;
        char working[PATH_MAX];
        if (!path.startsWith('/') && ::getcwd(working, sizeof working))
            path = joined(working, path.startsWith("./") ? path.mid(2) : path);
        return u" Dawna treść pliku jest zachowana w pliku %1."_s.arg(QDir::toNativeSeparators(readablePath(path)));
    };

    try {
        seekToStart(original);
        DescriptorSink sink(original);
        produce(sink);
        sink.finish(true);
        sync(original, SaveStep::Sync);
    } catch (SaveFailure &failure) {
        if (!restore()) {
            failure.note = keptNote();
            backup.keep();
        }
        throw;
    } catch (...) {
        if (!restore()) {
            const QString note = keptNote();
            backup.keep();
            throw SaveFailure{ErrorCode::DeviceIoError, u"zapis przerwano w połowie"_s, note};
        }
        throw;
    }
    // The old bytes are no longer needed; the file is whole on the disk.
    backup.remove();
}

void saveWithPosix(const QString &fileName, const std::function<void(ByteSink &)> &produce)
{
    const QByteArray typed = storedPath(fileName);
    if (!typed.startsWith('/'))
        checkWorkingFolder();
    const Target target = resolve(typed);

    Descriptor original;
    struct stat status = target.status;
    if (target.exists) {
        // Opened for writing as the check the system itself makes of the
        // right to change the file (a read-only file stays unchanged for
        // anyone but root); never waiting, should a pipe have come in its place.
        original.reset(::open(target.path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (original.get() < 0)
            fail(errno);
        if (::fstat(original.get(), &status) != 0)
            fail(errno);
        if (!S_ISREG(status.st_mode))
            notRegular(status.st_mode);
        const int flags = ::fcntl(original.get(), F_GETFL);
        if (flags < 0 || ::fcntl(original.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            fail(errno);
        // A rename would part the file from its other names.
        if (status.st_nlink > 1)
            return saveInPlace(Target{target.path, true, status}, original.get(), false, produce);
    }

    const QByteArray folder = folderOf(target.path);
    MadeFile fresh;
    // A new file gets what any new file gets (mode 0666 less the umask, the
    // folder's default ACL); a replacement the old file's, given below.
    if (const int error = tryCreateIn(fresh, folder, ".ulmeno-"_ba, target.exists ? 0600 : 0666,
                                      SaveStep::CreateTemporary)) {
        // A folder that takes nothing from this user, holding a file they may write.
        if (target.exists && refusedToUser(error))
            return saveInPlace(Target{target.path, true, status}, original.get(), true, produce);
        fail(error);
    }
    if (target.exists && !copyMetadata(original.get(), fresh.fd.get(), status)) {
        fresh.remove();
        return saveInPlace(Target{target.path, true, status}, original.get(), false, produce);
    }
    original.reset();

    DescriptorSink sink(fresh.fd.get());
    produce(sink);
    sink.finish(false);
    // Written by someone other than root, a set-user-ID file loses the bit.
    if (target.exists && (status.st_mode & (S_ISUID | S_ISGID))
        && (faulted(SaveStep::CopyMode) || ::fchmod(fresh.fd.get(), status.st_mode & 07777) != 0))
        fail(errno);
    sync(fresh.fd.get(), SaveStep::Sync);
    if (!fresh.fd.close(SaveStep::Close))
        fail(errno);
    if (faulted(SaveStep::Rename) || ::rename(fresh.path.constData(), target.path.constData()) != 0)
        fail(errno);
    fresh.keep();
    if (const int error = syncFolderError(folder, SaveStep::SyncFolder))
        throw SaveFailure{codeForWriting(error), systemReason(error), {}, true};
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

void setSaveFaultHook(SaveFaultHook hook)
{
#ifdef Q_OS_UNIX
    faultHook() = std::move(hook);
#else
    Q_UNUSED(hook);
#endif
}

} // namespace ulmeno
