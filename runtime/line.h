// SPDX-License-Identifier: GPL-3.0-or-later
// The line control: a straight line drawn on its window between two points
// given in twips (singles). Its ends are set on whole device pixels, so a
// horizontal or vertical line stays crisp at any DPI. It takes no mouse input
// and no focus.
#pragma once

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QWidget>

namespace ulmeno {

class Line final : public QWidget
{
    Q_OBJECT

public:
    // from and to in twips on the window's client area.
    Line(QWidget *parent, const QString &name, QPointF from, QPointF to);

    float X1() const { return m_x1; }
    float Y1() const { return m_y1; }
    float X2() const { return m_x2; }
    float Y2() const { return m_y2; }

    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    // In pixels, centred on the line.
    int borderWidth() const { return m_borderWidth; }
    void setBorderWidth(int pixels);

    // The line on the client area, in (fractional) pixels, before snapping.
    QLineF path() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    float m_x1;
    float m_y1;
    float m_x2;
    float m_y2;
    QColor m_borderColor = Qt::black;
    int m_borderWidth = 1;
};

} // namespace ulmeno
