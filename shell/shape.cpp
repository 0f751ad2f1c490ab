#include "shape.h"

#include "twips.h"

#include <QPainter>

#include <algorithm>

namespace ulmeno {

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

void Shape::paintEvent(QPaintEvent *)
{
    QRectF box = figure();
    if (m_kind == Kind::Circle) {
        const qreal side = std::min(box.width(), box.height());
        box = QRectF(box.center() - QPointF(side, side) / 2, QSizeF(side, side));
    }
    // The border lies inside the bounds, as the pen is centred on the outline.
    const qreal inset = m_borderWidth / 2.0;
    box.adjust(inset, inset, -inset, -inset);

    QPainter painter(this);
    // The figure's place is on the client area, to a fraction of a pixel.
    painter.translate(-QPointF(pos()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_borderWidth > 0 ? QPen(m_borderColor, m_borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(m_backStyle == BackStyle::Opaque ? QBrush(m_backColor) : QBrush(Qt::NoBrush));
    if (m_kind == Kind::Rectangle)
        painter.drawRect(box);
    else
        painter.drawEllipse(box);
}

} // namespace ulmeno
