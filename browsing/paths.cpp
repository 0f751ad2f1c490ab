// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths.h"

#include "filenames.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocale>

#include <algorithm>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace ulmeno::browsing {

namespace {

constexpr Qt::CaseSensitivity fileNameCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

testing::ReadingFaultHook &readingFaultHook()
{
    static testing::ReadingFaultHook hook;
    return hook;
}

// The current directory as last seen while it could still be asked for;
// taken first when the application starts.
QString &lastKnownDirectory()
{
    static QString directory;
    return directory;
}

#ifdef Q_OS_UNIX
// The errno the tests chose for the next entry read, or 0 to read it.
int injectedReadingFault(const QString &folder, int entriesRead)
{
    const testing::ReadingFaultHook &hook = readingFaultHook();
    return hook ? hook(folder, entriesRead) : 0;
}

// Why a folder could not be read, from the errno of the call that failed.
DirectoryReading readingFailure(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return {{}, ErrorCode::PermissionDenied, systemReason(error)};
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return {{}, ErrorCode::PathNotFound, errorDescription(ErrorCode::PathNotFound)};
    default:
        return {{}, errorCodeFor(error), systemReason(error)};
    }
}

// What an entry is, from the folder's own record when it tells, else from the
// entry's status; a link is followed, and stat never opens it, so a pipe
// cannot block. Empty for special files and broken links.
std::optional<EntryKind> kindOf(int folder, const dirent &entry)
{
    switch (entry.d_type) {
    case DT_DIR:
        return EntryKind::Directories;
    case DT_REG:
        return EntryKind::Files;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return std::nullopt;
    }
    struct stat status;
    if (::fstatat(folder, entry.d_name, &status, 0) != 0)
        return std::nullopt;
    if (S_ISDIR(status.st_mode))
        return EntryKind::Directories;
    if (S_ISREG(status.st_mode))
        return EntryKind::Files;
    return std::nullopt;
}

// getcwd() with a buffer of its own choosing also finds paths longer than
// PATH_MAX, where a fixed buffer fails.
QByteArray workingDirectory()
{
    char *found = ::getcwd(nullptr, 0);
    if (!found)
        return {};
    QByteArray path(found);
    std::free(found);
    return path;
}

#ifdef Q_OS_LINUX
// The kernel still knows where a removed current directory was:
// /proc/self/cwd reads "/home/ala/stary (deleted)".
QByteArray removedWorkingDirectory()
{
    QByteArray link(PATH_MAX, Qt::Uninitialized);
    const ssize_t size = ::readlink("/proc/self/cwd", link.data(), size_t(link.size()));
    if (size <= 0 || size >= link.size() || link.at(0) != '/')
        return {};
    link.truncate(size);
    constexpr QByteArrayView removed(" (deleted)");
    if (link.endsWith(removed))
        link.chop(removed.size());
    return link;
}
#endif
#endif

