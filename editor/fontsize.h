// SPDX-License-Identifier: GPL-3.0-or-later
// The font size the user types: a single read by the user's locale
// (QLocale()), from 1 to 2160 points. Below that a glyph shrinks to a pixel or
// to nothing; above it glyphs outgrow any screen and slow the box to a halt.
#pragma once

#include <QString>

#include <optional>

namespace ulmeno {

inline constexpr float MinFontSize = 1;
inline constexpr float MaxFontSize = 2160;

// The size, or nothing when the text is not a number in that range.
std::optional<float> fontSizeFromText(const QString &text);

} // namespace ulmeno
