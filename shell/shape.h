// The shape control: a rectangle, oval or circle drawn on its window. Its
// place is held in twips as singles, so Left and Top read back exactly what
// was written; the picture is drawn at that exact place, antialiased, so it
// moves smoothly at any DPI. Like the line, it takes no mouse input and no
// focus: clicks go to what lies beneath.
#pragma once

#include "form.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QWidget>

class QPainter;

namespace ulmeno {

class Shape;

// While one lives, figures that move are shown when it ends rather than by a
// posted repaint: a handler's moves then reach the screen in the same turn of
// the event loop, as one picture. Nests; each shows what moved in its time.
class FiguresShownTogether
{
public:
    FiguresShownTogether();
    ~FiguresShownTogether();
    FiguresShownTogether(const FiguresShownTogether &) = delete;
    FiguresShownTogether &operator=(const FiguresShownTogether &) = delete;

private:
    friend class Shape;
    QList<QPointer<Shape>> m_moved;
    FiguresShownTogether *m_outer;
};

class Shape final : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { Rectangle, Oval, Circle };
    enum class BackStyle { Transparent, Opaque };

    Shape(QWidget *parent, const QString &name, TwipsRect at);
    ~Shape() override;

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
    // Draws the figure with a painter set up in the client area's coordinates.
    void paintOn(QPainter &painter) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class FiguresShownTogether;

    // The figure drawn once, at one fraction of a pixel from the device's
    // pixel grid, to be copied wherever it stands at the same fraction.
    struct Picture
    {
        QPointF offset; // in device pixels from the picture's corner
        QSizeF size;    // in device pixels
        qreal scaleX;
        qreal scaleY;
        QImage image;
    };

    void follow();
    void restyle();
    void present();
    bool paintInPlace(const QRect &area);
    void drawFigure(QPainter &painter) const;
    const QImage &pictureFor(const QTransform &toDevice, QPoint &at) const;

    float m_left = 0;
    float m_top = 0;
    float m_width = 0;
    float m_height = 0;
    Kind m_kind = Kind::Rectangle;
    BackStyle m_backStyle = BackStyle::Transparent;
    QColor m_backColor = Qt::white;
    QColor m_borderColor = Qt::black;
    int m_borderWidth = 1;

    // Where the figure stood on screen when it began to move, while the new
    // place waits to be shown.
    QRect m_shownAt;
    bool m_presentPending = false;
    mutable QList<Picture> m_pictures; // the latest first
};

} // namespace ulmeno
