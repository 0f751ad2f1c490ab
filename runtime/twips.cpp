// SPDX-License-Identifier: GPL-3.0-or-later
#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace ulmeno {

namespace {
constexpr double FallbackDpi = 96.0;

// Only a QGuiApplication has screens; under a bare core application, or none at all, this gives
// null and the 96 DPI fallback applies.
QScreen *primaryScreen()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                        : nullptr;
}
} // namespace

double logicalDpiX()
{
    const QScreen *screen = primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : FallbackDpi;
}

double logicalDpiY()
{
    const QScreen *screen = primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : FallbackDpi;
}

int twipsToPixelsX(double twips)
{
    // Example at 96 DPI: 1440 twips give 96 pixels, 15 twips give one, and 22 twips give 1.47,
    // rounded to 1.
    return int(std::lround(twips * logicalDpiX() / TwipsPerInch));
}

int twipsToPixelsY(double twips)
{
    return int(std::lround(twips * logicalDpiY() / TwipsPerInch));
}

double pixelsToTwipsX(int pixels)
{
    // Not rounded, so a pixel count converts to twips without loss; 1 pixel at 96 DPI is 15.0.
    return pixels * TwipsPerInch / logicalDpiX();
}

double pixelsToTwipsY(int pixels)
{
    return pixels * TwipsPerInch / logicalDpiY();
}

QSize twipsToPixels(double width, double height)
{
    return {twipsToPixelsX(width), twipsToPixelsY(height)};
}

QPoint twipsToPixelsPoint(double left, double top)
{
    return {twipsToPixelsX(left), twipsToPixelsY(top)};
}

QRect twipsToPixelsRect(double left, double top, double width, double height)
{
    // Both edges are rounded, not the size, so neighbouring controls meet exactly.
    const QPoint topLeft = twipsToPixelsPoint(left, top);
    // Example at 96 DPI: controls at 0 and 22 twips, each 22 wide, get edges at 0, 1 and 3 pixels,
    // so the first ends where the second begins.
    const QPoint bottomRight = twipsToPixelsPoint(left + width, top + height);
    return {topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())};
}

void place(QWidget *control, double left, double top, double width, double height)
{
    control->setGeometry(twipsToPixelsRect(left, top, width, height));
}

} // namespace ulmeno
