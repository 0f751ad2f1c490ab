// SPDX-License-Identifier: GPL-3.0-or-later
// The shape control: a rectangle, oval or circle drawn on its window. Its
// place is held in twips as singles, so Left and Top read back exactly what
// was written; it is painted at that exact, fractional place, antialiased,
// so it moves smoothly at any DPI. The widget covers the pixels the figure
// touches, so accessibility tools and findChild() find it where it is drawn,
// and moving it is all it takes to have the figure repainted: Qt repaints the
// place it left and the place it took. Like the line, it takes no mouse input
// and no focus: clicks go to what lies beneath.
#pragma once

#include "form.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace ulmeno {

class Shape final : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { Rectangle, Oval, Circle };
    enum class BackStyle { Transparent, Opaque };

    Shape(QWidget *parent, const QString &name, TwipsRect at);

    // Geometry keeps the runtime's names: QWidget's own x() and width() are pixels.
    float Left() const { return m_left; }
    float Top() const { return m_top; }
    float Width() const { return m_width; }
    float Height() const { return m_height; }
    void setLeft(float twips);
    void setTop(float twips);
    void setWidth(float twips);
    void setHeight(float twips);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    BackStyle backStyle() const { return m_backStyle; }
    void setBackStyle(BackStyle style);
    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    // In pixels, drawn inside the shape's bounds; 0 draws no border.
    int borderWidth() const { return m_borderWidth; }
    void setBorderWidth(int pixels);

    // The figure's bounds on the client area, in (fractional) pixels.
    QRectF figure() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    void restyle();
    void drawFigure(QPainter &painter, const QRectF &bounds, qreal penScale) const;

    float m_left = 0;
    float m_top = 0;
    float m_width = 0;
    float m_height = 0;
    Kind m_kind = Kind::Rectangle;
    BackStyle m_backStyle = BackStyle::Transparent;
    QColor m_backColor = Qt::white;
    QColor m_borderColor = Qt::black;
    int m_borderWidth = 1;

    // The figure drawn once, copied while it moves by whole device pixels.
    QImage m_picture;
    QRectF m_pictureBounds; // where the figure lies in it, in device pixels
};

} // namespace ulmeno
