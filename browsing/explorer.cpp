// SPDX-License-Identifier: GPL-3.0-or-later
#include "explorer.h"

#include "listcoupling.h"

#include <QWidget>

using namespace Qt::StringLiterals;

namespace ulmeno {

Explorer::Explorer()
    : Form({.name = u"Explorer"_s, .caption = u"Explorator plików"_s, .clientWidth = 7305, .clientHeight = 4980})
{
}

void Explorer::build()
{
    // Every list starts on the process's current drive and directory.
    dysk = add<browsing::DriveList>(u"dysk"_s, {1200, 1080, 3495, 315});
    folder = add<browsing::DirectoryList>(u"folder"_s, {1200, 1800, 3375, 2115});
    plik = add<browsing::FileList>(u"plik"_s, {4920, 1080, 1815, 3015});

    // The file list comes first, so it has the focus when the window opens.
    QWidget::setTabOrder(plik, dysk);
    QWidget::setTabOrder(dysk, folder);
    plik->setFocus();

    new browsing::ListCoupling(dysk, folder, plik);
}

} // namespace ulmeno
