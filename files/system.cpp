// SPDX-License-Identifier: GPL-3.0-or-later
#include "system.h"

#ifdef Q_OS_UNIX

#include <QList>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <vector>

using namespace Qt::StringLiterals;

namespace ulmeno::sys {

namespace {

// The errno the tests chose for this call, or 0 to make it.
int injected(const FaultCheck &fault)
{
    // An empty check means no fault was chosen, so it yields 0 and the real call runs.
    return fault ? fault() : 0;
}

#ifdef Q_OS_LINUX
// The names of a file's extended attributes; empty where there are none or
// the file system keeps none.
int attributeNames(int fd, std::vector<QByteArray> &names)
{
    names.clear();
    // The size is asked first and the list fetched second; if attributes are added in between, the
    // second call fails with ERANGE and the pair is tried again, at most five times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        // ENOTSUP means the file system keeps no attributes, which counts as an empty list rather
        // than a failure.
        if (size < 0)
            return errno == ENOTSUP ? 0 : errno;
        QByteArray list(size, Qt::Uninitialized);
        const ssize_t got = ::flistxattr(fd, list.data(), size_t(list.size()));
        if (got < 0) {
            if (errno == ERANGE)
                continue; // grew in between
            return errno;
        }
        list.resize(got);
        // The list holds the names back to back, each ended by a NUL byte, so splitting on NUL
        // leaves one empty piece at the end, which is skipped.
        for (const QByteArray &name : list.split('\0')) {
            if (!name.isEmpty())
                names.push_back(name);
        }
        return 0;
    }
    return ERANGE;
}

// Fetches one attribute's value with the same size-then-fetch pattern and up to five retries on
// ERANGE; any other errno from either call is returned as it is.
int attribute(int fd, const QByteArray &name, QByteArray &value)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (size < 0)
            return errno;
        value.resize(size);
        const ssize_t got = ::fgetxattr(fd, name.constData(), value.data(), size_t(value.size()));
        if (got >= 0) {
            value.resize(got);
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
    return ERANGE;
}
#endif

} // namespace

