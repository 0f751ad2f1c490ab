// SPDX-License-Identifier: GPL-3.0-or-later
// The file explorer: the drive, directory and file lists and nothing else.
// Selecting a file does nothing here.
#pragma once

#include "directorylist.h"
#include "drivelist.h"
#include "filelist.h"
#include "form.h"

namespace ulmeno {

class Explorer final : public Form
{
    Q_OBJECT

public:
    Explorer();

    QPointer<browsing::DriveList> dysk;
    QPointer<browsing::DirectoryList> folder;
    QPointer<browsing::FileList> plik;

protected:
    void build() override;
};

} // namespace ulmeno
