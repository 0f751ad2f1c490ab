// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmotworz.h"

#include "dialogs.h"
#include "frmedytor.h"
#include "listcoupling.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace ulmeno {

frmOtworz::frmOtworz(frmEdytor &editor)
    : Form({.name = u"frmOtworz"_s, .caption = u"Otwórz plik"_s, .clientWidth = 5145, .clientHeight = 4725})
    , m_editor(editor)
{
}

void frmOtworz::build()
{
    Stacja_dyskow = add<browsing::DriveList>(u"Stacja_dyskow"_s, {368, 240, 2000, 288});
    Dir = add<browsing::DirectoryList>(u"Dir"_s, {368, 840, 2000, 2880});
    Plik = add<browsing::FileList>(u"Plik"_s, {2768, 240, 2000, 3405});
    cmdOK = add<QPushButton>(u"cmdOK"_s, {882, 4080, 972, 372});
    cmdOK->setText(u"&OK"_s);
    cmdCancel = add<QPushButton>(u"cmdCancel"_s, {3282, 4080, 972, 372});
    cmdCancel->setText(u"&Anuluj"_s);
    // Enter presses the button that has the focus; neither is the window's default.
    cmdOK->setAutoDefault(true);
    cmdCancel->setAutoDefault(true);

    QWidget::setTabOrder(Stacja_dyskow, Dir);
    QWidget::setTabOrder(Dir, Plik);
    QWidget::setTabOrder(Plik, cmdOK);
    QWidget::setTabOrder(cmdOK, cmdCancel);

    new browsing::ListCoupling(Stacja_dyskow, Dir, Plik);
    on(Plik.data(), &browsing::FileList::Click, &frmOtworz::Plik_Click);
    on(cmdOK.data(), &QPushButton::clicked, &frmOtworz::cmdOK_Click);
    on(cmdCancel.data(), &QPushButton::clicked, &frmOtworz::cmdCancel_Click);
}

QString filePathIn(const QString &directory, const QString &fileName)
{
    QString path = directory;
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path + fileName;
}

void frmOtworz::Plik_Click()
{
    wybranyPlik = filePathIn(Plik->path(), Plik->fileName());
}

void frmOtworz::cmdOK_Click()
{
    if (wybranyPlik.isEmpty()) {
        msgBox(u"Nie wybrałeś pliku!"_s);
        return;
    }
    // A file that cannot be read raises its error here, and a cancelled
    // loading returns: the editor is as it was and the dialog stays open.
    if (m_editor.openFile(wybranyPlik, window()) == Loading::Cancelled)
        return;
    hide();
}

void frmOtworz::cmdCancel_Click()
{
    // Nothing is bound to it by the dialog's layout; a user expects it to
    // close the dialog and change nothing.
    hide();
}

} // namespace ulmeno
