#pragma once

#include <QColor>
#include <QRectF>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <array>

// A soft drop shadow of a rounded rectangle, in any colour: a nine-patch blurred once per blur
// and corner radius (and coloured once per colour), its nine pieces stretched to the item by the
// scene graph. No shader, and no painting per frame: a tile that grows or fades moves the pieces
// only, so the frame's sync (which holds the GUI thread) does not wait for a repaint. Being
// image nodes, the pieces stay inside the clips of the items around it on every renderer.
// Properties: color, blurRadius (the reach of the blur as the shadow radius of the look, in
// points), cornerRadius (of the shape), extent (read-only: how far the blur reaches past the
// shape). Place the item over the shape grown by `extent` on every side, offset as wanted.
class SoftShadow : public QQuickItem {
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

    // How far a blur of this radius reaches past the shape (three standard deviations).
    static int extentFor(double blurRadius);
    // The nine-patch: the shape grown by the extent, with equal borders of ninePatchBorder();
    // the one pixel in the middle is the shadow under the shape's inside.
    static QImage ninePatch(const QColor& color, double blurRadius, double cornerRadius);
    static int ninePatchBorder(double blurRadius, double cornerRadius);

    // Where the nine pieces of a patch of `side` with `border` go on an item of `size`: for
    // each, the source rectangle in the patch and the target one in the item (empty: not drawn).
    struct Piece {
        QRectF source;
        QRectF target;
    };
    static std::array<Piece, 9> pieces(QSizeF size, double border, double side);

signals:
    void lookChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QColor color_ = Qt::black;
    double blurRadius_ = 16;
    double cornerRadius_ = 20;
};
