#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The dashed inner outline of a rounded rectangle filling the item. Painted, not a Shape, so
// the clips of the items around it hold on the software renderer too.
// Properties: color, lineWidth (the line lies inside the item), radius (of the outer edge),
// dash and gap (lengths in points).
class DashedOutline : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lookChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY lookChanged)
    Q_PROPERTY(double dash READ dash WRITE setDash NOTIFY lookChanged)
    Q_PROPERTY(double gap READ gap WRITE setGap NOTIFY lookChanged)

public:
    explicit DashedOutline(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    double radius() const { return radius_; }
    void setRadius(double radius);
    double dash() const { return dash_; }
    void setDash(double length);
    double gap() const { return gap_; }
    void setGap(double length);

    void paint(QPainter* painter) override;

signals:
    void lookChanged();

private:
    void change(double& field, double value);

    QColor color_ = Qt::white;
    double lineWidth_ = 1.5;
    double radius_ = 16;
    double dash_ = 6;
    double gap_ = 5;
};
