/*
 * Paints a rounded-rectangle outline with a single pen. Each setter stores its value and, only on
 * a real change, emits lookChanged and schedules a repaint. The lengths are clamped to zero or
 * more on the way in.
 */
#include "DashedOutline.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

DashedOutline::DashedOutline(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void DashedOutline::change(double& field, double value)
{
    // Negative lengths are stored as 0, e.g. setGap(-3) stores 0. Setting the stored value again
    // emits nothing.
    value = std::max(0.0, value);
    if (value == field)
        return;
    field = value;
    emit lookChanged();
    update();
}

void DashedOutline::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit lookChanged();
    update();
}

void DashedOutline::setLineWidth(double width) { change(lineWidth_, width); }
void DashedOutline::setRadius(double radius) { change(radius_, radius); }
void DashedOutline::setDash(double length) { change(dash_, length); }
void DashedOutline::setGap(double length) { change(gap_, length); }

void DashedOutline::paint(QPainter* painter)
{
    // Nothing is drawn when the line has no width, the colour is fully transparent, or the item is
    // no wider or taller than the line.
    if (lineWidth_ <= 0 || color_.alpha() == 0 || width() <= lineWidth_ || height() <= lineWidth_)
        return;
    QPen pen(color_, lineWidth_);
    pen.setCapStyle(Qt::FlatCap);
    // The pattern counts in line widths.
    if (dash_ > 0 && gap_ > 0)
        pen.setDashPattern({ dash_ / lineWidth_, gap_ / lineWidth_ });
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const double inset = lineWidth_ / 2;
    // The stroke is centred on the path, so the path is inset by half the line and its radius
    // shrinks by the same amount to keep the outer edge's radius, e.g. 16 − 0.75 = 15.25.
    const double r = std::max(0.0, radius_ - inset);
    QPainterPath path;
    path.addRoundedRect(QRectF(inset, inset, width() - lineWidth_, height() - lineWidth_), r, r);
    painter->drawPath(path);
}
