// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts (the text boxes' and scroll bars' context menus, standard
// buttons, the print system's words) in the user's language. Ulmeno's own
// texts are Polish whatever the locale; these follow it, so that a Polish
// user sees no English word and an English one sees Qt as Qt ships.
#pragma once

#include <QLocale>

namespace ulmeno {

// Puts Qt's translation for `locale` in place of the one installed before,
// from the "qt" catalogue of Qt's translations folder (the "qtbase" one when
// "qt" is missing). Call it once the application object exists. False when
// there is no catalogue for the locale (an English locale, or the
// translations package not installed): Qt's texts then stay English.
bool installTranslations(const QLocale &locale = QLocale());

} // namespace ulmeno
