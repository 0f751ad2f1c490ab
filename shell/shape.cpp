#include "shape.h"

#include "twips.h"

#include <QPainter>

#include <algorithm>

namespace ulmeno {

namespace {

qreal pixelsX(float twips)
{
    return twips * logicalDpiX() / TwipsPerInch;
}

qreal pixelsY(float twips)
{
    return twips * logicalDpiY() / TwipsPerInch;
}

} // namespace

Shape::Shape(QWidget *parent, const QString &name, TwipsRect at)
    : QWidget(parent)
    , m_left(float(at.left))
    , m_top(float(at.top))
    , m_width(float(at.width))
    , m_height(float(at.height))
{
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
    update();
}

void Shape::setBackStyle(BackStyle style)
{
    m_backStyle = style;
    update();
}

void Shape::setBackColor(const QColor &color)
{
    m_backColor = color;
    update();
}

void Shape::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void Shape::setBorderWidth(int pixels)
{
    m_borderWidth = std::max(0, pixels);
    update();
}

QRectF Shape::figure() const
{
    return {pixelsX(m_left), pixelsY(m_top), pixelsX(m_width), pixelsY(m_height)};
}

void Shape::follow()
{
    // The widget is the whole pixels the figure touches; the figure itself is
    // drawn at its exact, fractional place inside it.
    const QRect covered = figure().toAlignedRect();
    if (covered != geometry())
        setGeometry(covered);
    update();
}

void Shape::paintEvent(QPaintEvent *)
{
    QRectF box = figure().translated(-QPointF(pos()));
    if (m_kind == Kind::Circle) {
        const qreal side = std::min(box.width(), box.height());
        box = QRectF(box.center() - QPointF(side, side) / 2, QSizeF(side, side));
    }
    // The border lies inside the bounds, as the pen is centred on the outline.
    const qreal inset = m_borderWidth / 2.0;
    box.adjust(inset, inset, -inset, -inset);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_borderWidth > 0 ? QPen(m_borderColor, m_borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(m_backStyle == BackStyle::Opaque ? QBrush(m_backColor) : QBrush(Qt::NoBrush));
    if (m_kind == Kind::Rectangle)
        painter.drawRect(box);
    else
        painter.drawEllipse(box);
}

} // namespace ulmeno
