// SPDX-License-Identifier: GPL-3.0-or-later
// Where the drive list takes its drives from, and what every drive remembers.
// On Linux a drive is a mounted file system a user can browse (the root and
// removable or data volumes), on Windows a drive letter.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace ulmeno::browsing {

struct Drive
{
    QString root;  // "/", "/media/ala/PENDRIVE", "C:/"
    QString label; // the volume's label, empty when it has none

    // What the drive list shows: "/media/ala/PENDRIVE [PENDRIVE]", "c: [SYSTEM]".
    QString text() const;
    bool isNull() const { return root.isEmpty(); }
    friend bool operator==(const Drive &, const Drive &) = default;
};

// The drives of the machine, and each drive's current directory for the run.
// Subclasses say which drives there are and whether one can be read now.
class DriveSource : public QObject
{
    Q_OBJECT

public:
    // Sorted by root.
    virtual QList<Drive> drives() const = 0;
    // Whether the drive can be read at this moment.
    virtual bool isReady(const Drive &drive) const = 0;

    // The listed drive holding the path: the longest root that holds it.
    Drive driveOf(const QString &path) const;

    // The directory last shown on the drive in this run; at first the
    // process's current directory on its own drive, the root on the others.
    QString currentDirectory(const Drive &drive) const;
    void remember(const QString &directory);

signals:
    // A file system was mounted or unmounted.
    void drivesChanged();

private:
    QHash<QString, QString> m_current; // root -> directory
};

// The real drives, through QStorageInfo. It follows the mount table: on Linux
// the kernel flags /proc/self/mounts as changed (an exceptional condition on
// the open file, see proc(5)), which wakes us at once at no cost; where there
// is no such file a light poll every two seconds compares the volumes.
class SystemDrives final : public DriveSource
{
    Q_OBJECT

public:
    SystemDrives();
    ~SystemDrives() override;

    // As last read from the mount table.
    QList<Drive> drives() const override { return m_drives; }
    bool isReady(const Drive &drive) const override;

    // Reads the mount table.
    static QList<Drive> scan();

    // Whether a mounted file system is one a user browses: not proc, sysfs,
    // cgroup, device, memory and other pseudo file systems, nor anything in
    // the system's own areas (/proc, /sys, /dev, /run but /run/media, /snap).
    static bool isBrowsable(const QString &root, const QByteArray &fileSystemType);

private:
    void recheck();

    QList<Drive> m_drives;
    int m_mountsFile = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_poll = nullptr;
};

// Drives given by hand: directories standing in for drives, some of which
// can be marked as not ready. Tests use it; so may a build without volumes.
class StaticDrives final : public DriveSource
{
    Q_OBJECT

public:
    enum class Readiness { Ready, NotReady };

    QList<Drive> drives() const override { return m_drives; }
    bool isReady(const Drive &drive) const override;

    // Announces the change as a mount would.
    void setDrives(QList<Drive> drives);
    void setReadiness(const QString &root, Readiness readiness);

private:
    QList<Drive> m_drives;
    QSet<QString> m_notReady;
};

// The source every drive and directory list uses. Tests install their own
// (not owned); nullptr brings back the real drives.
void setDriveSource(DriveSource *source);
DriveSource &driveSource();

} // namespace ulmeno::browsing
