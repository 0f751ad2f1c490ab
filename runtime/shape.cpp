// SPDX-License-Identifier: GPL-3.0-or-later
#include "shape.h"

#include "twips.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ulmeno {

namespace {

// Closer than this on the device's pixels, two places look the same.
bool samePlace(const QRectF &a, const QRectF &b)
{
    constexpr qreal near = 1.0 / 1024;
    return std::abs(a.x() - b.x()) < near && std::abs(a.y() - b.y()) < near
           && std::abs(a.width() - b.width()) < near && std::abs(a.height() - b.height()) < near;
}

} // namespace

Shape::Shape(QWidget *parent, const QString &name, TwipsRect at)
    : QWidget(parent)
    , m_left(float(at.left))
    , m_top(float(at.top))
    , m_width(float(at.width))
    , m_height(float(at.height))
{
    Q_ASSERT(parent);
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    follow();
}

void Shape::setLeft(float twips)
{
    m_left = twips;
    follow();
}

void Shape::setTop(float twips)
{
    m_top = twips;
    follow();
}

void Shape::setWidth(float twips)
{
    m_width = twips;
    follow();
}

void Shape::setHeight(float twips)
{
    m_height = twips;
    follow();
}

void Shape::setKind(Kind kind)
{
    m_kind = kind;
    restyle();
}

void Shape::setBackStyle(BackStyle style)
{
    m_backStyle = style;
    restyle();
}

void Shape::setBackColor(const QColor &color)
{
    m_backColor = color;
    restyle();
}

void Shape::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    restyle();
}

void Shape::setBorderWidth(int pixels)
{
    m_borderWidth = std::max(0, pixels);
    restyle();
}

QRectF Shape::figure() const
{
    // The runtime's DPI, not QWidget's own whole-number logicalDpiX().
    const qreal scaleX = ulmeno::logicalDpiX() / TwipsPerInch;
    const qreal scaleY = ulmeno::logicalDpiY() / TwipsPerInch;
    return {m_left * scaleX, m_top * scaleY, m_width * scaleX, m_height * scaleY};
}

void Shape::follow()
{
    // The whole pixels the figure touches and one more all round, for the
    // device pixels its antialiased edge touches at a fractional scale.
    const QRect covered = figure().toAlignedRect().adjusted(-1, -1, 1, 1);
    if (covered != geometry())
        setGeometry(covered); // Qt repaints both the place left and the place taken
    else
        update(); // moved by a fraction of a pixel
}

void Shape::restyle()
{
    m_picture = QImage();
    update();
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Where the figure falls on the device's pixels, to a fraction of one.
    const QTransform toDevice = painter.deviceTransform();
    const QRectF onDevice = toDevice.mapRect(figure().translated(-QPointF(pos())));
    const QPoint corner(int(std::floor(onDevice.x())), int(std::floor(onDevice.y())));
    const QRectF inPicture = onDevice.translated(-corner);
    const QSize pictureSize = inPicture.toAlignedRect().size();
    if (pictureSize.isEmpty())
        return;
    // Drawing an antialiased figure costs far more than copying it, and its
    // picture fits any place the same fraction of a pixel off the device's
    // pixel grid: the ball's steps keep that fraction at whole-number scales.
    if (m_picture.isNull() || !samePlace(inPicture, m_pictureBounds)) {
        m_picture = QImage(pictureSize, QImage::Format_ARGB32_Premultiplied);
        m_picture.fill(Qt::transparent);
        QPainter onPicture(&m_picture);
        drawFigure(onPicture, inPicture, toDevice.m11());
        m_pictureBounds = inPicture;
    }
    // Copied pixel for pixel onto the device's own pixels, not resampled.
    painter.setWorldTransform(toDevice.inverted());
    painter.drawImage(corner, m_picture);
}

void Shape::drawFigure(QPainter &painter, const QRectF &bounds, qreal penScale) const
{
    QRectF box = bounds;
    if (m_kind == Kind::Circle) {
        const qreal side = std::min(box.width(), box.height());
        box = QRectF(box.center() - QPointF(side, side) / 2, QSizeF(side, side));
    }
    // The border lies inside the bounds, as the pen is centred on the outline.
    const qreal pen = m_borderWidth * penScale;
    box.adjust(pen / 2, pen / 2, -pen / 2, -pen / 2);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_borderWidth > 0 ? QPen(m_borderColor, pen) : QPen(Qt::NoPen));
    painter.setBrush(m_backStyle == BackStyle::Opaque ? QBrush(m_backColor) : QBrush(Qt::NoBrush));
    if (m_kind == Kind::Rectangle)
        painter.drawRect(box);
    else
        painter.drawEllipse(box);
}

} // namespace ulmeno
