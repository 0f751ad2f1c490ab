// SPDX-License-Identifier: GPL-3.0-or-later
#include "drivelist.h"

#include "paths.h"

#include <QStyle>

namespace ulmeno::browsing {

DriveList::DriveList(QWidget *parent)
    : QComboBox(parent)
{
    setAccessibleName(QStringLiteral("Lista stacji dysków"));
    fill();
    setDrive(processDirectory());
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        ++m_changes;
        if (!m_quiet)
            emit Change();
    });
    // Only the popup can pick the selected drive again; the keys move only to
    // another one.
    connect(this, &QComboBox::activated, this, [this] {
        const bool unchanged = m_changesAtPopup == m_changes;
        m_changesAtPopup.reset();
        if (unchanged)
            emit Repicked();
    });
    connect(&driveSource(), &DriveSource::drivesChanged, this, &DriveList::fill);
}

Drive DriveList::drive() const
{
    const int row = currentIndex();
    return row >= 0 && row < m_drives.size() ? m_drives.at(row) : Drive{};
}

void DriveList::setDrive(const QString &path)
{
    const Drive wanted = driveSource().driveOf(path);
    const int row = int(m_drives.indexOf(wanted));
    if (row >= 0)
        setCurrentIndex(row);
}

void DriveList::showDriveOf(const QString &path)
{
    const int row = int(m_drives.indexOf(driveSource().driveOf(path)));
    if (row == currentIndex())
        return;
    m_quiet = true;
    setCurrentIndex(row);
    m_quiet = false;
}

void DriveList::showPopup()
{
    m_changesAtPopup = m_changes;
    QComboBox::showPopup();
}

// A mount or unmount rebuilds the list quietly: the selection stays on its
// drive, or moves to the drive now holding that place; the other lists are
// left where the user put them.
void DriveList::fill()
{
    const QString selected = drive().root;
    m_quiet = true;
    clear();
    m_drives = driveSource().drives();
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const Drive &drive : std::as_const(m_drives))
        addItem(icon, drive.text());
    if (!selected.isEmpty())
        setCurrentIndex(int(m_drives.indexOf(driveSource().driveOf(selected))));
    m_quiet = false;
}

} // namespace ulmeno::browsing
