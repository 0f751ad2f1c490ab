// The drive list: the drives of the machine in a combo box.
#pragma once

#include "drives.h"

#include <QComboBox>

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

signals:
    // The selection changed, by the user or by setDrive().
    void Change();

private:
    void fill();

    QList<Drive> m_drives;
    bool m_filling = false;
};

} // namespace ulmeno::browsing
