/*
 * Draws the mascot by hand with QPainter and decides when it moves. paintFrame fits a square of
 * MascotScene::side units into the item, asks MascotScene for the frame at MotionClock's instant,
 * and paints its layers back to front: shadow, back folder, tab, card, sparks, front folder, then
 * the optional mark and bubble, and the sleep marks. updateRunning keeps moving_ in step with
 * whether the item can be seen and the clock runs; it is called on clock scale changes, window
 * visibility changes, scene changes and component completion. On a start the view joins its
 * window's MascotRest, and on a stop it leaves every coordinator. setBlank lets MascotRest empty
 * the item's place while its frames are shown elsewhere.
 */
#include "MascotView.h"
#include "MascotRest.h"

#include "ui/adapters/MotionClock.h"
#include "ui/presenters/MascotScene.h"
#include "ui/presenters/ThemePalette.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QQmlInfo>

#include <algorithm>

namespace {

// The gradient spans y = 0 to height in the current painter space, so callers pass the local
// height of the shape they fill.
QLinearGradient verticalGradient(double height, const QColor& top, const QColor& bottom)
{
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// Effects about an anchor, applied to what is drawn next.
void scaleAbout(QPainter* p, QPointF anchor, double sx, double sy)
{
    // Moving to the anchor, transforming, then moving back keeps the anchor fixed: scaling by 2
    // about (10, 20) leaves (10, 20) in place and sends (11, 20) to (12, 20).
    p->translate(anchor);
    p->scale(sx, sy);
    p->translate(-anchor);
}

void rotateAbout(QPainter* p, QPointF anchor, double degrees)
{
    p->translate(anchor);
    p->rotate(degrees);
    p->translate(-anchor);
}

// Puts a box's top-left so that its centre lands on `centre`.
void placeCentre(QPainter* p, QSizeF box, QPointF centre)
{
    // For example, a 100 by 60 box centred on (150, 90) gets its top-left at (100, 60).
    p->translate(centre.x() - box.width() / 2, centre.y() - box.height() / 2);
}

QFont markFont(double pixelSize)
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    // The size is truncated to whole pixels, so 20.7 becomes 20.
    font.setPixelSize(int(pixelSize));
    return font;
}

void drawFolder(QPainter* p, const MascotScene::Frame& f, bool front)
{
    using namespace MascotScene;
    // Both folders pulse about their bottom middle. Only the front one also shifts and rotates
    // with the frame, so it pivots on its base.
    const QSizeF box = front ? frontFolderBox : backFolderBox;
    const QPointF bottom(box.width() / 2, box.height());
    const QRectF rect(QPointF(0, 0), box);
    p->save();
    placeCentre(p, box, front ? frontFolderCentre : backFolderCentre);
    if (front) {
        p->translate(f.folderShiftX, 0);
        rotateAbout(p, bottom, f.folderRotation);
    }
    scaleAbout(p, bottom, f.folderPulse.width(), f.folderPulse.height());
    const QPainterPath shape = folderShape(rect);
    if (!front) {
        p->fillPath(shape, ThemePalette::mascotFolderBack());
    } else {
        p->fillPath(shape, verticalGradient(box.height(), ThemePalette::mascotFolderTop(), ThemePalette::mascotFolderBottom()));
        const double outer = 0.75 * box.width();
        QRadialGradient sheen(QPointF(0.3 * box.width(), 0.15 * box.height()), outer);
        // This stop is 4 units from the centre, expressed on the gradient's 0 to 1 scale; with
        // outer = 75 it lands at about 0.053.
        sheen.setColorAt(4 / outer, QColor::fromRgbF(1, 1, 1, 0.22f));
        sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        // The clip keeps the sheen inside the folder outline. It is undone by restore at the end.
        p->setClipPath(shape);
        p->fillRect(rect, sheen);
    }
    p->restore();
}

void drawCard(QPainter* p, const MascotScene::Frame& f)
{
    using namespace MascotScene;
    const QSizeF box = cardBox;
    const QPointF centre(box.width() / 2, box.height() / 2);
    p->save();
    placeCentre(p, box, cardCentre);
    // Offset and sink move the card before it is squashed and rotated about its own centre. The
    // cardUnit scale then lets the card be drawn in its 140 by 178 design units.
    p->translate(0, f.cardOffset + f.cardSink);
    p->translate(centre);
    p->scale(f.cardSquash.width(), f.cardSquash.height());
    p->rotate(f.cardRotation);
    p->translate(-centre);
    p->scale(cardUnit, cardUnit);

    const QColor top = ThemePalette::mascotCardTop();
    const QColor bottom = ThemePalette::mascotCardBottom();
    // The flap is drawn before the card body, so the body covers the flap's lower part.
    if (f.hasFlap) {
        const QSizeF flap(48, 24);
        const QPointF flapBottom(24, 24);
        p->save();
        placeCentre(p, flap, QPointF(123, 5));
        rotateAbout(p, flapBottom, f.flapRotation);
        scaleAbout(p, flapBottom, 1, f.flapScaleY);
        p->fillPath(foldShape(QRectF(QPointF(0, 0), flap)), verticalGradient(flap.height(), top, bottom));
        p->restore();
    }
    p->fillPath(cardShape(QRectF(0, 0, 140, 178)), verticalGradient(178, top, bottom));

    QPainterPath stripe;
    stripe.addRoundedRect(QRectF(26, 10, 82, 5), 2.5, 2.5);
    p->fillPath(stripe, QColor::fromRgbF(1, 1, 1, 0.06f));

    const double eyeHeights[2] = { f.leftEye, f.rightEye };
    const double eyeX[2] = { 30, 86 };
    for (int i = 0; i < 2; ++i) {
        p->save();
        p->translate(eyeX[i] + f.eyeShiftX, 26);
        // Each eye is scaled vertically about its middle (12, 24), so a height of 1 draws it in
        // full and values toward 0 flatten it onto its centre line.
        scaleAbout(p, QPointF(12, 24), 1, eyeHeights[i]);
        QPainterPath eye;
        eye.addRoundedRect(QRectF(0, 0, 24, 48), 12, 12);
        p->fillPath(eye, verticalGradient(48, ThemePalette::mascotGoldLight(), ThemePalette::mascotGoldDeep()));
        p->restore();
    }
    p->restore();
}

void drawSparks(QPainter* p, const MascotScene::Frame& f)
{
    for (const auto& spark : f.sparks) {
        // Sparks with zero or negative opacity are skipped without touching the painter.
        if (spark.opacity <= 0)
            continue;
        p->save();
        p->setOpacity(spark.opacity);
        p->translate(spark.centre);
        p->scale(spark.scale, spark.scale);
        const double s = spark.side;
        p->translate(-s / 2, -s / 2);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, s, s), 4, 4);
        p->fillPath(path, verticalGradient(s, ThemePalette::mascotGoldLight(), ThemePalette::mascotGoldDeep()));
        p->restore();
    }
}

