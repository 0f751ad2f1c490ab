// SPDX-License-Identifier: GPL-3.0-or-later
#include "fontsize.h"

#include <QLocale>

namespace ulmeno {

std::optional<float> fontSizeFromText(const QString &text)
{
    bool ok = false;
    const float size = QLocale().toFloat(text, &ok);
    // Also refuses NaN, which compares false both ways.
    if (!ok || !(size >= MinFontSize && size <= MaxFontSize))
        return std::nullopt;
    return size;
}

} // namespace ulmeno
