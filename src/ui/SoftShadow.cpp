/*
 * Builds a soft shadow as one square nine-patch image and stretches its pieces over the item in
 * the scene graph. makeAlpha draws an antialiased rounded rectangle with a transparent margin of
 * the extent around it and blurs its coverage with a normalised Gaussian kernel through blur;
 * colour then turns that coverage into premultiplied pixels of one colour. ninePatch caches both
 * stages in static hashes behind a mutex, and pieces maps the patch's borders and one-pixel middle
 * onto the item's size. updatePaintNode keeps a ShadowNode whose texture is replaced only when the
 * rounded look changes, while the nine rectangles are set again on every update.
 */
#include "SoftShadow.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A Gaussian blur of a square alpha map that is symmetric about its middle row and column, zero
// outside it: rows, then columns, over the top-left quarter only, which is then mirrored. The
// inner loops run over contiguous memory so the compiler vectorises them.
void blur(std::vector<float>& values, int side, const std::vector<float>& kernel)
{
    // Taps on each side of the centre tap; with the kernel makeAlpha builds, this equals the
    // extent.
    const int reach = int(kernel.size() / 2);
    // side is odd (2 * border + 1), so side / 2 is the middle index: for side 9, half is 5 and
    // covers indices 0 to 4, the middle being 4.
    const int half = side / 2 + 1; // the outputs worked out: the quarter and the middle line
    // Output rows 0 to half - 1 read up to reach rows further down, so the row pass must produce
    // half + reach rows, clipped to the image.
    const int rows = std::min(side, half + reach); // the rows the columns' pass reads
    std::vector<float> across(size_t(rows * half), 0.f);
    for (int y = 0; y < rows; ++y) {
        const float* in = &values[size_t(y * side)];
        float* out = &across[size_t(y * half)];
        for (int k = -reach; k <= reach; ++k) {
            const float weight = kernel[size_t(k + reach)];
            // from and to keep x + k inside 0..side, so pixels beyond the image count as zero.
            const int from = std::max(0, -k);
            const int to = std::min(half, side - k);
            for (int x = from; x < to; ++x)
                out[x] += in[x + k] * weight;
        }
    }
    std::vector<float> down(size_t(half * half), 0.f);
    for (int y = 0; y < half; ++y) {
        float* out = &down[size_t(y * half)];
        for (int k = -reach; k <= reach; ++k) {
            const int source = y + k;
            // Rows past the image are zero and are skipped.
            if (source < 0 || source >= rows)
                continue;
            const float weight = kernel[size_t(k + reach)];
            const float* in = &across[size_t(source * half)];
            for (int x = 0; x < half; ++x)
                out[x] += in[x] * weight;
        }
    }
    // Mirrors the quarter back over the whole image: for side 9, row 6 copies quarter row min(6,
    // 2) = 2. This is exact only because the input is symmetric about its middle row and column.
    for (int y = 0; y < side; ++y) {
        const float* in = &down[size_t(std::min(y, side - 1 - y) * half)];
        float* out = &values[size_t(y * side)];
        for (int x = 0; x < side; ++x)
            out[x] = in[std::min(x, side - 1 - x)];
    }
}

// The blurred shape's coverage, shared by every colour.
std::vector<float> makeAlpha(int blurRadius, int corner)
{
    // With blur 16 and corner 20: extent 24, border 20 + 48 = 68, side 137.
    const int extent = SoftShadow::extentFor(blurRadius);
    const int border = corner + 2 * extent;
    const int side = 2 * border + 1;

    QImage shape(side, side, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The shape leaves a transparent margin of extent on every side. The middle pixel at index
        // border sits corner + extent inside the edge, so the kernel's reach from the middle row
        // and column never touches the rounded corners: they hold the straight-edge profile that
        // can be stretched.
        path.addRoundedRect(QRectF(extent, extent, side - 2 * extent, side - 2 * extent), corner, corner);
        painter.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(size_t(side * side));
    for (int y = 0; y < side; ++y) {
        // The image is 32-bit ARGB, so each scanline is read as QRgb words and only the alpha byte
        // is kept.
        const QRgb* row = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < side; ++x)
            alpha[size_t(y * side + x)] = float(qAlpha(row[x])) / 255.f;
    }

    // A blur of 0 leaves the sharp antialiased shape, with an extent of 0.
    if (blurRadius > 0) {
        // sigma is half the radius; extent is 1.5 times the radius, which is three sigma.
        const double sigma = blurRadius / 2.0;
        std::vector<float> kernel(size_t(2 * extent + 1));
        float total = 0;
        for (int k = -extent; k <= extent; ++k) {
            kernel[size_t(k + extent)] = float(std::exp(-(k * k) / (2 * sigma * sigma)));
            total += kernel[size_t(k + extent)];
        }
        // Normalising to a sum of 1 keeps the flat inside of the shape at full coverage after the
        // blur.
        for (float& k : kernel)
            k /= total;
        blur(alpha, side, kernel);
    }
    return alpha;
}

