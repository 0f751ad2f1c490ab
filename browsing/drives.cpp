// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives.h"

#include "paths.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace ulmeno::browsing {

QString Drive::text() const
{
    // Native separators come first, so on Windows "C:/" becomes "C:\" and left(2) keeps "C:"
    // before it is lowered.
    QString shown = nativePath(root);
#ifdef Q_OS_WIN
    shown = shown.left(2).toLower(); // "c:"
#endif
    // With the label "SYSTEM" this gives "c: [SYSTEM]"; an empty label leaves the bare path.
    return label.isEmpty() ? shown : shown + u" ["_s + label + u']';
}

Drive DriveSource::driveOf(const QString &path) const
{
    const QString normal = normalPath(path);
    // Starts null with an empty root, so any holding drive beats it, and a path no listed drive
    // holds gives a null Drive.
    Drive best;
    for (const Drive &drive : drives()) {
        // The longest root wins: "/" and "/media/ala/PENDRIVE" both hold "/media/ala/PENDRIVE/x",
        // and the longer one is taken.
        if (pathHolds(drive.root, normal) && drive.root.size() > best.root.size())
            best = drive;
    }
    return best;
}

QString DriveSource::currentDirectory(const Drive &drive) const
{
    // The remembered directory is keyed by the root string, so a drive mounted again at the same
    // root finds it again.
    if (const auto found = m_current.constFind(drive.root); found != m_current.cend())
        return *found;
    // A start directory removed since is still named: its nearest surviving
    // ancestor stands in when the drive is shown.
    const QString start = processDirectory();
    // The process directory stands in only on the drive holding it; every other drive starts at
    // its root.
    if (!start.isEmpty() && driveOf(start).root == drive.root)
        return start;
    return drive.root;
}

void DriveSource::remember(const QString &directory)
{
    // A directory on no listed drive is not remembered; insert replaces, so each root keeps only
    // its latest directory.
    const Drive drive = driveOf(directory);
    if (!drive.isNull())
        m_current.insert(drive.root, normalPath(directory));
}

// ---------------------------------------------------------------------------

SystemDrives::SystemDrives()
{
    // Scanned before any watching starts, so drives() is filled from construction on.
    m_drives = scan();
#ifdef Q_OS_LINUX
    m_mountsFile = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
    if (m_mountsFile >= 0) {
        // The early return skips the timer: the mounts file is watched, and the poll runs only
        // when it cannot be opened.
        m_notifier = new QSocketNotifier(m_mountsFile, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SystemDrives::recheck);
        return;
    }
#endif
    m_poll = new QTimer(this);
    m_poll->setInterval(2000);
    connect(m_poll, &QTimer::timeout, this, &SystemDrives::recheck);
    m_poll->start();
}

SystemDrives::~SystemDrives()
{
    // The notifier goes before its descriptor is closed, so it never refers to a closed one.
    delete m_notifier;
#ifdef Q_OS_LINUX
    if (m_mountsFile >= 0)
        ::close(m_mountsFile);
#endif
}

bool SystemDrives::isBrowsable(const QString &root, const QByteArray &fileSystemType)
{
    static const QList<QByteArray> pseudo = {
        "proc", "sysfs", "cgroup", "cgroup2", "devtmpfs", "devpts", "tmpfs", "ramfs", "mqueue", "debugfs",
        "tracefs", "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs", "binfmt_misc",
        "nsfs", "efivarfs", "selinuxfs", "rpc_pipefs", "nfsd", "squashfs", "fuse.gvfsd-fuse", "fuse.portal"};
    // Matched byte for byte against the type the volume reports, before any path is looked at.
    if (pseudo.contains(fileSystemType))
        return false;
    static const QStringList systemAreas = {u"/proc"_s, u"/sys"_s, u"/dev"_s, u"/run"_s, u"/snap"_s,
                                            u"/var/lib/docker"_s};
    // "/run/user/1000" lies in "/run" and not in "/run/media", so it is refused;
    // "/run/media/ala/STICK" passes this area.
    for (const QString &area : systemAreas) {
        // Removable media are mounted under /run/media on some systems.
        if (pathHolds(area, root) && !pathHolds(u"/run/media"_s, root))
            return false;
    }
    return true;
}

QList<Drive> SystemDrives::scan()
{
    QList<Drive> found;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = normalPath(volume.rootPath());
        // A file bind-mounted over another (as containers do with /etc/hosts) is no drive.
        if (!volume.isValid() || !isBrowsable(root, volume.fileSystemType()) || !isDirectory(root))
            continue;
        if (std::any_of(found.cbegin(), found.cend(), [&root](const Drive &d) { return d.root == root; }))
            continue; // mounted twice over the same place: the list shows it once
        found.append({root, volume.name()});
    }
    // Plain case-sensitive order by root, the order drives() promises and that recheck compares
    // against.
    std::sort(found.begin(), found.end(), [](const Drive &a, const Drive &b) { return a.root < b.root; });
    return found;
}

bool SystemDrives::isReady(const Drive &drive) const
{
    // Unmounted since it was listed: the place now belongs to the file system beneath.
    const QStorageInfo volume(drive.root);
    // A root path that no longer matches means the place now belongs to the file system beneath.
    if (!volume.isValid() || !volume.isReady() || normalPath(volume.rootPath()) != drive.root)
        return false;
    // The root must also list its directories; a root that cannot be read counts as not ready.
    return !readDirectory(drive.root, EntryKind::Directories).error;
}

void SystemDrives::recheck()
{
    QList<Drive> now = scan();
    // The same roots and labels in the same order announce nothing, so a mount table change that
    // touches no browsable drive rebuilds no list.
    if (now == m_drives)
        return;
    m_drives = std::move(now);
    emit drivesChanged();
}

// ---------------------------------------------------------------------------

bool StaticDrives::isReady(const Drive &drive) const
{
    return !m_notReady.contains(drive.root) && isDirectory(drive.root);
}

void StaticDrives::setDrives(QList<Drive> drives)
{
    // Normalised and sorted like scanned drives, so driveOf and the lists treat both sources
    // alike.
    for (Drive &drive : drives)
        drive.root = normalPath(drive.root);
    std::sort(drives.begin(), drives.end(), [](const Drive &a, const Drive &b) { return a.root < b.root; });
    m_drives = std::move(drives);
    // Emitted on every call, even when the list is unchanged.
    emit drivesChanged();
}

void StaticDrives::setReadiness(const QString &root, Readiness readiness)
{
    // Normalised, so "C:\x" and "C:/x" mark the same drive.
    if (readiness == Readiness::NotReady)
        m_notReady.insert(normalPath(root));
    else
        m_notReady.remove(normalPath(root));
}

// ---------------------------------------------------------------------------

namespace {

DriveSource *installed = nullptr;

} // namespace

void setDriveSource(DriveSource *source)
{
    // Not owned: the caller keeps it alive while it is installed.
    installed = source;
}

DriveSource &driveSource()
{
    if (installed)
        return *installed;
    // Lives with the application, so its notifier goes before the event loop does.
    static QPointer<SystemDrives> system;
    // The QPointer turns null once the application deletes its child, and a later call then builds
    // a new one.
    if (!system) {
        system = new SystemDrives;
        system->setParent(QCoreApplication::instance());
    }
    return *system;
}

} // namespace ulmeno::browsing
