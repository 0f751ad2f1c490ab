// SPDX-License-Identifier: GPL-3.0-or-later
#include "memorybudget.h"

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <mutex>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

std::mutex seamMutex;
std::optional<qint64> memoryForTests;

QByteArray contentOf(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// The number after `name` in a file of "name value" or "Name:  value kB"
// lines, times `unit`; nullopt where there is none.
std::optional<qint64> valueIn(const QByteArray &content, QByteArrayView name, char separator, qint64 unit)
{
    for (const QByteArray &line : content.split('\n')) {
        if (line.size() > name.size() && line.startsWith(name) && line.at(name.size()) == separator) {
            bool ok = false;
            const qint64 value = line.mid(name.size() + 1).replace("kB", "").trimmed().toLongLong(&ok);
            if (ok)
                return value * unit;
        }
    }
    return std::nullopt;
}

qint64 procValue(const char *file, QByteArrayView name)
{
    return valueIn(contentOf(QString::fromLatin1(file)), name, ':', 1024).value_or(Unlimited);
}

// A number from the first line of a control group's file; nothing where the
// file is missing or says "max".
std::optional<qint64> groupValue(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 value = in.readLine().trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// The names of one version's files.
struct GroupFiles
{
    const char *limit;
    const char *usage;
    const char *inactiveFile;
    // What of the file cache cannot go at once: pages waiting to be
    // written, and those mapped into a process (a program's own code).
    std::initializer_list<const char *> held;
};
const GroupFiles Version1{"memory.limit_in_bytes",
                          "memory.usage_in_bytes",
                          "total_inactive_file",
                          {"total_dirty", "total_writeback", "total_mapped_file"}};
const GroupFiles Version2{"memory.max", "memory.current", "inactive_file", {"file_dirty", "file_writeback", "file_mapped"}};

// The file cache a group can drop at once: inactive pages that are neither
// waiting to be written nor mapped, such as what reading a file leaves.
qint64 droppableCache(const QString &folder, const GroupFiles &files)
{
    const QByteArray stat = contentOf(folder + u"/memory.stat"_s);
    const auto value = [&stat](const char *name) { return valueIn(stat, name, ' ', 1).value_or(0); };
    qint64 droppable = value(files.inactiveFile);
    for (const char *held : files.held)
        droppable -= value(held);
    return std::max<qint64>(0, droppable);
}

// The room a control group leaves, the tightest of it and every group above
// it up to the mount's top.
qint64 roomUpFrom(QString folder, const QString &top, const GroupFiles &files)
{
    qint64 room = Unlimited;
    for (;;) {
        const std::optional<qint64> limit = groupValue(folder + u'/' + QLatin1String(files.limit));
        const std::optional<qint64> used = groupValue(folder + u'/' + QLatin1String(files.usage));
        if (limit && used)
            room = std::min(room, std::max<qint64>(0, *limit - *used + droppableCache(folder, files)));
        if (folder.size() <= top.size())
            return room;
        folder.truncate(std::max(top.size(), folder.lastIndexOf(u'/')));
    }
}

// The folder of the group at `path` under a mount whose top is the group `root`.
QString groupFolder(const QString &mount, const QByteArray &root, const QByteArray &path)
{
    QByteArray below = path;
    if (root != "/" && (path == root || path.startsWith(root + '/')))
        below = path.mid(root.size());
    if (below == "/")
        below.clear();
    return mount + QString::fromUtf8(below);
}

qint64 roomIn(const QByteArray &procCgroup, const testing::ControlGroupMounts &mounts)
{
    qint64 room = Unlimited;
    for (const QByteArray &line : procCgroup.split('\n')) {
        // "0::/path" in version 2; "N:memory:/path" (or with other
        // controllers beside memory) in version 1.
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        const QByteArray path = line.mid(fields[0].size() + fields[1].size() + 2);
        if (fields[0] == "0" && fields[1].isEmpty()) {
            if (!mounts.version2.isEmpty())
                room = std::min(room, roomUpFrom(groupFolder(mounts.version2, mounts.version2Root, path),
                                                 mounts.version2, Version2));
        } else if (fields[1].split(',').contains("memory") && !mounts.version1.isEmpty()) {
            room = std::min(room, roomUpFrom(groupFolder(mounts.version1, mounts.version1Root, path),
                                             mounts.version1, Version1));
        }
    }
    return room;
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

ControlGroupMounts controlGroupMounts(const QByteArray &mountinfo)
{
    ControlGroupMounts mounts;
    for (const QByteArray &line : mountinfo.split('\n')) {
        // "id parent major:minor root mount-point options [tags] - type source super-options"
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (dash < 5 || fields.size() < dash + 4)
            continue;
        // Names with blanks are written with octal escapes; cgroup mounts have none.
        const QString mountPoint = QFile::decodeName(fields[4]);
        const QByteArray &type = fields[dash + 1];
        if (type == "cgroup2" && mounts.version2.isEmpty()) {
            mounts.version2 = mountPoint;
            mounts.version2Root = fields[3];
        } else if (type == "cgroup" && fields[dash + 3].split(',').contains("memory") && mounts.version1.isEmpty()) {
            mounts.version1 = mountPoint;
            mounts.version1Root = fields[3];
        }
    }
    return mounts;
}

qint64 controlGroupRoom(const QByteArray &procCgroup, const QString &groups)
{
    return roomIn(procCgroup, {groups + u"/memory"_s, groups});
}

void setAvailableMemory(std::optional<qint64> bytes)
{
    const std::lock_guard lock(seamMutex);
    memoryForTests = bytes;
}

} // namespace testing

qint64 availableMemory()
{
    {
        const std::lock_guard lock(seamMutex);
        if (memoryForTests)
            return *memoryForTests;
    }
    qint64 room = Unlimited;
#ifdef Q_OS_LINUX
    room = std::min(room, procValue("/proc/meminfo", "MemAvailable"));
    room = std::min(room, roomIn(contentOf(u"/proc/self/cgroup"_s),
                                 testing::controlGroupMounts(contentOf(u"/proc/self/mountinfo"_s))));
    const QByteArray status = contentOf(u"/proc/self/status"_s);
    room = std::min(room, limitRoom(RLIMIT_AS, valueIn(status, "VmSize", ':', 1024).value_or(Unlimited)));
    room = std::min(room, limitRoom(RLIMIT_DATA, valueIn(status, "VmData", ':', 1024).value_or(Unlimited)));
#else
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    if (pages > 0)
        room = qint64(pages) * ::sysconf(_SC_PAGESIZE);
    room = std::min(room, limitRoom(RLIMIT_AS, 0));
#endif
    return room;
}

bool memoryAllows(qint64 bytes)
{
    const qint64 room = availableMemory();
    return bytes <= room - MemoryMargin;
}

} // namespace ulmeno
