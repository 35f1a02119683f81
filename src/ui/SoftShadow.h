#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A soft drop shadow of a rounded rectangle, in any colour: a nine-patch blurred once per
// colour, blur and corner radius, then stretched to the item. No shader, and being a painted
// image it stays inside the clips of the items around it on every renderer.
// Properties: color, blurRadius (the reach of the blur as the shadow radius of the look, in
// points), cornerRadius (of the shape), extent (read-only: how far the blur reaches past the
// shape). Place the item over the shape grown by `extent` on every side, offset as wanted.
class SoftShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(double blurRadius READ blurRadius WRITE setBlurRadius NOTIFY lookChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY lookChanged)
    Q_PROPERTY(double extent READ extent NOTIFY lookChanged)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double blurRadius() const { return blurRadius_; }
    void setBlurRadius(double radius);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double extent() const { return extentFor(blurRadius_); }

    void paint(QPainter* painter) override;

    // How far a blur of this radius reaches past the shape (three standard deviations).
    static int extentFor(double blurRadius);
    // The nine-patch: the shape grown by the extent, with equal borders of ninePatchBorder();
    // the one pixel in the middle is the shadow under the shape's inside.
    static QImage ninePatch(const QColor& color, double blurRadius, double cornerRadius);
    static int ninePatchBorder(double blurRadius, double cornerRadius);

signals:
    void lookChanged();

private:
    QColor color_ = Qt::black;
    double blurRadius_ = 16;
    double cornerRadius_ = 20;
};
