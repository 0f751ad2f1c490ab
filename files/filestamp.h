// SPDX-License-Identifier: GPL-3.0-or-later
// What a file was when the editor read it, so that a save over it can tell
// whether someone else has changed it on the disk since: deleted it, put
// another file in its place, cut it short or written to it. A change that
// leaves the size and the modification time (to the nanosecond, where the
// file system keeps them) as they were is not seen.
#pragma once

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace ulmeno {

struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
};

FileStamp stampOf(const struct stat &status);

enum class DiskChange {
    None,      // as it was read, or no longer the file the text came from
    Deleted,   // no file under its name
    Replaced,  // another file under its name
    Truncated, // shorter than it was
    Modified,  // written to: longer, or the same size with a new time
};

// What happened to the file `openedName` that was read as `stamp`, asked
// before the text is saved as `savingTo`: None when that is another file.
DiskChange diskChange(const QString &openedName, const FileStamp &stamp, const QString &savingTo);

// The question a save asks before it goes over a file changed that way.
QString diskChangeQuestion(DiskChange change, const QString &fileName);

} // namespace ulmeno
