// SPDX-License-Identifier: GPL-3.0-or-later
// Twips, the unit of every position and size: 1/1440 inch, mapped to pixels
// with the primary screen's logical DPI.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace ulmeno {

inline constexpr int TwipsPerInch = 1440;

// Logical DPI of the primary screen (96 when there is none).
double logicalDpiX();
double logicalDpiY();

int twipsToPixelsX(double twips);
int twipsToPixelsY(double twips);
double pixelsToTwipsX(int pixels);
double pixelsToTwipsY(int pixels);

QSize twipsToPixels(double width, double height);
QPoint twipsToPixelsPoint(double left, double top);
QRect twipsToPixelsRect(double left, double top, double width, double height);

// Places a control on its window's client area, all four values in twips.
void place(QWidget *control, double left, double top, double width, double height);

} // namespace ulmeno
