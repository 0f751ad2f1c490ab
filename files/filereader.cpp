// SPDX-License-Identifier: GPL-3.0-or-later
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
#endif

QByteArray firstLineOf(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readLine().trimmed() : QByteArray();
}

// A number from the first line of a control group's file; nothing where the
// file is missing or says "max".
std::optional<qint64> groupValue(const QString &file)
{
    bool ok = false;
    const qint64 value = firstLineOf(file).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// The room a control group leaves, the tightest of it and every group above it.
qint64 roomUpFrom(QString folder, const QString &top, const char *limitFile, const char *usageFile)
{
    qint64 room = Unlimited;
    for (;;) {
        const std::optional<qint64> limit = groupValue(folder + u'/' + QLatin1String(limitFile));
        const std::optional<qint64> used = groupValue(folder + u'/' + QLatin1String(usageFile));
        if (limit && used)
            room = std::min(room, std::max<qint64>(0, *limit - *used));
        if (folder.size() <= top.size())
            return room;
        folder.truncate(std::max(top.size(), folder.lastIndexOf(u'/')));
    }
}

// What a resource limit leaves above what is in use.
qint64 limitRoom(int resource, qint64 used)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Unlimited;
    return std::max<qint64>(0, qint64(limit.rlim_cur) - used);
}

} // namespace

namespace testing {

qint64 controlGroupRoom(const QByteArray &procCgroup, const QString &groups)
{
    qint64 room = Unlimited;
    for (const QByteArray &line : procCgroup.split('\n')) {
        // "0::/path" in version 2; "N:memory:/path" (or with other
        // controllers beside memory) in version 1.
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        const QByteArray path = line.mid(fields[0].size() + fields[1].size() + 2);
        const QList<QByteArray> controllers = fields[1].split(',');
        if (fields[0] == "0" && fields[1].isEmpty()) {
            room = std::min(room, roomUpFrom(groups + QString::fromUtf8(path), groups, "memory.max", "memory.current"));
        } else if (controllers.contains("memory")) {
            const QString top = groups + u"/memory"_s;
            room = std::min(room, roomUpFrom(top + QString::fromUtf8(path), top, "memory.limit_in_bytes",
                                             "memory.usage_in_bytes"));
        }
    }
    return room;
}

} // namespace testing

RuntimeError outOfMemoryFor(const QString &fileName)
{
    return RuntimeError(ErrorCode::OutOfMemory, u"Za mało pamięci, by wczytać plik %1."_s.arg(shown(fileName)));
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
    {
        QFile cgroup(u"/proc/self/cgroup"_s);
        if (cgroup.open(QIODevice::ReadOnly))
            room = std::min(room, testing::controlGroupRoom(cgroup.readAll(), u"/sys/fs/cgroup"_s));
    }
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

QByteArray readRegularFile(const QString &fileName, const ReadOptions &options)
{
    ReadProgress *progress = options.progress;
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
    const qint64 needed = options.memoryToOpen ? options.memoryToOpen(size) : size;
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
            if (options.piece)
                options.piece(QByteArrayView(bytes.constData(), std::min<qint64>(done, bytes.size())));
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
