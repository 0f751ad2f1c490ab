// SPDX-License-Identifier: GPL-3.0-or-later
// The coupling of a window's drive, directory and file lists, the same for
// every window that has the three: each list announces only its own change,
// and this moves its neighbours. A window builds its lists and then hands
// them over once: new ListCoupling(drives, directories, files). What the
// window does with a selected file (FileList::Click) stays its own business.
//
// While the lists are shown they follow the directory shown: what another
// program (or this one's editor) does in it appears, and a mount or unmount
// is seen; shown again after being hidden, they read it afresh. Such a
// refresh keeps the path and the highlighted entries and announces nothing,
// so no rule runs. A directory that has gone gives way to its nearest parent
// still there, as a start directory does.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QFileSystemWatcher;

namespace ulmeno::browsing {

class DriveList;
class DirectoryList;
class FileList;

class ListCoupling final : public QObject
{
    Q_OBJECT

public:
    // Lives as long as the lists; parented to the directory list.
    ListCoupling(DriveList *drives, DirectoryList *directories, FileList *files);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void directoryChanged();
    void driveChanged();
    // The drive box on the drive holding the directory shown, quietly.
    void showDriveOfDirectory();
    void refresh();
    void watch();

    QPointer<DriveList> m_drives;
    QPointer<DirectoryList> m_directories;
    QPointer<FileList> m_files;
    QFileSystemWatcher *m_watcher;
    // Changes come in bursts (a save makes, writes and renames a file): one
    // reading for each burst.
    QTimer m_refreshSoon;
    bool m_shown = false;
    bool m_shownBefore = false;
};

} // namespace ulmeno::browsing
