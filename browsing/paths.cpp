#include "paths.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace ulmeno::browsing {

namespace {

constexpr Qt::CaseSensitivity fileNameCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

} // namespace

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
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return {{}, ErrorCode::PathNotFound};
    if (!info.isReadable() || !info.isExecutable())
        return {{}, ErrorCode::PermissionDenied};
    // No Hidden and no System in the filter: hidden names and special files
    // stay out, as they do in every file manager.
    const QDir::Filters filters = kind == EntryKind::Directories ? QDir::Dirs | QDir::NoDotAndDotDot : QDir::Files;
    DirectoryReading reading;
    // The iterator hands out names alone; QDir::entryList would build and
    // refresh a QFileInfo for every entry first.
    QDirIterator entries(path, filters);
    while (entries.hasNext()) {
        entries.next();
        reading.names.append(entries.fileName());
    }
    sortNames(reading.names);
    return reading;
}

QString readableStart(EntryKind kind, DirectoryReading &reading)
{
    const QStringList chain = pathChain(QDir::currentPath());
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
        reading = readDirectory(*it, kind);
        if (!reading.error)
            return *it;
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

QString unreadableMessage(const QString &path, ErrorCode error)
{
    return u"Nie można otworzyć folderu „%1”: %2."_s.arg(nativePath(path), errorDescription(error));
}

} // namespace ulmeno::browsing
