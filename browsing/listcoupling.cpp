#include "listcoupling.h"

#include "dialogs.h"
#include "directorylist.h"
#include "drivelist.h"
#include "guard.h"
#include "filelist.h"

using namespace Qt::StringLiterals;

namespace ulmeno::browsing {

ListCoupling::ListCoupling(DriveList *drives, DirectoryList *directories, FileList *files)
    : QObject(directories)
    , m_drives(drives)
    , m_directories(directories)
    , m_files(files)
{
    connect(m_directories, &DirectoryList::Change, this, [this] { runGuarded([this] { directoryChanged(); }); });
    connect(m_drives, &DriveList::Change, this, [this] { runGuarded([this] { driveChanged(); }); });
    // Picking the drive already selected shows it afresh: the way back to a
    // folder that is there when the one shown has gone.
    connect(m_drives, &DriveList::Repicked, this, [this] { runGuarded([this] { driveChanged(); }); });
}

// The file list follows the directory list.
void ListCoupling::directoryChanged()
{
    m_files->setPath(m_directories->path());
}

// The directory list follows the drive list. A drive that cannot be read is
// reported once; selecting again the drive of the directory still shown runs
// this once more, for a drive that is ready.
void ListCoupling::driveChanged()
{
    try {
        m_directories->setPath(m_drives->drive());
    } catch (const RuntimeError &) {
        msgBox(u"Stacja dysków jest niedostępna!"_s);
        m_drives->setDrive(m_directories->path());
    }
}

} // namespace ulmeno::browsing