QImage colour(const std::vector<float>& alpha, const QColor& color)
{
    // The alpha map is square, so its side is the root of its size.
    const int side = int(std::lround(std::sqrt(double(alpha.size()))));
    QImage patch(side, side, QImage::Format_ARGB32_Premultiplied);
    const double colorAlpha = color.alphaF();
    for (int y = 0; y < side; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(patch.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // a is coverage times the colour's own alpha, kept within 0..1; premultiplied pixels
            // scale every channel by it.
            const double a = std::clamp(double(alpha[size_t(y * side + x)]) * colorAlpha, 0.0, 1.0);
            row[x] = qRgba(int(std::lround(color.red() * a)), int(std::lround(color.green() * a)),
                           int(std::lround(color.blue() * a)), int(std::lround(255 * a)));
        }
    }
    return patch;
}

// The scene graph's part of one shadow: the nine pieces over one texture of the patch, which is
// made again only when the colour, blur or corner changes.
class ShadowNode : public QSGNode {
public:
    // The look the texture was made for, built in the same form as ninePatch's cache key.
    QString key;
    // Owned here and shared by all nine pieces.
    std::unique_ptr<QSGTexture> texture;
    // Children of this node, so the scene graph deletes them with it.
    std::array<QSGImageNode*, 9> pieces {};
};

} // namespace

SoftShadow::SoftShadow(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents, true);
}

void SoftShadow::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit lookChanged();
    update();
}

void SoftShadow::setBlurRadius(double radius)
{
    // Negative radii count as 0. The comparison is exact, so a change that rounds to the same
    // pixels still emits and updates, but updatePaintNode then keeps its texture.
    radius = std::max(0.0, radius);
    if (radius == blurRadius_)
        return;
    blurRadius_ = radius;
    emit lookChanged();
    update();
}

void SoftShadow::setCornerRadius(double radius)
{
    radius = std::max(0.0, radius);
    if (radius == cornerRadius_)
        return;
    cornerRadius_ = radius;
    emit lookChanged();
    update();
}

int SoftShadow::extentFor(double blurRadius)
{
    // The blur's standard deviation is half the radius; three of them hold all that shows.
    return int(std::ceil(1.5 * std::max(0.0, std::round(blurRadius))));
}

int SoftShadow::ninePatchBorder(double blurRadius, double cornerRadius)
{
    // Must equal makeAlpha's border (corner + 2 * extent), or the pieces' source rectangles miss
    // the patch's middle pixel.
    return int(std::round(std::max(0.0, cornerRadius))) + 2 * extentFor(blurRadius);
}

QImage SoftShadow::ninePatch(const QColor& color, double blurRadius, double cornerRadius)
{
    // Rounding makes fractional radii that round alike share one cached patch.
    const int blur = int(std::round(std::max(0.0, blurRadius)));
    const int corner = int(std::round(std::max(0.0, cornerRadius)));
    // The scene graph asks on the render thread; tests ask on the main one.
    static QMutex mutex;
    // Shapes carry no colour, so each blur and corner pair is blurred once for every colour.
    static QHash<quint64, std::shared_ptr<const std::vector<float>>> shapes;
    static QHash<QString, QImage> made;
    // Blur in the high 32 bits, corner in the low ones.
    const quint64 shapeKey = (quint64(quint32(blur)) << 32) | quint32(corner);
    const QString key = QStringLiteral("%1/%2/%3").arg(color.rgba()).arg(blur).arg(corner);
    // The lock is held while a patch is made, so a second caller for the same look waits and then
    // finds it in the cache.
    QMutexLocker lock(&mutex);
    auto found = made.constFind(key);
    if (found != made.constEnd())
        return *found;
    // Accents and corner radii are few; animated corners still must not grow these without end.
    if (made.size() > 256)
        made.clear();
    if (shapes.size() > 64)
        shapes.clear();
    // operator[] inserts an empty pointer for a new pair, which the next line fills.
    std::shared_ptr<const std::vector<float>>& alpha = shapes[shapeKey];
    if (!alpha)
        alpha = std::make_shared<const std::vector<float>>(makeAlpha(blur, corner));
    const QImage patch = colour(*alpha, color);
    made.insert(key, patch);
    return patch;
}

