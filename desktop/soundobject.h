// SPDX-License-Identifier: GPL-3.0-or-later
// OLE1's stand-in: the embedded sound clip, shown by its stored picture and
// played on double-click.
#pragma once

#include <QPixmap>
#include <QUrl>
#include <QWidget>

namespace ulmeno {

class SoundObject final : public QWidget
{
    Q_OBJECT

public:
    explicit SoundObject(QWidget *parent = nullptr);

    static QUrl clipUrl();
    static QString clipResource();
    static QString pictureResource();

    // Plays the clip from its start; quietly nothing where there is no audio device.
    void activate();
    // The player (a QSoundEffect), made on first activation: the sound
    // libraries are loaded only then (devices.h).
    QObject *player() const { return m_player; }

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPixmap m_picture;
    QObject *m_player = nullptr;
};

} // namespace ulmeno