void Descriptor::reset(int fd)
{
    // A value of -1 means nothing is held, so only a real descriptor is closed before the new one
    // is taken.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int Descriptor::close(const FaultCheck &fault)
{
    const int fd = m_fd;
    // The field is cleared before closing, so the descriptor is never closed a second time,
    // whether the close succeeds, fails or is faked.
    m_fd = -1;
    if (const int error = injected(fault)) {
        ::close(fd);
        return error;
    }
    // After EINTR the descriptor is gone on Linux: never close it twice.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int open(Descriptor &into, const QByteArray &path, int flags, mode_t mode)
{
    int fd;
    // Retried while a signal interrupts it; on any other failure `into` keeps whatever it held
    // before.
    do {
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    into.reset(fd);
    return 0;
}

int status(int fd, struct stat &into)
{
    return ::fstat(fd, &into) == 0 ? 0 : errno;
}

qint64 readSome(int fd, char *buffer, qint64 size)
{
    for (;;) {
        // Returns the byte count, 0 at the end of the file, or -1 with errno set; only EINTR is
        // retried.
        const ssize_t got = ::read(fd, buffer, size_t(size));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

int writeAll(int fd, const char *data, qint64 size, const FaultCheck &fault, qint64 *written)
{
    // Loops until all bytes are written, because one write may take only part of them: with 10
    // bytes, a write taking 4 leaves 6 for the next round.
    while (size > 0) {
        int error = injected(fault);
        if (!error) {
            const ssize_t took = ::write(fd, data, size_t(size));
            if (took > 0) {
                data += took;
                size -= took;
                // Adds to what the caller's counter already holds, so the caller chooses its
                // starting value.
                if (written)
                    *written += took;
                continue;
            }
            // Nothing written and no reason given: the device took no more.
            error = took == 0 ? EIO : errno;
        }
        if (error != EINTR)
            return error;
    }
    return 0;
}

int copyBytes(int from, int to, const FaultCheck &writeFault)
{
    // The copy uses a 1 MiB buffer and starts from the current offsets of both descriptors; a
    // fault check is made only for the writes.
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const qint64 got = readSome(from, buffer.data(), qint64(buffer.size()));
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        if (const int error = writeAll(to, buffer.data(), got, writeFault))
            return error;
    }
}

int seekToStart(int fd)
{
    // lseek returns the new offset, so a result of 0 is exactly the start of the file.
    return ::lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno;
}

int truncate(int fd, qint64 length, const FaultCheck &fault)
{
    for (;;) {
        int error = injected(fault);
        // An interrupted ftruncate, or a faked EINTR, goes round again; any other error ends the
        // loop.
        if (!error && ::ftruncate(fd, off_t(length)) == 0)
            return 0;
        if (!error)
            error = errno;
        if (error != EINTR)
            return error;
    }
}

int sync(int fd, const FaultCheck &fault)
{
    if (const int error = injected(fault))
        return error;
    // EINVAL and ENOTSUP mean this descriptor cannot be synced at all, so they count as done
    // rather than as a lost write.
    if (::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP)
        return 0;
    return errno;
}

int syncData(int fd, const FaultCheck &fault)
{
    if (const int error = injected(fault))
        return error;
    // fdatasync flushes the data and whatever is needed to read it back, but not metadata such as
    // times.
    if (::fdatasync(fd) == 0 || errno == EINVAL || errno == ENOTSUP)
        return 0;
    return errno;
}

int lockExclusive(int fd)
{
    for (;;) {
        // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; EAGAIN is reported
        // as EWOULDBLOCK so callers can test for one value.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EINTR)
            return errno == EAGAIN ? EWOULDBLOCK : errno;
    }
}

// Works like mkdir -p: for /a/b/c where only /a exists, making c fails with ENOENT, /a/b is made
// through recursion, and then c is made. An existing entry of any kind counts as success.
int makeFolders(const QByteArray &path, mode_t mode)
{
    if (path.isEmpty() || ::mkdir(path.constData(), mode) == 0)
        return 0;
    if (errno == EEXIST)
        return 0;
    if (errno != ENOENT)
        return errno;
    const QByteArray above = folderOf(path);
    // folderOf returns "/" for "/" and "." for ".", so reaching a root that cannot be made ends
    // the recursion with ENOENT.
    if (above == path)
        return ENOENT;
    if (const int error = makeFolders(above, mode))
        return error;
    return ::mkdir(path.constData(), mode) == 0 || errno == EEXIST ? 0 : errno;
}

int removeFile(const QByteArray &path)
{
    return ::unlink(path.constData()) == 0 ? 0 : errno;
}

int folderNames(const QByteArray &folder, QList<QByteArray> &names)
{
    names.clear();
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return errno;
    // readdir returns null both at the end and on a failure, so errno is cleared beforehand to
    // tell the two apart.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    const int error = errno;
    ::closedir(dir);
    return error;
}

int syncFolder(const QByteArray &folder, const FaultCheck &fault)
{
    // The fault check is asked here before the open, and asked again by sync on the same hook.
    if (const int error = injected(fault))
        return error;
    Descriptor fd;
    if (const int error = open(fd, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        return error;
    return sync(fd.get(), fault);
}

namespace {

// prefix and six random letters or digits.
QByteArray uniqueName(const QByteArray &prefix)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = prefix;
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return name;
}

// rename() that fails with EEXIST rather than replace a file.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS means the kernel or file system lacks the flag, so the route through a hard
    // link is taken instead.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // A second name, then the first one gone; a file system without hard
    // links (FAT) is left the plain rename, after a look that none is there.
    if (::link(from.constData(), to.constData()) == 0)
        return ::unlink(from.constData()) == 0 ? 0 : errno;
    if (errno == EEXIST)
        return EEXIST;
    struct stat there;
    // lstat sees a symbolic link itself, so even a link pointing nowhere counts as a taken name.
    if (::lstat(to.constData(), &there) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

} // namespace

int createUnique(Descriptor &into, QByteArray &path, const QByteArray &folder, const QByteArray &prefix, mode_t mode,
                 const FaultCheck &fault, const std::function<void(const QByteArray &candidate)> &beforeMaking)
{
    // Up to 100 random names are tried; O_EXCL with O_NOFOLLOW makes an existing name, including a
    // symbolic link, fail with EEXIST, and the next name is then tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = joined(folder, uniqueName(prefix));
        if (beforeMaking)
            beforeMaking(candidate);
        if (const int error = injected(fault))
            return error;
        const int error = open(into, candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (!error) {
            path = candidate;
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

int renameUnique(QByteArray &path, const QByteArray &folder, const QByteArray &prefix, const FaultCheck &fault)
{
    // Moves the file to a fresh name in the folder without ever replacing one; `path` changes only
    // on success.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = joined(folder, uniqueName(prefix));
        if (const int error = injected(fault))
            return error;
        const int error = renameNoReplace(path, candidate);
        if (!error) {
            path = candidate;
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

int copyAttributes(int from, int to)
{
#ifdef Q_OS_LINUX
    std::vector<QByteArray> names;
    std::vector<QByteArray> made;
    if (const int error = attributeNames(from, names))
        return error;
    if (const int error = attributeNames(to, made))
        return error;
    // One inherited from the folder's default ACL, say.
    for (const QByteArray &name : made) {
        if (std::find(names.begin(), names.end(), name) == names.end()
            && ::fremovexattr(to, name.constData()) != 0)
            return errno;
    }
    QByteArray value;
    for (const QByteArray &name : names) {
        if (const int error = attribute(from, name, value))
            return error;
        // A flag of 0 both creates an attribute and replaces an existing one.
        if (::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return errno;
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
    return 0;
}

QByteArray folderOf(const QByteArray &path)
{
    // Examples: "a/b" gives "a", "/b" gives "/", and "b" gives ".".
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return "."_ba;
    return slash == 0 ? "/"_ba : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    // Without a slash, lastIndexOf returns -1 and the +1 makes it 0, so the whole path is the
    // name.
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    // Joining "/" and "x" gives "/x", while "a" and "x" give "a/x".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace ulmeno::sys

#endif // Q_OS_UNIX
