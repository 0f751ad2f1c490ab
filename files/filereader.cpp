#include "filereader.h"

#include "errors.h"
#include "filenames.h"
#include "system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <new>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// Read in pieces this big, so that a cancel is heard soon and the progress
// moves.
constexpr qint64 Piece = qint64(1) << 20;
constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

std::mutex seamsMutex;
std::optional<qint64> memoryForTests;
std::function<void(qint64, qint64)> readObserver;

QString shown(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

[[noreturn]] void cannotOpen(const QString &fileName, ErrorCode code, const QString &reason)
{
    throw RuntimeError(code, u"Nie można otworzyć pliku %1%2."_s.arg(shown(fileName), reasonAfter(code, reason)));
}

[[noreturn]] void cannotOpen(const QString &fileName, const QByteArray &path, int systemError)
{
    if (systemError == ENOENT) {
        // A missing folder on the way is a missing path, not a missing file.
        struct stat folder;
        if (::stat(sys::folderOf(path).constData(), &folder) == 0)
            cannotOpen(fileName, ErrorCode::FileNotFound, u"nie ma takiego pliku"_s);
        cannotOpen(fileName, ErrorCode::PathNotFound,
                   u"nie ma folderu %1"_s.arg(shown(QFileInfo(fileName).absolutePath())));
    }
    cannotOpen(fileName, errorCodeFor(systemError), systemReason(systemError));
}

[[noreturn]] void notRegular(const QString &fileName, mode_t mode)
{
    cannotOpen(fileName, ErrorCode::PathFileAccessError, notRegularFileReason(mode));
}

[[noreturn]] void cannotRead(const QString &fileName, int systemError)
{
    const ErrorCode code = systemError == EIO ? ErrorCode::DeviceIoError : errorCodeFor(systemError);
    throw RuntimeError(code, u"Nie można odczytać pliku %1%2."_s.arg(shown(fileName),
                                                                    reasonAfter(code, systemReason(systemError))));
}

QString megabytes(qint64 bytes)
{
    return QLocale().toString(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

#ifdef Q_OS_LINUX
// A number from a "Name:   value kB" line of a /proc file, in bytes.
qint64 procValue(const char *file, QByteArrayView name)
{
    QFile proc(QString::fromLatin1(file));
    if (!proc.open(QIODevice::ReadOnly))
        return Unlimited;
    for (const QByteArray &line : proc.readAll().split('\n')) {
        if (line.startsWith(name) && line.size() > name.size() && line.at(name.size()) == ':') {
            bool ok = false;
            const qint64 kilobytes = line.mid(name.size() + 1).replace("kB", "").trimmed().toLongLong(&ok);
            return ok ? kilobytes * 1024 : Unlimited;
        }
    }
    return Unlimited;
}

QByteArray firstLineOf(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readLine().trimmed() : QByteArray();
}

// What the process's control group (version 2) still lets it take.
qint64 controlGroupRoom()
{
    QFile cgroup(u"/proc/self/cgroup"_s);
    if (!cgroup.open(QIODevice::ReadOnly))
        return Unlimited;
    for (const QByteArray &line : cgroup.readAll().split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        const QString folder = u"/sys/fs/cgroup"_s + QString::fromUtf8(line.mid(3));
        bool limited = false;
        bool counted = false;
        const qint64 limit = firstLineOf(folder + u"/memory.max"_s).toLongLong(&limited);
        const qint64 used = firstLineOf(folder + u"/memory.current"_s).toLongLong(&counted);
        if (limited && counted)
            return std::max<qint64>(0, limit - used);
    }
    return Unlimited;
}
#endif

// What a resource limit leaves above what is in use.
qint64 limitRoom(int resource, qint64 used)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Unlimited;
    return std::max<qint64>(0, qint64(limit.rlim_cur) - used);
}

} // namespace

RuntimeError outOfMemoryFor(const QString &fileName)
{
    return RuntimeError(ErrorCode::OutOfMemory, u"Za mało pamięci, by wczytać plik %1."_s.arg(shown(fileName)));
}

qint64 memoryToOpen(qint64 fileSize)
{
    // One byte each kept for saving, two for each character of the decoded
    // text and two more for the box's copy: at least five bytes for each byte
    // of a code page 1250 file, and a UTF-8 file has fewer characters than bytes.
    return fileSize > Unlimited / 5 ? Unlimited : fileSize * 5;
}

qint64 availableMemory()
{
    {
        const std::lock_guard lock(seamsMutex);
        if (memoryForTests)
            return *memoryForTests;
    }
    qint64 room = Unlimited;
#ifdef Q_OS_LINUX
    room = std::min(room, procValue("/proc/meminfo", "MemAvailable"));
    room = std::min(room, controlGroupRoom());
    room = std::min(room, limitRoom(RLIMIT_AS, procValue("/proc/self/status", "VmSize")));
    room = std::min(room, limitRoom(RLIMIT_DATA, procValue("/proc/self/status", "VmData")));
#else
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    if (pages > 0)
        room = qint64(pages) * ::sysconf(_SC_PAGESIZE);
    room = std::min(room, limitRoom(RLIMIT_AS, 0));
#endif
    return room;
}

QByteArray readRegularFile(const QString &fileName, ReadProgress *progress)
{
    const QByteArray path = storedPath(fileName);
    // Looked at before opening: opening a device may already do something.
    struct stat status;
    if (::stat(path.constData(), &status) != 0)
        cannotOpen(fileName, path, errno);
    if (!S_ISREG(status.st_mode))
        notRegular(fileName, status.st_mode);

    // Without blocking, and the descriptor checked again: the name may lead
    // elsewhere by now.
    sys::Descriptor file;
    if (const int error = sys::open(file, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
        cannotOpen(fileName, path, error);
    const int fd = file.get();
    if (const int error = sys::status(fd, status))
        cannotRead(fileName, error);
    if (!S_ISREG(status.st_mode))
        notRegular(fileName, status.st_mode);

    const qint64 size = status.st_size;
    // The box counts its characters in an int; a file of one byte more
    // would not fit even with memory to spare.
    if (size >= qint64(std::numeric_limits<int>::max())) {
        throw RuntimeError(ErrorCode::Overflow,
                           u"Plik %1 jest za duży dla edytora: edytor mieści najwyżej %2 znaków."_s.arg(
                               shown(fileName), QLocale().toString(std::numeric_limits<int>::max() - 1)));
    }
    const qint64 needed = memoryToOpen(size);
    const qint64 available = availableMemory();
    if (needed > available) {
        throw RuntimeError(ErrorCode::OutOfMemory,
                           u"Plik %1 jest za duży na dostępną pamięć: potrzeba około %2 MB, wolnych jest %3 MB."_s.arg(
                               shown(fileName), megabytes(needed), megabytes(available)));
    }
    if (progress)
        progress->total.store(size);
    std::function<void(qint64, qint64)> observer;
    {
        const std::lock_guard lock(seamsMutex);
        observer = readObserver;
    }

    try {
        QByteArray bytes(size, Qt::Uninitialized);
        qint64 done = 0;
        char beyond[64 * 1024];
        while (true) {
            // Past the size looked at, the file may have grown since.
            const bool within = done < bytes.size();
            char *into = within ? bytes.data() + done : beyond;
            const qint64 want = within ? std::min<qint64>(Piece, bytes.size() - done) : qint64(sizeof beyond);
            const qint64 got = sys::readSome(fd, into, want);
            if (got < 0)
                cannotRead(fileName, errno);
            if (got == 0)
                break;
            if (!within)
                bytes.append(beyond, got);
            done += got;
            if (progress)
                progress->done.store(done);
            if (observer)
                observer(done, size);
            if (progress && progress->cancelled.load())
                throw ReadCancelled();
        }
        bytes.resize(done);
        bytes.squeeze();
        return bytes;
    } catch (const std::bad_alloc &) {
        throw outOfMemoryFor(fileName);
    }
}

namespace testing {

void setAvailableMemory(std::optional<qint64> bytes)
{
    const std::lock_guard lock(seamsMutex);
    memoryForTests = bytes;
}

void setReadObserver(std::function<void(qint64, qint64)> observer)
{
    const std::lock_guard lock(seamsMutex);
    readObserver = std::move(observer);
}

} // namespace testing

} // namespace ulmeno
