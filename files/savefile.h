// SPDX-License-Identifier: GPL-3.0-or-later
// How a file is saved so that it is never lost and a failure is never taken
// for a save.
//
// On Unix the save is made with the system's own calls, so that the reason
// for every failed step is known:
// - A name that is no regular file (a folder, a pipe, a device, a socket,
//   also behind a symbolic link) is refused and left as it is; a link to a
//   regular file stays a link and its target gets the new text.
// - Usually the new text goes into a fresh file beside the old one, which
//   takes the old file's owner, group, permission bits and extended
//   attributes (ACLs included), is synced to the disk and only then renamed
//   over the old one; the folder is synced after. A failure before the rename
//   leaves the old file untouched and removes the fresh one.
// - Where that would not keep the file what it is (a second hard link, an
//   owner or attribute that cannot be given to a new file), or where the
//   folder takes no new file from this user but the file may be written, the
//   file is written in place, after a complete, synced copy of its old bytes
//   beside it, or, where the folder takes no copy either, in the user's own
//   folder (the application's data folder, "kopie", made 0700). A failure
//   puts the old bytes back; should even that fail, the copy is kept and the
//   message says where it is. A read-only file system is refused.
// Elsewhere QSaveFile does the work, with its flush checked before commit.
//
// saveFile() is the one way a file is written; its route on Unix is chosen at
// one point (chooseRoute in savefile.cpp): replace, or write in place with
// the copy beside the file or in the user's own folder.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace ulmeno {

// Where a file's bytes go when they are made piece by piece, so that a large
// file never has to be whole in memory.
class ByteSink
{
public:
    virtual void write(QByteArrayView bytes) = 0;
    // Forgets every byte written so far.
    virtual void restart() = 0;

protected:
    ~ByteSink() = default;
};

// A sink that keeps the bytes in memory.
class ByteArraySink final : public ByteSink
{
public:
    void write(QByteArrayView piece) override { bytes.append(piece); }
    void restart() override { bytes.clear(); }
    QByteArray bytes;
};

// The steps of a save that can fail on their own.
enum class SaveStep {
    CreateTemporary, // the fresh file beside the old one
    Write,           // each write of the new bytes
    Truncate,        // cutting the file to the length written
    Sync,            // the new bytes to the disk
    Close,           // closing the fresh file
    CopyOwner,       // the old file's owner and group
    CopyAttributes,  // its extended attributes and ACL
    CopyMode,        // its permission bits
    Rename,          // the fresh file over the old one
    SyncFolder,      // the folder, once the rename is made
    Backup,          // each step of copying the old bytes aside before a write in place
    BackupFolder,    // each folder made for that copy in the user's own folder, and its sync
    Restore,         // putting the old bytes back after a write in place failed
    Lock,            // each try to lock a file written in place against another save of it
};

enum class SaveRoute {
    Posix,     // the system's own calls (Unix only)
    QSaveFile, // Qt's QSaveFile, for systems without them
};

SaveRoute defaultSaveRoute();

// Creates or replaces the file with the bytes that produce writes into the
// sink, by the given route. A failure raises a RuntimeError naming the file
// and the reason in Polish. An exception from produce leaves any earlier file
// as it was, and passes on.
void saveFile(const QString &fileName, const std::function<void(ByteSink &)> &produce,
              SaveRoute route = defaultSaveRoute());

namespace testing {
// The hook is asked before each system call of the Posix route, with the step
// it belongs to, and a result other than 0 makes that call fail with that
// errno instead of running. An empty hook turns it off.
using SaveFaultHook = std::function<int(SaveStep)>;
void setSaveFaultHook(SaveFaultHook hook);
} // namespace testing

} // namespace ulmeno