void rememberStartDirectory()
{
    processDirectory();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(rememberStartDirectory)

QString normalPath(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

bool isRootPath(const QString &path)
{
    return QDir(path).isRoot();
}

QString childPath(const QString &parent, const QString &name)
{
    return parent.endsWith(u'/') ? parent + name : parent + u'/' + name;
}

QStringList pathChain(const QString &path)
{
    QStringList chain;
    QString current = normalPath(path);
    while (true) {
        chain.prepend(current);
        if (isRootPath(current) || current.isEmpty())
            break;
        const qsizetype slash = current.lastIndexOf(u'/');
        if (slash < 0)
            break;
        QString parent = current.left(slash);
        // The parent of "/usr" is "/", of "C:/Windows" is "C:/".
        if (parent.isEmpty() || parent.endsWith(u':'))
            parent += u'/';
        current = parent;
    }
    return chain;
}

bool pathHolds(const QString &root, const QString &path)
{
    if (path.compare(root, fileNameCase) == 0)
        return true;
    if (!path.startsWith(root, fileNameCase))
        return false;
    return root.endsWith(u'/') || path.at(root.size()) == u'/';
}

QString shownName(const QString &path)
{
    if (isRootPath(path))
        return nativePath(path);
    return path.mid(path.lastIndexOf(u'/') + 1);
}

DirectoryReading readDirectory(const QString &path, EntryKind kind)
{
#ifdef Q_OS_UNIX
    // The system's own calls on the stored bytes: a name that is no UTF-8 is
    // listed, and its folder can be read, where Qt would lose its bytes.
    const QByteArray stored = storedPath(path);
    if (stored.isEmpty())
        return readingFailure(ENOENT);
    const int folder = ::open(stored.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (folder < 0)
        return readingFailure(errno);
    // A folder that can be read but not entered would list names that then
    // cannot be opened.
    if (::faccessat(folder, ".", X_OK, 0) != 0) {
        const int error = errno;
        ::close(folder);
        return readingFailure(error);
    }
    DIR *entries = ::fdopendir(folder);
    if (!entries) {
        const int error = errno;
        ::close(folder);
        return readingFailure(error);
    }
    const int opened = ::dirfd(entries);
    DirectoryReading reading;
    int entriesRead = 0;
    for (;;) {
        // The end of the folder and a failure both give NULL; only a failure
        // sets errno (EIO from a failing stick, EBADMSG from a damaged block).
        int error = injectedReadingFault(path, entriesRead);
        errno = 0;
        const dirent *entry = error ? nullptr : ::readdir(entries);
        if (!entry) {
            if (!error)
                error = errno;
            ::closedir(entries);
            if (error)
                return readingFailure(error);
            break;
        }
        ++entriesRead;
        // Hidden names, and "." and "..", start with a dot.
        if (entry->d_name[0] == '.' || kindOf(opened, *entry) != kind)
            continue;
        reading.names.append(readableFileName(entry->d_name));
    }
    sortNames(reading.names);
    return reading;
#else
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return {{}, ErrorCode::PathNotFound, errorDescription(ErrorCode::PathNotFound)};
    if (!info.isReadable() || !info.isExecutable())
        return {{}, ErrorCode::PermissionDenied, errorDescription(ErrorCode::PermissionDenied)};
    // No Hidden and no System in the filter: hidden names and special files
    // stay out, as they do in every file manager.
    const QDir::Filters filters = kind == EntryKind::Directories ? QDir::Dirs | QDir::NoDotAndDotDot : QDir::Files;
    DirectoryReading reading;
    // The iterator hands out names alone; QDir::entryList would build and
    // refresh a QFileInfo for every entry first.
    QDirIterator entries(path, filters);
    while (entries.hasNext()) {
        entries.next();
        // A link to a special file passes Qt's filter as a link.
        const QFileInfo entry = entries.fileInfo();
        if (kind == EntryKind::Directories ? entry.isDir() : entry.isFile())
            reading.names.append(entries.fileName());
    }
    sortNames(reading.names);
    return reading;
#endif
}

bool isDirectory(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status;
    return !path.isEmpty() && ::stat(storedPath(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
#else
    return QFileInfo(path).isDir();
#endif
}

bool watchDirectory(QFileSystemWatcher &watcher, const QString &path)
{
#ifdef Q_OS_LINUX
    const QByteArray stored = storedPath(path);
    if (!stored.isEmpty() && stored != QFile::encodeName(path)) {
        // The watcher names what it watches in UTF-8. A descriptor's link
        // leads the kernel to the folder itself, which stays watched once
        // the descriptor is closed.
        const int folder = ::open(stored.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (folder < 0)
            return false;
        const bool watched = watcher.addPath(u"/proc/self/fd/%1"_s.arg(folder));
        ::close(folder);
        return watched;
    }
#endif
    return watcher.addPath(path);
}

QString processDirectory()
{
    QString &lastKnown = lastKnownDirectory();
#ifdef Q_OS_UNIX
    if (const QByteArray current = workingDirectory(); !current.isEmpty())
        return lastKnown = normalPath(readablePath(current));
#ifdef Q_OS_LINUX
    if (const QByteArray removed = removedWorkingDirectory(); !removed.isEmpty())
        return normalPath(readablePath(removed));
#endif
#else
    if (const QString current = QDir::currentPath(); !current.isEmpty() && QFileInfo(current).isDir())
        return lastKnown = normalPath(current);
#endif
    if (!lastKnown.isEmpty())
        return lastKnown;
    // The shell's record of where it started us.
    const QString shells = readablePath(qgetenv("PWD"));
    return QDir::isAbsolutePath(shells) ? normalPath(shells) : QString();
}

QString readableStart(EntryKind kind, DirectoryReading &reading)
{
    for (const QString &start : {processDirectory(), normalPath(QDir::homePath())}) {
        if (start.isEmpty())
            continue;
        const QStringList chain = pathChain(start);
        for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
            reading = readDirectory(*it, kind);
            if (!reading.error)
                return *it;
        }
    }
    return {};
}

void sortNames(QStringList &names)
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Polish, QLocale::Poland);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // One sort key per name keeps each comparison a plain byte compare.
    struct Keyed
    {
        QCollatorSortKey key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        keyed.push_back({collator.sortKey(names.at(i)), i});
    std::sort(keyed.begin(), keyed.end(), [&names](const Keyed &a, const Keyed &b) {
        const int order = a.key.compare(b.key);
        // Names equal but for case still get a fixed order.
        return order != 0 ? order < 0 : names.at(a.index) < names.at(b.index);
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const Keyed &entry : keyed)
        sorted.append(names.at(entry.index));
    names = std::move(sorted);
}

QString unreadableMessage(const QString &path, const DirectoryReading &failed)
{
    return u"Nie można otworzyć folderu „%1”: %2."_s.arg(nativePath(path), failed.reason);
}

namespace testing {

void setReadingFaultHook(ReadingFaultHook hook)
{
    readingFaultHook() = std::move(hook);
}

} // namespace testing

} // namespace ulmeno::browsing
