// SPDX-License-Identifier: GPL-3.0-or-later
#include "filereader.h"

#include "errors.h"
#include "filenames.h"
#include "memorybudget.h"
#include "system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// Read in pieces this big, so that a cancel is heard soon and the progress
// moves.
constexpr qint64 Piece = qint64(1) << 20;

// Guards readObserver, which testing::setReadObserver() may set from another thread than the one
// reading.
std::mutex seamsMutex;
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
    // ENOENT may mean a missing file or a missing folder on the way. If the file's folder can be
    // stat()ed, it is FileNotFound (53); otherwise it is PathNotFound (76), naming the absolute
    // folder.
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
    // Any other read error takes the code errorCodeFor() gives, with its reason appended unless it
    // repeats the headline.
    const ErrorCode code = systemError == EIO ? ErrorCode::DeviceIoError : errorCodeFor(systemError);
    throw RuntimeError(code, u"Nie można odczytać pliku %1%2."_s.arg(shown(fileName),
                                                                    reasonAfter(code, systemReason(systemError))));
}

QString megabytes(qint64 bytes)
{
    // Bytes in MiB with one decimal, in the locale's notation. For example, 1572864 bytes gives
    // "1,5" in a Polish locale.
    return QLocale().toString(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace


// Returned rather than thrown, so the caller throws it; the catch below does.
RuntimeError outOfMemoryFor(const QString &fileName)
{
    return RuntimeError(ErrorCode::OutOfMemory, u"Za mało pamięci, by wczytać plik %1."_s.arg(shown(fileName)));
}

QByteArray readRegularFile(const QString &fileName, const ReadOptions &options)
{
    ReadProgress *progress = options.progress;
    const QByteArray path = storedPath(fileName);
    // Looked at before opening: opening a device may already do something.
    struct stat status;
    // stat() follows symbolic links, so a link to a regular file is accepted.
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
    if (options.stamp)
        *options.stamp = stampOf(status);
    // The estimate of memory needed to open the file, or the file's size without one, plus
    // MemoryMargin. For example, a 100 MB file with no estimate needs 100 MB plus the margin, and
    // is refused when availableMemory() is smaller.
    const qint64 needed = (options.memoryToOpen ? options.memoryToOpen(size) : size) + MemoryMargin;
    const qint64 available = availableMemory();
    if (needed > available) {
        throw RuntimeError(ErrorCode::OutOfMemory,
                           u"Plik %1 jest za duży na dostępną pamięć: potrzeba około %2 MB, wolnych jest %3 MB."_s.arg(
                               shown(fileName), megabytes(needed), megabytes(available)));
    }
    if (progress)
        progress->total.store(size);
    // Copied once under the lock, so the loop calls it without locking, and a change made
    // meanwhile does not affect this read.
    std::function<void(qint64, qint64)> observer;
    {
        const std::lock_guard lock(seamsMutex);
        observer = readObserver;
    }

    try {
        // Only the size the memory was checked for is read: a file that grows
        // meanwhile (a log being written) is read as it was when opened.
        QByteArray bytes(size, Qt::Uninitialized);
        qint64 done = 0;
        while (done < size) {
            // At most Piece (1 MiB) per read. A 2.5 MiB file takes reads of 1, 1 and 0.5 MiB, each
            // followed by the progress update, the callbacks and the cancel check.
            const qint64 got = sys::readSome(fd, bytes.data() + done, std::min<qint64>(Piece, size - done));
            if (got < 0)
                cannotRead(fileName, errno);
            // End of file before `size` bytes: the file shrank, so the loop stops with done <
            // size.
            if (got == 0)
                break;
            done += got;
            if (progress)
                progress->done.store(done);
            if (options.piece)
                options.piece(QByteArrayView(bytes.constData(), done));
            if (observer)
                observer(done, size);
            // Checked after each piece, so at most one more piece is read after a cancel is asked
            // for.
            if (progress && progress->cancelled.load())
                throw ReadCancelled();
        }
        // Shrank when fewer bytes came than the size. Otherwise a one-byte read past the end tells
        // whether the file grew; an error on that read counts as None.
        if (options.change) {
            char beyond;
            *options.change = done < size                           ? SizeChange::Shrank
                              : sys::readSome(fd, &beyond, 1) > 0 ? SizeChange::Grew
                                                                  : SizeChange::None;
        }
        // Cuts the unread tail when the file shrank.
        bytes.resize(done);
        return bytes;
    } catch (const std::bad_alloc &) {
        throw outOfMemoryFor(fileName);
    }
}

// Gives an empty string for SizeChange::None.
QString changedWhileRead(const QString &fileName, SizeChange change, qint64 sizeAtStart, qint64 read)
{
    switch (change) {
    case SizeChange::Grew:
        return u"Plik %1 zmieniał się podczas wczytywania: wczytano tylko tyle, ile miał na początku (%2 MB)."_s.arg(
            shown(fileName), megabytes(sizeAtStart));
    case SizeChange::Shrank:
        return u"Plik %1 zmieniał się podczas wczytywania: skrócił się z %2 MB do %3 MB."_s.arg(
            shown(fileName), megabytes(sizeAtStart), megabytes(read));
    case SizeChange::None: break;
    }
    return {};
}

namespace testing {

void setReadObserver(std::function<void(qint64, qint64)> observer)
{
    const std::lock_guard lock(seamsMutex);
    // Replacing the observer affects only reads that start later, since each read takes its copy
    // once.
    readObserver = std::move(observer);
}

} // namespace testing

} // namespace ulmeno
