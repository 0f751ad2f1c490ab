// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a file for the editor, safely: only a regular file is read. What the
// name leads to is checked before it is opened and once more on the opened
// descriptor, so a pipe, a device, a socket or a folder behind a name or a
// symbolic link is refused at once and can neither hang the reading nor
// flood the memory. A file too large for the memory at hand
// (memorybudget.h) is refused before a byte is read, and no more than the
// size that was checked is ever read: a file that grows meanwhile is read as
// it was when opened, and the caller is told. A reading thread can be
// cancelled between any two pieces of the file.
#pragma once

#include "filestamp.h"
#include "memorybudget.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>

namespace ulmeno {

// Shared by a reading thread and the window that waits for it.
struct ReadProgress
{
    std::atomic<qint64> done{0};
    // The file's size, once it is known.
    std::atomic<qint64> total{0};
    std::atomic<bool> cancelled{false};
};

// Raised by a reading that was cancelled through its ReadProgress.
class ReadCancelled final : public std::exception
{
public:
    const char *what() const noexcept override { return "reading cancelled"; }
};

// How the file's size changed while it was read.
enum class SizeChange { None, Grew, Shrank };

// How a reading is followed, and what the file's bytes are for.
struct ReadOptions
{
    ReadProgress *progress = nullptr;
    // The memory what the caller makes of a file of that size takes; the
    // file is refused before a byte is read when the budget has less room,
    // beside its margin. The file's size alone when none is given.
    std::function<qint64(qint64 fileSize)> memoryToOpen = {};
    // Called on the reading thread after every piece read, with every byte
    // read so far: the start of a file can be shown while the rest is read.
    std::function<void(QByteArrayView readSoFar)> piece = {};
    // Where to tell what the file was when it was opened.
    FileStamp *stamp = nullptr;
    // Where to tell whether the file grew or shrank while it was read.
    SizeChange *change = nullptr;
};

// Every byte of a regular file. Failures raise a RuntimeError naming the
// file with a Polish reason; a lack of memory on the way is raised as one
// too, never as a crash.
QByteArray readRegularFile(const QString &fileName, const ReadOptions &options = {});

// The error for a file whose loading ran out of memory on the way.
class RuntimeError;
RuntimeError outOfMemoryFor(const QString &fileName);

// The sentence that tells the user a file changed while it was read, from
// sizeAtStart to `read` bytes read; empty for SizeChange::None.
QString changedWhileRead(const QString &fileName, SizeChange change, qint64 sizeAtStart, qint64 read);

namespace testing {
// Called on the reading thread after every piece read, with the bytes read
// so far and the file's size: a slow source for tests.
void setReadObserver(std::function<void(qint64 done, qint64 total)> observer);
} // namespace testing

} // namespace ulmeno
