/*
 * Computes the mascot's animation as a pure function of state and time, and builds its outlines
 * for any target rectangle. `cyc` and `wave` turn the clock into positions within repeating
 * cycles. `eyeSquash` and `frame` combine them into a Frame of offsets, scales, angles and overlay
 * lists that a renderer applies to fixed placements. The same state and time always give the same
 * Frame, so frames can be computed on demand without stored state. The shape builders use design
 * coordinates: the card keeps its 140 × 178 aspect, while the folders and marks stretch to fill
 * their rectangle.
 */
#include "MascotScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

// The canvas's tangent arc: a line towards `corner`, then an arc of `radius` that turns onto
// the line from `corner` to `towards`.
void tangentArc(QPainterPath& path, QPointF corner, QPointF towards, double radius)
{
    const QPointF from = path.currentPosition();
    auto unit = [](QPointF v) {
        const double len = std::hypot(v.x(), v.y());
        return len > 0 ? v / len : QPointF();
    };
    const QPointF u1 = unit(from - corner);
    const QPointF u2 = unit(towards - corner);
    const double cosTheta = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const double theta = std::acos(cosTheta);
    // A zero radius, or lines that are parallel or reversed, leave no single tangent circle, so
    // the corner is drawn sharp.
    if (radius <= 0 || theta < 1e-9 || std::abs(theta - pi) < 1e-9) {
        path.lineTo(corner);
        return;
    }
    // d is the distance from the corner to each tangent point. For example, at a right angle d =
    // radius / tan 45° = radius.
    const double d = radius / std::tan(theta / 2);
    const QPointF t1 = corner + u1 * d;
    const QPointF t2 = corner + u2 * d;
    // The centre lies on the corner's bisector at radius / sin(θ/2). For the card's bottom-right
    // corner, which comes down from above and turns left, that is radius left and radius up from
    // the corner.
    const QPointF centre = corner + unit(u1 + u2) * (radius / std::sin(theta / 2));
    path.lineTo(t1);
    // QPainterPath angles grow counter-clockwise on screen (y down).
    auto angleOf = [&](QPointF p) { return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180 / pi; };
    const double start = angleOf(t1);
    double sweep = angleOf(t2) - start;
    // The sweep is normalised to at most half a turn each way, so the arc takes the short way
    // round the corner.
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start, sweep);
}

} // namespace

