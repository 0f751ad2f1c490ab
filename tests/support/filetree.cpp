// SPDX-License-Identifier: GPL-3.0-or-later
#include "filetree.h"

#include <QFile>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmeno::test {

QByteArray fileBytes(const QString &path)
{
    return fileBytesAt(QFile::encodeName(path));
}

QByteArray fileBytesAt(const QByteArray &storedPath)
{
    // O_NONBLOCK keeps open from waiting for a writer when a pipe stands where a file is expected.
    const int fd = ::open(storedPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    QByteArray bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(fd);
    // A read error, even after some bytes arrived, yields "<missing>" rather than the partial
    // bytes.
    return got < 0 ? "<missing>" : bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    const QByteArray stored = QFile::encodeName(path);
    const int fd = ::open(stored.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t got = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (got <= 0)
            break;
        written += got;
    }
    // chmod runs after close because open's mode applies only when the file is created, and is
    // reduced by the umask.
    return ::close(fd) == 0 && written == bytes.size() && ::chmod(stored.constData(), mode) == 0;
}

bool removeTree(const QString &path)
{
    const QByteArray stored = QFile::encodeName(path);
    // FTW_DEPTH visits a folder's contents before the folder itself, so FTW_DP entries are already
    // empty for rmdir. FTW_PHYS unlinks symbolic links without following them.
    const auto remove = [](const char *name, const struct stat *, int kind, FTW *) {
        return kind == FTW_DP ? ::rmdir(name) : ::unlink(name);
    };
    return ::nftw(stored.constData(), remove, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

} // namespace ulmeno::test
