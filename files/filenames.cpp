// SPDX-License-Identifier: GPL-3.0-or-later
#include "filenames.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

#ifdef Q_OS_UNIX
// lstat, so a symbolic link counts as existing even when it leads nowhere.
bool exists(const QByteArray &path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0;
}

// The stored name in folder that is no UTF-8 and reads as name; empty when
// there is none.
QByteArray storedNameIn(const QByteArray &folder, const QString &name)
{
    // An empty folder means the current folder, for the first name of a relative path.
    DIR *entries = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!entries)
        return {};
    QByteArray found;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArrayView stored(entry->d_name);
        // Only names that are not UTF-8 are compared, since a UTF-8 name was already tried
        // directly. The first name that reads the same wins.
        if (!stored.isValidUtf8() && readableFileName(stored) == name) {
            found = stored.toByteArray();
            break;
        }
    }
    ::closedir(entries);
    return found;
}
#endif

} // namespace

QString readableFileName(QByteArrayView stored)
{
#ifdef Q_OS_UNIX
    // Checked without decoding: a folder list asks this of every name, and
    // nearly all are UTF-8, decoded once below.
    if (stored.isValidUtf8())
        return QString::fromUtf8(stored);
    // Stateless: each name is decoded on its own. Bytes that code page 1250 leaves undefined set
    // hasError(), and Qt's own decoding is used instead.
    QStringDecoder cp1250("windows-1250", QStringDecoder::Flag::Stateless);
    QString name = cp1250.decode(stored);
    if (!cp1250.hasError())
        return name;
#endif
    return QFile::decodeName(stored.toByteArray());
}

QString readablePath(QByteArrayView stored)
{
#ifdef Q_OS_UNIX
    if (stored.isValidUtf8())
        return QString::fromUtf8(stored);
    QString path;
    path.reserve(stored.size());
    qsizetype from = 0;
    while (true) {
        // '/' is one ASCII byte in both UTF-8 and code page 1250, so splitting on it is sound. For
        // example, "/a/b" splits into "", "a" and "b", each decoded alone.
        const qsizetype slash = stored.indexOf('/', from);
        path += readableFileName(stored.sliced(from, (slash < 0 ? stored.size() : slash) - from));
        if (slash < 0)
            break;
        path += u'/';
        from = slash + 1;
    }
    return path;
#else
    return QFile::decodeName(stored.toByteArray());
#endif
}

QByteArray storedPath(const QString &path)
{
    const QByteArray plain = QFile::encodeName(path);
#ifdef Q_OS_UNIX
    // Quick for the usual case: the whole path is there as typed.
    if (std::all_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() < 0x80; }) || exists(plain))
        return plain;
    const QStringList names = path.split(u'/');
    QByteArray stored;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        const QByteArray folder = stored;
        if (i > 0)
            stored += '/';
        QByteArray asTyped = QFile::encodeName(name);
        // Empty names come from a leading or doubled slash and are kept as they are, as are names
        // that exist as typed.
        if (name.isEmpty() || exists(stored + asTyped)) {
            stored += asTyped;
            continue;
        }
        // For "/dane/plik", the first name is empty, so for "dane" the folder is still empty and
        // "/" is searched. A relative first name searches the current folder.
        const QByteArray found = storedNameIn(i == 0 ? QByteArray() : (folder.isEmpty() ? "/"_ba : folder), name);
        // With no match the name stays UTF-8 as typed, so a new file or folder gets the typed
        // name.
        stored += found.isEmpty() ? asTyped : found;
    }
    return stored;
#else
    return plain;
#endif
}

} // namespace ulmeno
