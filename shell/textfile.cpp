/*
 * Reads a whole file into memory and writes files through saveFile(). Each failure becomes a
 * RuntimeError whose Polish sentence names the file in native form and gives the system's reason.
 * On Unix the read uses open, fstat and read, so errno gives both the code and the reason;
 * elsewhere QFile reads the file and the reason is inferred from what QFileInfo reports.
 */
#include "textfile.h"

#include "errors.h"
#include "filenames.h"
#include "savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

QString detail(const QString &sentence, const QString &fileName, const QString &reason)
{
    // The two-argument arg() fills %1 and %2 in one pass, so a % inside a file name is not taken
    // for a placeholder.
    return sentence.arg(QDir::toNativeSeparators(fileName), reason);
}

[[noreturn]] void cannotOpen(const QString &fileName, ErrorCode code, const QString &reason)
{
    throw RuntimeError(code, detail(u"Nie można otworzyć pliku %1 (%2)."_s, fileName, reason));
}

[[noreturn]] void cannotRead(const QString &fileName, ErrorCode code, const QString &reason)
{
    throw RuntimeError(code, detail(u"Nie można odczytać pliku %1 (%2)."_s, fileName, reason));
}

// A missing file in a folder that is there, or a missing folder.
[[noreturn]] void missing(const QString &fileName)
{
    // Judged by the file's folder: for a/b/c.txt, an existing a/b gives FileNotFound, and a
    // missing one gives PathNotFound naming its absolute path.
    const QFileInfo file(fileName);
    if (file.dir().exists())
        cannotOpen(fileName, ErrorCode::FileNotFound, u"nie ma takiego pliku"_s);
    cannotOpen(fileName, ErrorCode::PathNotFound,
               u"nie ma folderu %1"_s.arg(QDir::toNativeSeparators(file.absolutePath())));
}

} // namespace

QByteArray readFileBytes(const QString &fileName)
{
#ifdef Q_OS_UNIX
    // The system's own calls, so that the reason for a failure is known.
    const int fd = ::open(storedPath(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            missing(fileName);
        cannotOpen(fileName, errorCodeFor(error), systemReason(error));
    }
    struct Closer
    {
        int fd;
        // Closes the descriptor on every way out, thrown errors included.
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        cannotOpen(fileName, errorCodeFor(error), systemReason(error));
    }
    // Only a folder is refused; pipes and devices are read like files, starting from an empty
    // array.
    if (S_ISDIR(status.st_mode))
        cannotOpen(fileName, ErrorCode::PathFileAccessError, notRegularFileReason(status.st_mode));
    // A regular file is read straight into its full size; anything beyond
    // (a file that grew, a pipe) comes through a small buffer.
    QByteArray bytes(S_ISREG(status.st_mode) ? qsizetype(status.st_size) : 0, Qt::Uninitialized);
    qsizetype filled = 0;
    char spill[1 << 16];
    for (;;) {
        // While the array has room, bytes go straight into it; past its end they go into spill and
        // are appended. Example: fstat says 10 bytes and the file has grown to 12, so the first
        // read fills 10 and the last 2 come through spill.
        const bool room = filled < bytes.size();
        const ssize_t got = ::read(fd, room ? bytes.data() + filled : spill,
                                   room ? size_t(bytes.size() - filled) : sizeof spill);
        if (got < 0) {
            const int error = errno;
            // A read interrupted by a signal is retried.
            if (error == EINTR)
                continue;
            cannotRead(fileName, error == EISDIR ? ErrorCode::PathFileAccessError : ErrorCode::DeviceIoError,
                       systemReason(error));
        }
        if (got == 0)
            break;
        if (!room) {
            bytes.resize(filled);
            bytes.append(spill, got);
        }
        filled += got;
    }
    // Trims when the file shrank after fstat: 10 bytes stated and 6 read leave 6.
    bytes.resize(filled);
    return bytes;
#else
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        const QFileInfo info(fileName);
        if (!info.exists())
            missing(fileName);
        if (info.isDir())
            cannotOpen(fileName, ErrorCode::PathFileAccessError, notRegularFileReason(S_IFDIR));
        cannotOpen(fileName, ErrorCode::PermissionDenied, systemReason(EACCES));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        cannotRead(fileName, ErrorCode::DeviceIoError, systemReason(EIO));
    return bytes;
#endif
}

void writeFileBytes(const QString &fileName, const QByteArray &bytes)
{
    saveFile(fileName, [&bytes](ByteSink &file) { file.write(bytes); });
}

void writeFileBytes(const QString &fileName, const std::function<void(ByteSink &)> &produce)
{
    saveFile(fileName, produce);
}

} // namespace ulmeno
