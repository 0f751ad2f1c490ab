#include "shape.h"

#include "line.h"
#include "twips.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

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

// Pictures of a figure a few pixels wide are kept; larger ones are drawn each time.
constexpr int MaxPicturePixels = 256 * 256;
constexpr qsizetype MaxPictures = 8;
// Places closer than this on the device's pixels share a picture.
constexpr qreal SamePlace = 1.0 / 4096;

QEvent::Type presentEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool near(qreal a, qreal b)
{
    return std::abs(a - b) < SamePlace;
}

// The innermost one alive; figures are shown in the GUI thread only.
FiguresShownTogether *shownTogether = nullptr;

} // namespace

FiguresShownTogether::FiguresShownTogether()
    : m_outer(std::exchange(shownTogether, this))
{
}

FiguresShownTogether::~FiguresShownTogether()
{
    shownTogether = m_outer;
    for (const QPointer<Shape> &shape : std::as_const(m_moved)) {
        if (shape)
            shape->present();
    }
}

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
    return {pixelsX(m_left), pixelsY(m_top), pixelsX(m_width), pixelsY(m_height)};
}

void Shape::restyle()
{
    m_pictures.clear();
    update();
}

void Shape::follow()
{
    // The widget is the whole pixels the figure touches and one more all
    // round, for the device pixels its edge touches at a fractional scale;
    // the figure itself is drawn at its exact, fractional place inside it.
    const QRect covered = figure().toAlignedRect().adjusted(-1, -1, 1, 1);
    if (!isVisible()) {
        if (covered != geometry())
            setGeometry(covered);
        return;
    }
    // On screen, a move is shown once however many of the four values the
    // handler changed, old and new place in one picture, after the handler.
    if (!m_presentPending) {
        m_presentPending = true;
        m_shownAt = geometry();
        if (shownTogether)
            shownTogether->m_moved << this;
        else
            QCoreApplication::postEvent(this, new QEvent(presentEvent()));
    }
    if (covered == geometry())
        return;
    // The widget follows at once (its place is what accessibility tools
    // report), but Qt is kept from repainting either place: present() does.
    QWidget *parent = parentWidget();
    const bool parentWasFrozen = parent->testAttribute(Qt::WA_UpdatesDisabled);
    const bool wasFrozen = testAttribute(Qt::WA_UpdatesDisabled);
    parent->setAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled);
    setGeometry(covered);
    setAttribute(Qt::WA_UpdatesDisabled, wasFrozen);
    parent->setAttribute(Qt::WA_UpdatesDisabled, parentWasFrozen);
}

bool Shape::event(QEvent *event)
{
    if (event->type() == presentEvent()) {
        present();
        return true;
    }
    return QWidget::event(event);
}

Shape::~Shape()
{
    // Gone before its move was shown: Qt clears the new place, not the old.
    if (m_presentPending && parentWidget())
        parentWidget()->update(m_shownAt);
}

void Shape::present()
{
    if (!std::exchange(m_presentPending, false))
        return;
    if (!isVisible()) {
        // Hidden before its move was shown: Qt clears the new place, not the old.
        if (parentWidget())
            parentWidget()->update(m_shownAt);
        return;
    }
    const QRect area = m_shownAt.united(geometry());
    if (!paintInPlace(area))
        parentWidget()->repaint(area);
}

