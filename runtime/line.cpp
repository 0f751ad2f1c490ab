// SPDX-License-Identifier: GPL-3.0-or-later
#include "line.h"

#include "twips.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ulmeno {

Line::Line(QWidget *parent, const QString &name, QPointF from, QPointF to)
    : QWidget(parent)
    , m_x1(float(from.x()))
    , m_y1(float(from.y()))
    , m_x2(float(to.x()))
    , m_y2(float(to.y()))
{
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    follow();
}

void Line::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void Line::setBorderWidth(int pixels)
{
    m_borderWidth = std::max(1, pixels);
    follow();
}

QLineF Line::path() const
{
    // The runtime's DPI, not QWidget's own whole-number logicalDpiX().
    const qreal scaleX = ulmeno::logicalDpiX() / TwipsPerInch;
    const qreal scaleY = ulmeno::logicalDpiY() / TwipsPerInch;
    return {m_x1 * scaleX, m_y1 * scaleY, m_x2 * scaleX, m_y2 * scaleY};
}

void Line::follow()
{
    // Room for the pen's half width and round caps, plus a pixel for snapping.
    const qreal margin = m_borderWidth / 2.0 + 1;
    const QLineF line = path();
    const QRectF bounds = QRectF(line.p1(), line.p2()).normalized().adjusted(-margin, -margin, margin, margin);
    setGeometry(bounds.toAlignedRect());
    update();
}

void Line::paintEvent(QPaintEvent *)
{
    // Whole device pixels for the pen, and ends placed so that its edges fall
    // between device pixels rather than across them.
    const qreal ratio = devicePixelRatioF();
    const qreal penPixels = std::max<qreal>(1, std::round(m_borderWidth * ratio));
    auto snap = [&](qreal logical) {
        return (std::round(logical * ratio - penPixels / 2) + penPixels / 2) / ratio;
    };
    const QLineF line = path();
    const QPointF from(snap(line.x1()), snap(line.y1()));
    const QPointF to(snap(line.x2()), snap(line.y2()));

    QPainter painter(this);
    // The ends are on the client area.
    painter.translate(-QPointF(pos()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_borderColor, penPixels / ratio, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(from, to);
}

} // namespace ulmeno