// Example with border 68 and side 137: on 100 x 50, mx = 50, my = 25, right = 50 and bottom = 25,
// so the middles have no width or height and the 68-pixel corners shrink to 50 x 25.
std::array<SoftShadow::Piece, 9> SoftShadow::pieces(QSizeF size, double border, double side)
{
    const double w = size.width();
    const double h = size.height();
    // A shape smaller than the corners takes the corners scaled down. The pieces meet on whole
    // pixels: pieces that share a fractional edge both blend it and leave a seam.
    const double mx = std::floor(std::min(border, w / 2));
    const double my = std::floor(std::min(border, h / 2));
    // ceil keeps the right column on a whole pixel: with w = 200.5, right is 133, so the middle is
    // 65 wide and the right column 67.5.
    const double right = std::max(mx, std::ceil(w - mx));
    const double bottom = std::max(my, std::ceil(h - my));
    const double sourceX[] = { 0, border, border + 1 };
    // The middle piece is the single pixel at border; with side = 2 * border + 1 the last column
    // is border wide, like the first.
    const double sourceW[] = { border, 1, side - border - 1 };
    const double targetX[] = { 0, mx, right };
    const double targetW[] = { mx, right - mx, w - right };
    const double targetY[] = { 0, my, bottom };
    const double targetH[] = { my, bottom - my, h - bottom };
    std::array<Piece, 9> result;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            Piece& piece = result[size_t(row * 3 + column)];
            // The patch is square, so the rows reuse the columns' source offsets.
            piece.source = QRectF(sourceX[column], sourceX[row], sourceW[column], sourceW[row]);
            // A piece with no width or height keeps an empty target and is not drawn.
            if (targetW[column] > 0 && targetH[row] > 0)
                piece.target = QRectF(targetX[column], targetY[row], targetW[column], targetH[row]);
        }
    }
    return result;
}

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The pieces are placed in item coordinates, so a move alone needs no new rectangles.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode* SoftShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    // old is null or a ShadowNode built here below.
    auto* node = static_cast<ShadowNode*>(old);
    // Returning null after deleting drops the content; the next update that can draw builds a
    // fresh node.
    if (width() <= 0 || height() <= 0 || color_.alpha() == 0 || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new ShadowNode;
        for (QSGImageNode*& piece : node->pieces) {
            piece = window()->createImageNode();
            piece->setFiltering(QSGTexture::Linear);
            node->appendChildNode(piece);
        }
    }
    const int blur = int(std::round(blurRadius_));
    const int corner = int(std::round(cornerRadius_));
    const QString key = QStringLiteral("%1/%2/%3").arg(color_.rgba()).arg(blur).arg(corner);
    // Same key form as ninePatch's cache, so the texture is remade only when the rounded colour,
    // blur or corner changes.
    if (key != node->key || !node->texture) {
        node->texture.reset(window()->createTextureFromImage(ninePatch(color_, blurRadius_, cornerRadius_)));
        node->key = key;
        for (QSGImageNode* piece : node->pieces)
            piece->setTexture(node->texture.get());
    }
    // The patch is square, so its width is its side.
    const double side = node->texture->textureSize().width();
    const std::array<Piece, 9> placed = pieces(size(), ninePatchBorder(blurRadius_, cornerRadius_), side);
    // Every update places all nine pieces again, since the size may have changed.
    for (size_t i = 0; i < placed.size(); ++i) {
        node->pieces[i]->setSourceRect(placed[i].source);
        node->pieces[i]->setRect(placed[i].target);
    }
    return node;
}