void drawMark(QPainter* p, const MascotScene::Frame& f, double k)
{
    using namespace MascotScene;
    const QRectF rect(frontFolderCentre - QPointF(frontFolderBox.width() / 2, frontFolderBox.height() / 2), frontFolderBox);
    // The painter is already scaled by k, so a width of 12 / k strokes 12 item units at any item
    // size.
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.22f), 12 / k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->save();
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawPath(folderMarkShape(rect, f.markIsError));
    p->restore();
}

void drawBubble(QPainter* p, const MascotScene::Frame& f, double k)
{
    const QRectF rect(274 - 21, f.bubbleCentreY - 17, 42, 34);
    p->save();
    QPainterPath fill;
    fill.addRoundedRect(rect, 10, 10);
    p->fillPath(fill, ThemePalette::cardFill());
    // The border is inset by half of its 1 / k width, with the corner radius reduced to match, so
    // the stroke stays inside the filled rectangle.
    const double half = 0.5 / k;
    QPainterPath border;
    border.addRoundedRect(rect.adjusted(half, half, -half, -half), 10 - half, 10 - half);
    p->setPen(QPen(ThemePalette::cardStroke(), 1 / k));
    p->setBrush(Qt::NoBrush);
    p->drawPath(border);
    p->setFont(markFont(20));
    p->setPen(ThemePalette::amber());
    p->drawText(rect, Qt::AlignCenter, QStringLiteral("?"));
    p->restore();
}

void drawSleepMarks(QPainter* p, const MascotScene::Frame& f)
{
    const QFont font = markFont(30);
    const QFontMetricsF metrics(font);
    // The box is measured once per call. Each Z is centred on the origin so that the scale below
    // grows it about its own centre.
    const QSizeF box(metrics.horizontalAdvance(QStringLiteral("Z")), metrics.height());
    for (const auto& mark : f.sleepMarks) {
        if (mark.opacity <= 0)
            continue;
        p->save();
        p->setOpacity(mark.opacity);
        p->translate(QPointF(205, 60) + mark.offset);
        p->scale(mark.scale, mark.scale);
        p->setFont(font);
        p->setPen(ThemePalette::textTertiary());
        p->drawText(QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()), Qt::AlignCenter,
                    QStringLiteral("Z"));
        p->restore();
    }
}

} // namespace