namespace MascotScene {

double cyc(double t, double period, double delay)
{
    // For example, t = -1 with period 4 gives fmod -1, which becomes 3 and so 0.75.
    double r = std::fmod(t + delay, period);
    if (r < 0)
        r += period;
    double c = r / period;
    // A tiny negative remainder plus the period can round up to a whole cycle.
    if (c >= 1.0 || c < 0.0)
        c = 0.0;
    return c;
}

double wave(double t, double period)
{
    // Half a period in, cos(π) = -1, so the result is (1 + 1) / 2 = 1.
    return (1 - std::cos(2 * pi * cyc(t, period))) / 2;
}

double eyeSquash(MascotState state, double t, double delay)
{
    switch (state) {
    // Idle eyes stay nearly shut, between 0.08 and 0.14 of full height, breathing on a 6 s cycle.
    case MascotState::idle:
        return 0.08 + 0.06 * wave(t, 6);
    case MascotState::workingOnFile: {
        // A blink centred at 0.9 of each 1.4 s cycle. At cycle 0.95, u = 0.05 and the eye is 1 −
        // 0.88 × 0.5 = 0.56 high.
        const double u = std::abs(cyc(t, 1.4, delay) - 0.9);
        return u < 0.1 ? 1 - 0.88 * (1 - u / 0.1) : 1;
    }
    case MascotState::failed: {
        // A failed mascot's eyes widen, peaking at 1.22 for a short window after 0.78 of each 4.8
        // s cycle.
        const double u = cyc(t, 4.8, delay) - 0.78;
        return (u >= 0 && u < 0.18) ? 1 + 0.22 * std::sin(pi * u / 0.18) : 1;
    }
    default: {
        const double u = std::abs(cyc(t, 5.4, delay) - 0.9);
        return u < 0.08 ? 1 - 0.88 * (1 - u / 0.08) : 1;
    }
    }
}

Frame frame(MascotState state, double t)
{
    Frame f;
    f.state = state;
    f.time = t;
    // Every state except completed bobs up to 3.5 units; the completed state's hop sets its own
    // vertical motion instead.
    f.bob = state == MascotState::completed ? 0 : 3.5 * wave(t, 4.4);

    if (state == MascotState::workingOnFile) {
        const double g = wave(t, 1.2);
        f.folderPulse = QSizeF(1 + 0.07 * g, 1 + 0.03 * g);
    }
    if (state == MascotState::failed) {
        // The shake is a light wobble before 0.68 of the cycle. It is followed by a fast burst
        // whose strength rises and falls between 0.68 and 0.98.
        const double c = cyc(t, 4.8);
        const double e = (c >= 0.68 && c < 0.98) ? std::sin(pi * (c - 0.68) / 0.3) : 0;
        const double s = (c < 0.68 ? 0.25 * std::sin(9 * t) : 0) + e * std::sin(46 * t);
        f.folderShiftX = 4 * s;
        f.folderRotation = 4 * s * 0.28;

        const double u = c - 0.7;
        // The card rests 34 units down and rises during a 0.22-long window. At c = 0.81, u = 0.11
        // and the sine peaks, so the sink is 0.
        f.cardSink = (u >= 0 && u < 0.22) ? 34 * (1 - std::sin(pi * u / 0.22)) : 34;
    }

    if (state == MascotState::welcome) {
        f.hasFlap = true;
        const double c = cyc(t, 4.5);
        const double g = c < 0.62 ? std::sin(pi * c / 0.62) : 0;
        // The clamp keeps the flap at least slightly open and caps its opening at 0.7.
        f.flapScaleY = std::clamp(g, 0.03, 0.7);
        f.flapRotation = 45 + 10 * g * std::sin(26 * c);
    }

    switch (state) {
    case MascotState::awaitingInput:
        f.cardRotation = -12 + 4 * std::sin(2 * pi * cyc(t, 1.8));
        break;
    case MascotState::scanning: {
        f.cardRotation = -12 + 16 * std::sin(2 * pi * cyc(t, 2.6));
        const double s = 1 + (1.08 - 1) * wave(t, 2.6);
        f.cardSquash = QSizeF(s, s);
        f.eyeShiftX = 9 * std::sin(2 * pi * cyc(t, 2.6));
        break;
    }
    case MascotState::workingOnFile: {
        const double w = wave(t, 0.3);
        f.cardRotation = -12 + 5 * w;
        f.cardSquash = QSizeF(1 + 0.05 * w, 1 - 0.09 * w);
        f.cardOffset = 3 * w;
        break;
    }
    case MascotState::completed: {
        const double c = cyc(t, 2.2);
        // The hop is a parabola over the first 0.6 of the cycle. At c = 0.3, a = 0.5 and hop = 1,
        // so the card lifts 26 units and scales to 1.1.
        const double a = c / 0.6;
        const double hop = c < 0.6 ? 4 * a * (1 - a) : 0;
        const double dip = c < 0.08 ? 0.06 * std::sin(pi * c / 0.08) : 0;
        const double s = 1 + 0.1 * hop - dip;
        f.cardSquash = QSizeF(s, s);
        f.cardOffset = -26 * hop;
        break;
    }
    default:
        break;
    }

    f.leftEye = eyeSquash(state, t, 0);
    // The 0.05 s delay blinks the right eye just after the left.
    f.rightEye = eyeSquash(state, t, 0.05);

    if (state == MascotState::workingOnFile) {
        for (int n = 0; n < 4; ++n) {
            // Each of the four sparks starts 0.3 s after the previous one and falls 46 units per
            // 1.2 s cycle. It fades in over the first 12% and shrinks and fades after 85%.
            const double c = cyc(t, 1.2, 0.3 * n);
            const double fade = std::max(0.0, (c - 0.85) / 0.15);
            Spark spark;
            spark.side = sparkSides[n];
            spark.scale = 1 - 0.7 * fade;
            spark.opacity = c < 0.12 ? c / 0.12 : 1 - fade;
            spark.centre = QPointF(168 + 22 * n, 94 + 46 * c);
            f.sparks.append(spark);
        }
    }

    f.hasMark = state == MascotState::completed || state == MascotState::failed;
    f.markIsError = state == MascotState::failed;

    if (state == MascotState::awaitingInput) {
        f.hasBubble = true;
        f.bubbleCentreY = 75 - 7 * wave(t, 1.8);
    }

    if (state == MascotState::idle) {
        for (int n = 0; n < 3; ++n) {
            // The three marks are staggered by 1.2 s, a third of the 3.6 s cycle, so they rise
            // evenly spaced. Each fades in, holds at 0.9 and fades out.
            const double c = cyc(t, 3.6, 1.2 * n);
            SleepMark mark;
            if (c < 0.15)
                mark.opacity = c / 0.15;
            else if (c <= 0.8)
                mark.opacity = 0.9;
            else
                mark.opacity = std::max(0.0, (1 - c) / 0.2);
            mark.scale = 0.6 + 0.5 * c;
            mark.offset = QPointF(10 * c, -55 * c);
            f.sleepMarks.append(mark);
        }
    }
    return f;
}

QPainterPath cardShape(const QRectF& r)
{
    // q is the largest uniform scale that fits the 140 × 178 card in r, and origin centres the
    // card in the leftover space.
    const double q = std::min(r.width() / 140, r.height() / 178);
    const QPointF origin(r.left() + (r.width() - 140 * q) / 2, r.top() + (r.height() - 178 * q) / 2);
    auto p = [&](double x, double y) { return origin + QPointF(x * q, y * q); };
    const double radius = 9 * q;

    QPainterPath path;
    path.moveTo(p(9, 0));
    path.lineTo(p(106, 0));
    // The top-right corner is cut diagonally. The other three corners are rounded by tangentArc,
    // and the left edge has an 8-unit notch between y = 100 and 116.
    path.lineTo(p(140, 34));
    tangentArc(path, p(140, 178), p(131, 178), radius);
    tangentArc(path, p(0, 178), p(0, 169), radius);
    path.lineTo(p(0, 116));
    path.lineTo(p(8, 116));
    path.lineTo(p(8, 100));
    path.lineTo(p(0, 100));
    tangentArc(path, p(0, 0), p(9, 0), radius);
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

QPainterPath foldShape(const QRectF& r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.center().x(), r.top());
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

namespace {
QPointF stretched(const QRectF& r, double x, double y)
{
    // Maps the 220 × 203 folder design space onto r, stretching each axis on its own.
    return QPointF(r.left() + x * r.width() / 220, r.top() + y * r.height() / 203);
}
} // namespace

QPainterPath folderShape(const QRectF& r)
{
    auto p = [&](double x, double y) { return stretched(r, x, y); };
    QPainterPath path;
    path.moveTo(p(10, 0));
    path.lineTo(p(210, 0));
    path.quadTo(p(220, 0), p(218, 11));
    path.lineTo(p(210, 177));
    path.quadTo(p(208, 203), p(195, 203));
    path.lineTo(p(25, 203));
    path.quadTo(p(12, 203), p(10, 177));
    path.lineTo(p(2, 11));
    path.quadTo(p(0, 0), p(10, 0));
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

QPainterPath folderMarkShape(const QRectF& r, bool isError)
{
    auto p = [&](double x, double y) { return stretched(r, x, y); };
    QPainterPath path;
    // The cross is two separate strokes and the tick is one polyline. Both are open paths meant to
    // be stroked, not filled.
    if (isError) {
        path.moveTo(p(87, 66));
        path.lineTo(p(135, 114));
        path.moveTo(p(135, 66));
        path.lineTo(p(87, 114));
    } else {
        path.moveTo(p(87, 94));
        path.lineTo(p(105, 112));
        path.lineTo(p(135, 66));
    }
    return path;
}

} // namespace MascotScene
