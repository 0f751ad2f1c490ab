// SPDX-License-Identifier: GPL-3.0-or-later
#include "filestamp.h"

#include "filenames.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// Uses stat, which follows symbolic links, so a name that is a link yields the stamp of the file
// it points to; false when the name cannot be looked up.
bool statOf(const QString &fileName, struct stat &status)
{
    return ::stat(storedPath(fileName).constData(), &status) == 0;
}

// Only "." and ".." are removed, not links, so two names of one file can still differ here;
// diskChange then compares device and inode.
QString absolute(const QString &fileName)
{
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

} // namespace

FileStamp stampOf(const struct stat &status)
{
    return {status.st_dev, status.st_ino, qint64(status.st_size), qint64(status.st_mtim.tv_sec),
            qint64(status.st_mtim.tv_nsec)};
}

// Checks in a fixed order, and the first that holds wins. Example: a file stamped at 100 bytes
// that now has 80 bytes is Truncated, at 120 bytes is Modified, and at 100 bytes with another
// nanosecond is Modified.
DiskChange diskChange(const QString &openedName, const FileStamp &stamp, const QString &savingTo)
{
    struct stat now;
    // The same name, or another name of the same file (a link).
    const bool sameFile = absolute(savingTo) == absolute(openedName)
                          || (statOf(savingTo, now) && now.st_dev == stamp.device && now.st_ino == stamp.inode);
    if (!sameFile)
        return DiskChange::None;
    if (!statOf(openedName, now))
        return DiskChange::Deleted;
    const FileStamp found = stampOf(now);
    if (found.device != stamp.device || found.inode != stamp.inode)
        return DiskChange::Replaced;
    // Checked before the time, so a file both shortened and rewritten reports Truncated.
    if (found.size < stamp.size)
        return DiskChange::Truncated;
    if (found.size != stamp.size || found.modifiedSeconds != stamp.modifiedSeconds
        || found.modifiedNanoseconds != stamp.modifiedNanoseconds)
        return DiskChange::Modified;
    return DiskChange::None;
}

QString diskChangeQuestion(DiskChange change, const QString &fileName)
{
    const QString name = QDir::toNativeSeparators(fileName);
    switch (change) {
    case DiskChange::Deleted:
        return u"Plik %1 został usunięty z dysku, odkąd go otwarto; czy zapisać go mimo to?"_s.arg(name);
    case DiskChange::Replaced:
        return u"Plik %1 został zastąpiony na dysku innym plikiem, odkąd go otwarto; czy zapisać mimo to?"_s.arg(name);
    case DiskChange::Truncated:
        return u"Plik %1 został skrócony na dysku, odkąd go otwarto; czy zapisać mimo to?"_s.arg(name);
    case DiskChange::Modified:
        return u"Plik %1 zmienił się na dysku, odkąd go otwarto; czy zapisać mimo to?"_s.arg(name);
    case DiskChange::None: break;
    }
    // Reached for DiskChange::None, which gives the empty string and so asks nothing.
    return {};
}

} // namespace ulmeno
