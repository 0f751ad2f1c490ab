// SPDX-License-Identifier: GPL-3.0-or-later
#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <memory>

using namespace Qt::StringLiterals;

namespace ulmeno {

bool installTranslations(const QLocale &locale)
{
    // Tracks the translator this function installed last; it turns null if that object is deleted
    // elsewhere, for instance with the application, its parent.
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }

    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt" names Qt's modules' catalogues ("qtbase", "qtmultimedia") and loads them all.
    for (const QString &catalogue : {u"qt"_s, u"qtbase"_s}) {
        // The first catalogue that loads wins, so "qtbase" is tried only when "qt" fails. When
        // neither loads, the new translator is freed and the earlier one stays removed.
        if (translator->load(locale, catalogue, u"_"_s, folder)) {
            installed = translator.release();
            installed->setParent(QCoreApplication::instance());
            QCoreApplication::installTranslator(installed);
            return true;
        }
    }
    return false;
}

} // namespace ulmeno
