// SPDX-License-Identifier: GPL-3.0-or-later
// The system's own file calls, as the reader and the save use them (Unix).
// Each gives its failure as the errno it ended with (0 when it succeeded), so
// that a message can always say the system's reason; an interrupted call
// (EINTR) is made again and a short write goes on where it stopped.
//
// A call that takes a FaultCheck asks it first, each time it would call the
// system: a result other than 0 makes that call fail with that errno instead
// of running. The save's fault seam for tests goes through it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <functional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>

namespace ulmeno::sys {

using FaultCheck = std::function<int()>;

// An open file, closed when it goes.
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
    bool isOpen() const { return m_fd >= 0; }
    // Closes what it holds, unchecked: for paths that fail anyway.
    void reset(int fd = -1);
    // Closes it and says whether the system took every byte (a network file
    // system may tell only now).
    int close(const FaultCheck &fault = {});

private:
    int m_fd;
};

// open(2), made again when interrupted; the errno when it fails.
int open(Descriptor &into, const QByteArray &path, int flags, mode_t mode = 0);
int status(int fd, struct stat &into);
// Bytes read into buffer (0 at the end of the file), or -1 with errno set.
qint64 readSome(int fd, char *buffer, qint64 size);
// Adds to written the bytes that reached the file, also when it fails part way.
int writeAll(int fd, const char *data, qint64 size, const FaultCheck &fault = {}, qint64 *written = nullptr);
// Every byte from one descriptor's position on to the other's.
int copyBytes(int from, int to, const FaultCheck &writeFault = {});
int seekToStart(int fd);
int truncate(int fd, qint64 length, const FaultCheck &fault = {});
// The file's bytes to the disk. A file system that cannot sync (some network
// and virtual ones say EINVAL) has done what it can.
int sync(int fd, const FaultCheck &fault = {});
// Only the file's bytes and size to the disk (fdatasync), as a journal
// that is only ever appended to needs.
int syncData(int fd, const FaultCheck &fault = {});
// Locks the file (flock) for as long as it is open in this process, without
// waiting: EWOULDBLOCK when another open file holds the lock.
int lockExclusive(int fd);
// Makes the folder and the folders above it that are missing; the ones made
// get the mode.
int makeFolders(const QByteArray &path, mode_t mode);
int removeFile(const QByteArray &path);
// The names in a folder, without "." and "..".
int folderNames(const QByteArray &folder, QList<QByteArray> &names);
// Makes the folder's entries (a rename, a new file) last through a power cut.
int syncFolder(const QByteArray &folder, const FaultCheck &fault = {});
// A new file in folder named prefix and six random characters, that no one
// else can have opened (O_EXCL, never through a link); its path goes to path.
// beforeMaking hears each name tried, before the file is made.
int createUnique(Descriptor &into, QByteArray &path, const QByteArray &folder, const QByteArray &prefix, mode_t mode,
                 const FaultCheck &fault = {},
                 const std::function<void(const QByteArray &candidate)> &beforeMaking = {});
// Gives the file at path a new name in folder, prefix and six random
// characters, that no file has: an existing name is never replaced. The new
// path goes to path.
int renameUnique(QByteArray &path, const QByteArray &folder, const QByteArray &prefix, const FaultCheck &fault = {});
// Gives a file every extended attribute of another (an ACL is one,
// system.posix_acl_access) and no other; Linux only, elsewhere nothing.
int copyAttributes(int from, int to);

// Paths as bytes, "/" between names.
QByteArray folderOf(const QByteArray &path);
QByteArray nameOf(const QByteArray &path);
QByteArray joined(const QByteArray &folder, const QByteArray &name);

} // namespace ulmeno::sys

#endif // Q_OS_UNIX
