// The coupling of a window's drive, directory and file lists, the same for
// every window that has the three: each list announces only its own change,
// and this moves its neighbours. A window builds its lists and then hands
// them over once: new ListCoupling(drives, directories, files). What the
// window does with a selected file (FileList::Click) stays its own business.
#pragma once

#include <QObject>
#include <QPointer>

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

private:
    void directoryChanged();
    void driveChanged();

    QPointer<DriveList> m_drives;
    QPointer<DirectoryList> m_directories;
    QPointer<FileList> m_files;
};

} // namespace ulmeno::browsing
