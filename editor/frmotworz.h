// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's own open-file dialog: the user walks the drive, directory and
// file lists, clicks a file and confirms; the whole file goes into the editor.
#pragma once

#include "directorylist.h"
#include "drivelist.h"
#include "filelist.h"
#include "form.h"

#include <QPushButton>

namespace ulmeno {

class frmEdytor;

// The full path of a file listed in a directory: one separator between them,
// none added after a root that already ends with one.
QString filePathIn(const QString &directory, const QString &fileName);

class frmOtworz final : public Form
{
    Q_OBJECT

public:
    explicit frmOtworz(frmEdytor &editor);

    // The full path of the file last clicked; kept for the whole run, also
    // across closing the dialog.
    QString wybranyPlik;

    QPointer<browsing::DriveList> Stacja_dyskow;
    QPointer<browsing::DirectoryList> Dir;
    QPointer<browsing::FileList> Plik;
    QPointer<QPushButton> cmdOK;
    QPointer<QPushButton> cmdCancel;

protected:
    void build() override;

private:
    void Plik_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    frmEdytor &m_editor;
};

} // namespace ulmeno