MascotView::MascotView(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(108, 108);
    setAntialiasing(true);
    // A scale change re-decides whether the view runs. A jump in time repaints once, so the new
    // instant shows even while the view is stopped.
    connect(MotionClock::instance(), &MotionClock::scaleChanged, this, &MascotView::updateRunning);
    connect(MotionClock::instance(), &MotionClock::jumped, this, [this] { update(); });
}

MascotView::~MascotView()
{
    MascotRest::leaveAll(this);
}

QString MascotView::stateName() const
{
    return name_;
}

void MascotView::setStateName(const QString& name)
{
    // Setting the same name again neither warns nor emits.
    if (name == name_)
        return;
    name_ = name;
    const auto parsed = MascotStates::fromName(name);
    if (!parsed)
        qmlWarning(this) << "MascotView: unknown state \"" << name << "\"";
    // An unknown name still stays in name_, so stateName returns what was set while the mood falls
    // back to idle.
    mood_ = parsed.value_or(MascotState::idle);
    emit moodChanged();
    update();
}

void MascotView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Whether to run is decided again once every property from QML is set.
    updateRunning();
}

void MascotView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        // The old window's signals are dropped first; otherwise its visibility changes would keep
        // calling updateRunning for a window the item has left.
        if (watchedWindow_)
            disconnect(watchedWindow_, nullptr, this, nullptr);
        // The view leaves the old window's coordinator here. The updateRunning call below then
        // joins the new window's coordinator if the view should run there.
        if (moving_) {
            moving_ = false;
            MascotRest::leaveAll(this);
        }
        watchedWindow_ = value.window;
        if (watchedWindow_) {
            connect(watchedWindow_, &QWindow::visibleChanged, this, &MascotView::updateRunning);
            connect(watchedWindow_, &QWindow::visibilityChanged, this, &MascotView::updateRunning);
        }
    }
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        updateRunning();
}

void MascotView::updateRunning()
{
    QQuickWindow* shownIn = isVisible() && window() && window()->isVisible() ? window() : nullptr;
    // A window can report itself visible while its visibility is Minimized or Hidden; both count
    // as not shown.
    const bool minimised = shownIn && (shownIn->visibility() == QWindow::Minimized || shownIn->visibility() == QWindow::Hidden);
    const bool run = shownIn && !minimised && MotionClock::instance()->running();
    // Only transitions join or leave, so each start joins exactly once.
    if (run != moving_) {
        moving_ = run;
        if (run)
            MascotRest::of(shownIn)->join(this);
        else
            MascotRest::leaveAll(this);
    }
    // A stopped view always draws itself, so its place is never left empty once it stops moving.
    if (!run)
        setBlank(false);
    if (shownIn)
        update();
}

void MascotView::setBlank(bool blank)
{
    if (blank == blank_)
        return;
    blank_ = blank;
    update();
}

void MascotView::paint(QPainter* p)
{
    // While blank, the item paints nothing in the window.
    if (!blank_)
        paintFrame(p, size());
}

void MascotView::paintFrame(QPainter* p, QSizeF size) const
{
    const double side = std::min(size.width(), size.height());
    // An empty or negative size draws nothing, which also keeps k from being zero.
    if (side <= 0)
        return;
    const double k = side / MascotScene::side;
    const MascotScene::Frame f = MascotScene::frame(mood_, MotionClock::instance()->now());

    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    p->setPen(Qt::NoPen);
    // For example, a 108 by 216 item has side 108 and is shifted by (0, 54) to centre the square.
    p->translate((size.width() - side) / 2, (size.height() - side) / 2);
    p->scale(k, k);
    // The bob lifts the whole picture, shadow included.
    p->translate(0, -f.bob);

    QPainterPath shadow;
    shadow.addEllipse(MascotScene::shadowEllipse);
    p->fillPath(shadow, QColor::fromRgbF(0, 0, 0, 0.28f));

    drawFolder(p, f, false);

    QPainterPath tab;
    // The tab, centred on (261, 121.5), lies between the back folder and the card, so the card
    // covers it.
    tab.addRoundedRect(QRectF(261 - 46, 121.5 - 16.5, 92, 33), 12, 12);
    p->fillPath(tab, ThemePalette::mascotFolderBack());

    drawCard(p, f);
    drawSparks(p, f);
    drawFolder(p, f, true);
    if (f.hasMark)
        drawMark(p, f, k);
    if (f.hasBubble)
        drawBubble(p, f, k);
    drawSleepMarks(p, f);
}
