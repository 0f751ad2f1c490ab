// SPDX-License-Identifier: GPL-3.0-or-later
// Paths as the lists show and take them, and the reading of one directory.
// Internally every path uses "/" and only a root keeps its trailing
// separator; the lists hand out native separators.
#pragma once

#include "errors.h"

#include <QStringList>

#include <functional>
#include <optional>

class QFileSystemWatcher;

namespace ulmeno::browsing {

// "/home/ala/" and "/home//ala" become "/home/ala"; "/" and "C:/" stay roots.
QString normalPath(const QString &path);
// The path as the user reads it: "\" on Windows, "/" elsewhere.
QString nativePath(const QString &path);
bool isRootPath(const QString &path);
// "/" + "usr" is "/usr"; "/usr" + "bin" is "/usr/bin".
QString childPath(const QString &parent, const QString &name);
// From the root down to the path itself: "/", "/home", "/home/ala".
QStringList pathChain(const QString &path);
// Whether path is root itself or lies beneath it.
bool pathHolds(const QString &root, const QString &path);
// The last name of a path; a root is shown whole.
QString shownName(const QString &path);

enum class EntryKind { Directories, Files };

// What reading a directory gave: its visible names in the order a file
// manager shows them, or why it could not be read.
struct DirectoryReading
{
    QStringList names;
    std::optional<ErrorCode> error;
    // The system's reason in Polish ("brak uprawnień"), when it failed.
    QString reason = {};
};

// Lists subdirectories or files by their readable names (see filenames.h),
// leaving out hidden ones and the system's special files: pipes, devices,
// sockets and broken links are neither, also behind a link. A link to a
// directory is a directory, to a file a file. Nothing listed is opened. A
// folder the system fails to read to its end (a failing disk, a damaged file
// system) is a failure, never a shorter list.
DirectoryReading readDirectory(const QString &path, EntryKind kind);

// Whether the path names a directory (following links).
bool isDirectory(const QString &path);

// Makes the watcher follow the entries of the directory, by its stored bytes
// also where they are not the path's UTF-8 (a name in code page 1250). False
// when the system cannot watch it.
bool watchDirectory(QFileSystemWatcher &watcher, const QString &path);

// The process's current directory as the lists show it. When it has been
// removed, or its path is too long to ask for, the path it had, so that its
// nearest surviving ancestor can stand in; empty when even that is unknown.
QString processDirectory();

// Where a list starts: the process's current directory, or the nearest
// ancestor of it that can still be read, else the user's home; empty when
// none can be read.
QString readableStart(EntryKind kind, DirectoryReading &reading);

// Case-insensitive, digits compared as numbers ("plik2" before "plik10"),
// letters by the user's language; Polish when the locale names none.
void sortNames(QStringList &names);

// "Nie można otworzyć folderu „/x”: brak uprawnień."
QString unreadableMessage(const QString &path, const DirectoryReading &failed);

namespace testing {
// Asked before each entry is read from a folder, with the folder and how many
// entries it gave so far; a result other than 0 makes that read fail with
// that errno, as a failing disk does. An empty hook turns it off.
using ReadingFaultHook = std::function<int(const QString &folder, int entriesRead)>;
void setReadingFaultHook(ReadingFaultHook hook);
} // namespace testing

} // namespace ulmeno::browsing
