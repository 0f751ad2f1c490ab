// SPDX-License-Identifier: GPL-3.0-or-later
// The drive list: the drives of the machine in a combo box.
#pragma once

#include "drives.h"

#include <QComboBox>

#include <optional>

namespace ulmeno::browsing {

class DriveList final : public QComboBox
{
    Q_OBJECT

public:
    // Starts on the drive of the process's current directory.
    explicit DriveList(QWidget *parent = nullptr);

    // The selected drive.
    Drive drive() const;
    // Selects the drive holding the path (any path on it will do).
    void setDrive(const QString &path);
    // Selects the drive holding the folder shown beside it, quietly: no
    // Change, so the drive rule does not run. None when no drive holds it.
    void showDriveOf(const QString &path);

    void showPopup() override;

signals:
    // The selection changed, by the user or by setDrive().
    void Change();
    // The user picked the drive that was already selected; no Change follows.
    void Repicked();

private:
    void fill();

    QList<Drive> m_drives;
    // A selection made by the list itself, not picked: no Change.
    bool m_quiet = false;
    // Counts selection changes, so that a pick from the popup tells whether
    // it changed the selection.
    quint64 m_changes = 0;
    std::optional<quint64> m_changesAtPopup;
};

} // namespace ulmeno::browsing