bool Shape::paintInPlace(const QRect &area)
{
    // Straight into the window's backing store, without a round of paint
    // events, where that gives what the widgets would paint: nothing but
    // figures beneath, nothing at all above, a plain background. The parent
    // and its ancestors are taken to paint nothing but their background, as
    // a form's client area does.
    QWidget *top = window();
    QWindow *handle = top->windowHandle();
    QBackingStore *store = top->backingStore();
    if (!handle || !handle->isExposed() || !store || !updatesEnabled())
        return false;
    const qreal ratio = top->devicePixelRatioF();

    QWidget *parent = parentWidget();
    QList<const QWidget *> beneath;
    bool aboveUs = false;
    for (QObject *child : parent->children()) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        if (!widget || widget->isWindow() || widget->isHidden())
            continue;
        if (widget == this) {
            aboveUs = true;
            continue;
        }
        if (!widget->geometry().intersects(area))
            continue;
        if (aboveUs || !(qobject_cast<const Shape *>(widget) || qobject_cast<const Line *>(widget)))
            return false;
        beneath << widget;
    }
    QRect clip = top->rect();
    const QWidget *back = nullptr; // the one whose background shows beneath
    for (const QWidget *widget = parent;; widget = widget->parentWidget()) {
        if (widget->testAttribute(Qt::WA_StyledBackground) || widget->testAttribute(Qt::WA_TranslucentBackground)
            || widget->testAttribute(Qt::WA_NoSystemBackground) || widget->graphicsEffect()
            || (!widget->isWindow() && widget->testAttribute(Qt::WA_NativeWindow)) || !widget->updatesEnabled())
            return false;
        if (!back && (widget->isWindow() || widget->autoFillBackground()))
            back = widget;
        if (widget->isWindow())
            break;
        clip &= QRect(widget->mapTo(top, QPoint(0, 0)), widget->size());
        // Nor anything stacked above an ancestor.
        const QWidget *outer = widget->parentWidget();
        const QRect areaThere(parent->mapTo(outer, area.topLeft()), area.size());
        bool above = false;
        for (QObject *child : outer->children()) {
            const auto *sibling = qobject_cast<const QWidget *>(child);
            if (sibling == widget)
                above = true;
            else if (above && sibling && !sibling->isWindow() && !sibling->isHidden()
                     && sibling->geometry().intersects(areaThere))
                return false;
        }
    }
    const QBrush background = back->palette().brush(back->backgroundRole());
    if (background.style() != Qt::SolidPattern)
        return false;

    const QPoint offset = parent->mapTo(top, QPoint(0, 0));
    const QRect target = area.translated(offset) & clip;
    if (target.isEmpty())
        return true;
    // The device pixels wholly inside the target: nothing outside it is touched.
    const QRect device(QPoint(int(std::ceil(target.left() * ratio)), int(std::ceil(target.top() * ratio))),
                       QPoint(int(std::floor((target.right() + 1) * ratio)) - 1,
                              int(std::floor((target.bottom() + 1) * ratio)) - 1));
    store->beginPaint(target);
    {
        QPainter painter(store->paintDevice());
        painter.scale(1 / ratio, 1 / ratio);
        painter.setClipRect(device);
        painter.fillRect(device, background);
        painter.resetTransform();
        painter.translate(offset);
        for (const QWidget *widget : std::as_const(beneath)) {
            if (const auto *line = qobject_cast<const Line *>(widget))
                line->paintOn(painter);
            else
                static_cast<const Shape *>(widget)->paintOn(painter);
        }
        paintOn(painter);
    }
    store->endPaint();
    store->flush(target, handle);
    return true;
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.translate(-QPointF(pos()));
    paintOn(painter);
}

void Shape::paintOn(QPainter &painter) const
{
    const QTransform toDevice = painter.deviceTransform();
    QPoint at;
    const QImage *picture = toDevice.type() <= QTransform::TxScale ? &pictureFor(toDevice, at) : nullptr;
    painter.save();
    if (picture && !picture->isNull()) {
        // Whole device pixels apart from where it was drawn: copied, not resampled.
        painter.setTransform(toDevice.inverted() * painter.transform());
        painter.drawImage(QRectF(at, picture->size()), *picture);
    } else {
        drawFigure(painter);
    }
    painter.restore();
}

const QImage &Shape::pictureFor(const QTransform &toDevice, QPoint &at) const
{
    static const QImage none;
    const QRectF device = toDevice.mapRect(figure());
    at = QPoint(int(std::floor(device.left())), int(std::floor(device.top())));
    const QPointF offset = device.topLeft() - at;
    for (qsizetype i = 0; i < m_pictures.size(); ++i) {
        const Picture &picture = m_pictures.at(i);
        if (near(picture.offset.x(), offset.x()) && near(picture.offset.y(), offset.y())
            && near(picture.size.width(), device.width()) && near(picture.size.height(), device.height())
            && near(picture.scaleX, toDevice.m11()) && near(picture.scaleY, toDevice.m22())) {
            m_pictures.move(i, 0);
            return m_pictures.first().image;
        }
    }
    const QSize pixels(int(std::ceil(device.right())) - at.x(), int(std::ceil(device.bottom())) - at.y());
    if (pixels.isEmpty() || qint64(pixels.width()) * pixels.height() > MaxPicturePixels)
        return none;
    // Drawn on transparency and laid over what lies beneath, it gives the
    // same pixels as drawing the figure there.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setTransform(toDevice * QTransform::fromTranslate(-at.x(), -at.y()));
        drawFigure(painter);
    }
    m_pictures.prepend({offset, device.size(), toDevice.m11(), toDevice.m22(), std::move(image)});
    if (m_pictures.size() > MaxPictures)
        m_pictures.removeLast();
    return m_pictures.first().image;
}

void Shape::drawFigure(QPainter &painter) const
{
    QRectF box = figure();
    if (m_kind == Kind::Circle) {
        const qreal side = std::min(box.width(), box.height());
        box = QRectF(box.center() - QPointF(side, side) / 2, QSizeF(side, side));
    }
    // The border lies inside the bounds, as the pen is centred on the outline.
    const qreal inset = m_borderWidth / 2.0;
    box.adjust(inset, inset, -inset, -inset);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_borderWidth > 0 ? QPen(m_borderColor, m_borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(m_backStyle == BackStyle::Opaque ? QBrush(m_backColor) : QBrush(Qt::NoBrush));
    if (m_kind == Kind::Rectangle)
        painter.drawRect(box);
    else
        painter.drawEllipse(box);
}

} // namespace ulmeno
