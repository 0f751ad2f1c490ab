// SPDX-License-Identifier: GPL-3.0-or-later
#include "soundobject.h"

#include "devices.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace ulmeno {

// The picture is read from the resource once, here, and reused by every repaint.
SoundObject::SoundObject(QWidget *parent)
    : QWidget(parent)
    , m_picture(pictureResource())
{
    setToolTip(u"Dźwięk typu wave"_s);
    setAccessibleName(u"Dźwięk typu wave"_s);
    // Tab reaches the widget but a click does not focus it, so Enter and Space work only after
    // tabbing in.
    setFocusPolicy(Qt::TabFocus);
}

QString SoundObject::clipResource()
{
    return u":/ulmeno/clip.wav"_s;
}

QString SoundObject::pictureResource()
{
    return u":/ulmeno/loudspeaker.png"_s;
}

// A resource is ":/..." as a file path but "qrc:/..." as a URL, so ":/ulmeno/clip.wav" becomes
// "qrc:/ulmeno/clip.wav".
QUrl SoundObject::clipUrl()
{
    return QUrl(u"qrc"_s + clipResource());
}

void SoundObject::activate()
{
    // While the module cannot be loaded the player stays null, and each activation tries again.
    if (!m_player)
        m_player = devices::makeSoundPlayer(clipUrl(), this);
    if (m_player) {
        // Called by name because only a QObject is held here; stopping first makes every
        // activation start the clip over.
        QMetaObject::invokeMethod(m_player, "stop");
        QMetaObject::invokeMethod(m_player, "play");
    }
    // Emitted even when no player could be made.
    emit activated();
}

void SoundObject::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QSize size = m_picture.deviceIndependentSize().toSize();
    // Centred with integer division: a 33×33 widget and a 32×32 picture give an offset of (0, 0).
    painter.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), m_picture);
    if (hasFocus()) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        // Shrunk by one so the right and bottom edges of the one-pixel frame stay inside the
        // widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void SoundObject::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        activate();
}

void SoundObject::keyPressEvent(QKeyEvent *event)
{
    // Without a mouse the clip is played with Enter or Space.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        activate();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace ulmeno
