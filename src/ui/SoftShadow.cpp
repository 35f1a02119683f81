#include "SoftShadow.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One pass of a Gaussian blur along rows (step 1) or columns (step = width).
void blurPass(std::vector<float>& values, int width, int height, bool alongRows, const std::vector<float>& kernel)
{
    const int reach = int(kernel.size() / 2);
    const int length = alongRows ? width : height;
    const int lines = alongRows ? height : width;
    std::vector<float> line(size_t(length), 0.f);
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> float& { return alongRows ? values[size_t(l * width + i)] : values[size_t(i * width + l)]; };
        for (int i = 0; i < length; ++i) {
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int j = i + k;
                if (j >= 0 && j < length)
                    sum += at(j) * kernel[size_t(k + reach)];
            }
            line[size_t(i)] = sum;
        }
        for (int i = 0; i < length; ++i)
            at(i) = line[size_t(i)];
    }
}

QImage makeNinePatch(const QColor& color, int blur, int corner)
{
    const int extent = SoftShadow::extentFor(blur);
    const int border = corner + 2 * extent;
    const int side = 2 * border + 1;

    QImage shape(side, side, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(extent, extent, side - 2 * extent, side - 2 * extent), corner, corner);
        painter.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(size_t(side * side));
    for (int y = 0; y < side; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < side; ++x)
            alpha[size_t(y * side + x)] = float(qAlpha(row[x])) / 255.f;
    }

    if (blur > 0) {
        const double sigma = blur / 2.0;
        std::vector<float> kernel(size_t(2 * extent + 1));
        float total = 0;
        for (int k = -extent; k <= extent; ++k) {
            kernel[size_t(k + extent)] = float(std::exp(-(k * k) / (2 * sigma * sigma)));
            total += kernel[size_t(k + extent)];
        }
        for (float& k : kernel)
            k /= total;
        blurPass(alpha, side, side, true, kernel);
        blurPass(alpha, side, side, false, kernel);
    }

    QImage patch(side, side, QImage::Format_ARGB32_Premultiplied);
    const double colorAlpha = color.alphaF();
    for (int y = 0; y < side; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(patch.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const double a = std::clamp(double(alpha[size_t(y * side + x)]) * colorAlpha, 0.0, 1.0);
            row[x] = qRgba(int(std::lround(color.red() * a)), int(std::lround(color.green() * a)),
                           int(std::lround(color.blue() * a)), int(std::lround(255 * a)));
        }
    }
    return patch;
}

} // namespace

SoftShadow::SoftShadow(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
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
    return int(std::round(std::max(0.0, cornerRadius))) + 2 * extentFor(blurRadius);
}

QImage SoftShadow::ninePatch(const QColor& color, double blurRadius, double cornerRadius)
{
    const int blur = int(std::round(std::max(0.0, blurRadius)));
    const int corner = int(std::round(std::max(0.0, cornerRadius)));
    // Painted items may paint on the render thread.
    static QMutex mutex;
    static QHash<QString, QImage> made;
    const QString key = QStringLiteral("%1/%2/%3").arg(color.rgba()).arg(blur).arg(corner);
    QMutexLocker lock(&mutex);
    auto found = made.constFind(key);
    if (found != made.constEnd())
        return *found;
    // Accents and corner radii are few; animated corners still must not grow this without end.
    if (made.size() > 256)
        made.clear();
    const QImage patch = makeNinePatch(color, blur, corner);
    made.insert(key, patch);
    return patch;
}

void SoftShadow::paint(QPainter* painter)
{
    const double w = width();
    const double h = height();
    if (w <= 0 || h <= 0 || color_.alpha() == 0)
        return;
    const QImage patch = ninePatch(color_, blurRadius_, cornerRadius_);
    const double border = ninePatchBorder(blurRadius_, cornerRadius_);
    const double side = patch.width();
    // A shape smaller than the corners takes the corners scaled down. The pieces meet on whole
    // pixels: pieces that share a fractional edge both blend it and leave a seam.
    const double mx = std::floor(std::min(border, w / 2));
    const double my = std::floor(std::min(border, h / 2));
    const double right = std::max(mx, std::ceil(w - mx));
    const double bottom = std::max(my, std::ceil(h - my));
    const double sourceX[] = { 0, border, border + 1 };
    const double sourceW[] = { border, 1, side - border - 1 };
    const double targetX[] = { 0, mx, right };
    const double targetW[] = { mx, right - mx, w - right };
    const double targetY[] = { 0, my, bottom };
    const double targetH[] = { my, bottom - my, h - bottom };
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (targetW[column] <= 0 || targetH[row] <= 0)
                continue;
            painter->drawImage(QRectF(targetX[column], targetY[row], targetW[column], targetH[row]), patch,
                               QRectF(sourceX[column], sourceX[row], sourceW[column], sourceW[row]));
        }
    }
}
