// SPDX-License-Identifier: GPL-3.0-or-later
#include "listcoupling.h"

#include "dialogs.h"
#include "directorylist.h"
#include "drivelist.h"
#include "filelist.h"
#include "guard.h"
#include "paths.h"

#include <QEvent>
#include <QFileSystemWatcher>

using namespace Qt::StringLiterals;

namespace ulmeno::browsing {

ListCoupling::ListCoupling(DriveList *drives, DirectoryList *directories, FileList *files)
    : QObject(directories)
    , m_drives(drives)
    , m_directories(directories)
    , m_files(files)
    , m_watcher(new QFileSystemWatcher(this))
{
    connect(m_directories, &DirectoryList::Change, this, [this] { runGuarded([this] { directoryChanged(); }); });
    connect(m_drives, &DriveList::Change, this, [this] { runGuarded([this] { driveChanged(); }); });
    // Picking the drive already selected shows it afresh: the way back to a
    // folder that is there when the one shown has gone.
    connect(m_drives, &DriveList::Repicked, this, [this] { runGuarded([this] { driveChanged(); }); });

    // After the drive list has rebuilt itself: a mount may hide the directory
    // shown, an unmount take it away.
    connect(&driveSource(), &DriveSource::drivesChanged, this, [this] { runGuarded([this] { refresh(); }); });
    m_refreshSoon.setSingleShot(true);
    m_refreshSoon.setInterval(100);
    connect(&m_refreshSoon, &QTimer::timeout, this, [this] { runGuarded([this] { refresh(); }); });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!m_refreshSoon.isActive())
            m_refreshSoon.start();
    });
    m_directories->installEventFilter(this);
    // The directory list starts where it can read, perhaps on another drive
    // than the process's own.
    showDriveOfDirectory();
}

bool ListCoupling::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_directories && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        m_shown = event->type() == QEvent::Show;
        if (m_shown && m_shownBefore)
            runGuarded([this] { refresh(); });
        m_shownBefore = m_shownBefore || m_shown;
        watch();
    }
    return QObject::eventFilter(watched, event);
}

// The file list follows the directory list, and the drive box shows the
// drive holding it.
void ListCoupling::directoryChanged()
{
    watch();
    showDriveOfDirectory();
    m_files->setPath(m_directories->path());
}

// The directory list follows the drive list. A drive that cannot be read is
// reported once, and the box goes back to the drive of the directory still
// shown without running this again.
void ListCoupling::driveChanged()
{
    try {
        m_directories->setPath(m_drives->drive());
    } catch (const RuntimeError &) {
        msgBox(u"Stacja dysków jest niedostępna!"_s);
        showDriveOfDirectory();
    }
}

void ListCoupling::showDriveOfDirectory()
{
    if (const QString shown = m_directories->path(); !shown.isEmpty())
        m_drives->showDriveOf(normalPath(shown));
}

void ListCoupling::refresh()
{
    m_refreshSoon.stop();
    // A directory gone moves the list, and its Change moves the rest.
    if (m_directories->refresh())
        return;
    m_files->refresh();
    showDriveOfDirectory();
    // A file system mounted over the directory shown is what it shows now.
    watch();
}

// Only the directory shown, and only while it is shown.
void ListCoupling::watch()
{
    if (const QStringList watched = m_watcher->directories(); !watched.isEmpty())
        m_watcher->removePaths(watched);
    if (const QString shown = m_directories->path(); m_shown && !shown.isEmpty())
        watchDirectory(*m_watcher, normalPath(shown));
}

} // namespace ulmeno::browsing
