/*
 * Exercises the app's QML visual components. Each one must load and render without warnings,
 * unknown names must warn, rendered pixels must match painted references, and moving parts must
 * follow the motion clock and the frame beat. showQml builds each small scene inside a wrapper
 * Item, settle pumps the event loop for a while, and QmlWarningTrap collects warnings so a test
 * can demand none. MotionClock and FramePace are process-wide singletons. Tests that change the
 * clock's scale therefore save it first and set it back, by hand or through FrozenClock.
 */
#include "QmlSourceScan.h"
#include "QmlWarningTrap.h"

#include "ui/FrameBeat.h"
#include "ui/MascotView.h"
#include "ui/SoftShadow.h"
#include "ui/adapters/MotionClock.h"
#include "ui/presenters/ThemePalette.h"
#include "utilities/FramePace.h"

#include "support/TestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Holds the clock still at a chosen instant for the test and restores it after.
class FrozenClock {
public:
    // Saves the current scale for the destructor; only the scale is restored, while the instant
    // set here stays.
    explicit FrozenClock(double seconds)
        : scale_(MotionClock::instance()->scale())
    {
        // At scale 0 the clock stops and keeps reading the instant set next, as the MotionClock
        // test below checks.
        MotionClock::instance()->setScale(0);
        MotionClock::instance()->setSeconds(seconds);
    }
    ~FrozenClock() { MotionClock::instance()->setScale(scale_); }

private:
    double scale_;
};

// Notes each change of the followed properties, and whether it came while the frame beat was told.
class ChangeWatch : public QObject {
    Q_OBJECT

public:
    // Names of changes seen while FramePace reported that it was beating, and names of changes
    // seen at any other moment.
    QStringList atBeat;
    QStringList offBeat;

    // Connects the property's notify signal to changed(). Returns false when the object has no
    // such property (index −1 gives an invalid QMetaProperty) or when the property has no notify
    // signal.
    bool follow(QObject* object, const char* property)
    {
        const QMetaProperty meta = object->metaObject()->property(object->metaObject()->indexOfProperty(property));
        if (!meta.isValid() || !meta.hasNotifySignal())
            return false;
        // Names gather per object, because the sender tells only the object, not the signal. A
        // change to either of two followed properties of one object is therefore reported as, for
        // example, "phase shownLevel".
        names_.insert(object, names_.value(object) + QString::fromLatin1(property) + u' ');
        // The signal is known only at run time, so the connection goes through QMetaMethod
        // objects; a failed connection converts to false.
        return connect(object, meta.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("changed()")));
    }

public slots:
    void changed()
    {
        // Reads the names of the emitting object and files the change by whether the beat is being
        // told at this very moment.
        const QString what = names_.value(sender()).trimmed();
        (FramePace::instance().isBeating() ? atBeat : offBeat) << what;
    }

private:
    QHash<QObject*, QString> names_;
};

// Pumps events for at least the given time, in slices of at most 5 ms, so that timers, bindings
// and frames due in that time get to run.
void settle(int milliseconds = 30)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Loads a QML snippet as the body of an Item, shows it in a new view of the given size and returns
// the view, which owns the created item.
std::unique_ptr<QQuickView> showQml(const QByteArray& body, QSize size = QSize(320, 240))
{
    auto view = std::make_unique<QQuickView>();
    // Lets the engine find the app's module in the resources.
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    // Every snippet sees QtQuick and the app's UI module, and it may hold several sibling items
    // because it is wrapped in one Item.
    const QByteArray source = "import QtQuick\nimport Corvane.UI\nItem {\n" + body + "\n}\n";
    QQmlComponent component(view->engine());
    // The file URL gives error and warning messages a location to name.
    component.setData(source, QUrl(QStringLiteral("file:///inline/Snippet.qml")));
    // A compile error becomes a test failure, and the view comes back unshown and empty, so a
    // later findChild finds nothing.
    if (component.isError()) {
        ADD_FAILURE() << qPrintable(component.errorString());
        return view;
    }
    QObject* object = component.create();
    // The item goes under the content item rather than becoming the view's root object, so
    // SizeRootObjectToView does not size it and its size is set here. The QObject parent makes the
    // view delete the item.
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        item->setParentItem(view->contentItem());
        item->setParent(view.get());
        item->setSize(size);
    }
    view->resize(size);
    view->show();
    // Waits the default 30 ms so that a first frame is drawn before the caller looks.
    settle();
    return view;
}

struct Snippet {
    const char* component;
    const char* qml;
};

// One snippet per component. The "empty" and "bare" rows check that default values alone load
// without warnings.
const Snippet snippets[] = {
    { "Theme", "Rectangle { color: Theme.amber; border.color: Theme.colorFromHex(\"#3DDC97\"); width: Theme.caption2 }" },
    { "Motion", "Item { property real t: Motion.now(); property int d: Motion.duration(300); property real s: Motion.scale }" },
    { "Symbols", "Text { font.family: Symbols.fontFamily; text: Symbols.glyph(\"eject.fill\") }" },
    { "SymbolIcon", "SymbolIcon { name: \"checkmark.shield.fill\"; size: 22; color: Theme.amber }" },
    { "SymbolIcon empty", "SymbolIcon { }" },
    { "GlassCard", "GlassCard { width: 260; title: \"Archived\"; systemImage: \"internaldrive\"; Text { text: \"12 files\" } }" },
    { "GlassCard bare", "GlassCard { Text { text: \"body\" } }" },
    { "GlassButton", "GlassButton { text: \"Start now\"; symbol: \"bolt.fill\"; role: \"primary\"; onClicked: {} }" },
    { "GlassButton roles", "Column { GlassButton { text: \"A\"; role: \"secondary\" } GlassButton { text: \"B\"; role: \"destructive\"; enabled: false } }" },
    { "IconButton", "IconButton { symbol: \"gearshape\"; tooltip: \"Settings\"; onClicked: {} }" },
    { "CorvaneBackground", "CorvaneBackground { anchors.fill: parent; tint: Theme.projectAccent(\"\"); liquid: 0.4; flowing: true; Text { text: \"over\" } }" },
    { "CorvaneBackground empty", "CorvaneBackground { anchors.fill: parent }" },
    { "MascotView", "MascotView { width: 108; height: 108; state: \"workingOnFile\" }" },
    { "SoftShadow", "SoftShadow { width: 120; height: 90; color: Theme.amber; blurRadius: 30; cornerRadius: 20 }" },
};

class ComponentLoads : public ::testing::TestWithParam<Snippet> {};

TEST_P(ComponentLoads, WithoutAnyWarning)
{
    // The trap outlives the view, and the inner scope destroys the view first, so warnings raised
    // during teardown are caught too.
    QmlWarningTrap trap;
    {
        auto view = showQml(GetParam().qml);
        // A non-null grab shows the scene was rendered.
        ASSERT_FALSE(view->grabWindow().isNull());
    }
    EXPECT_EQ(trap.take().join(QLatin1Char('\n')).toStdString(), "") << GetParam().component;
}

// No name generator is given, so the cases are numbered in array order.
INSTANTIATE_TEST_SUITE_P(Vocabulary, ComponentLoads, ::testing::ValuesIn(snippets));

// Mistakes in names show up as warnings (and so fail the window's tests), never as blanks.
TEST(VisualVocabulary, UnknownNamesWarn)
{
    // Each row pairs a snippet that uses an unknown value with the value the warning must mention.
    const std::pair<const char*, const char*> table[] = {
        { "SymbolIcon { name: \"no.such.symbol\" }", "no.such.symbol" },
        { "MascotView { state: \"sleepy\" }", "sleepy" },
        { "GlassButton { text: \"x\"; role: \"fancy\" }", "fancy" },
    };
    for (const auto& [qml, name] : table) {
        QmlWarningTrap trap;
        auto view = showQml(qml);
        const QStringList warnings = trap.take();
        ASSERT_FALSE(warnings.isEmpty()) << qml;
        EXPECT_TRUE(warnings.join('\n').contains(QString::fromUtf8(name))) << qPrintable(warnings.join('\n'));
    }
}

TEST(VisualVocabulary, UnknownSymbolStillDrawsAGlyph)
{
    QmlWarningTrap trap;
    auto view = showQml("SymbolIcon { objectName: \"icon\"; name: \"no.such.symbol\" }");
    auto* icon = view->findChild<QQuickItem*>(QStringLiteral("icon"));
    ASSERT_NE(icon, nullptr);
    // The text is not empty: an unknown symbol falls back to some glyph rather than to a blank.
    EXPECT_FALSE(icon->property("text").toString().isEmpty());
    // Takes the warning the unknown name raises, which this test expects.
    trap.take();
}

TEST(MascotView, AnimatesOnlyWhileShownAndTheClockRuns)
{
    // Saves the clock's scale so it can be set back at the end.
    const double scale = MotionClock::instance()->scale();
    MotionClock::instance()->setScale(1);
    QmlWarningTrap trap;
    auto view = showQml("MascotView { objectName: \"mascot\"; width: 108; height: 108; state: \"scanning\" }");
    auto* mascot = view->findChild<MascotView*>(QStringLiteral("mascot"));
    ASSERT_NE(mascot, nullptr);
    EXPECT_EQ(mascot->mood(), MascotState::scanning);
    EXPECT_TRUE(mascot->isAnimating());

    // Hiding the item, stopping the clock and hiding the window each stop the animation; undoing
    // the first two starts it again.
    mascot->setVisible(false);
    EXPECT_FALSE(mascot->isAnimating());
    mascot->setVisible(true);
    EXPECT_TRUE(mascot->isAnimating());

    MotionClock::instance()->setScale(0);
    EXPECT_FALSE(mascot->isAnimating());
    MotionClock::instance()->setScale(1);
    EXPECT_TRUE(mascot->isAnimating());

    view->hide();
    // Lets the hide be processed before the state is read.
    settle(5);
    EXPECT_FALSE(mascot->isAnimating());
    EXPECT_EQ(trap.take().join(QLatin1Char('\n')).toStdString(), "");
    MotionClock::instance()->setScale(scale);
}

TEST(MotionClock, StoppedClockReadsTheInjectedInstantAndMakesTransitionsInstant)
{
    // Stops the clock at 123.25 s; the scale changes below are undone when frozen goes out of
    // scope.
    FrozenClock frozen(123.25);
    EXPECT_DOUBLE_EQ(MotionClock::instance()->now(), 123.25);
    settle(5);
    EXPECT_DOUBLE_EQ(MotionClock::instance()->now(), 123.25);
    // At scale 0 every duration and the stretch are 0, so transitions finish at once.
    EXPECT_EQ(MotionClock::instance()->duration(900), 0);
    EXPECT_EQ(MotionClock::instance()->stretch(), 0);
    MotionClock::instance()->setScale(2);
    // duration divides by the scale, and stretch is the scale's reciprocal: 900 / 2 = 450 and 1 /
    // 2 = 0.5, then 900 / 0.2 = 4500 and 1 / 0.2 = 5.
    EXPECT_EQ(MotionClock::instance()->duration(900), 450);
    EXPECT_DOUBLE_EQ(MotionClock::instance()->stretch(), 0.5);
    // A slower clock lasts longer.
    MotionClock::instance()->setScale(0.2);
    EXPECT_EQ(MotionClock::instance()->duration(900), 4500);
    EXPECT_DOUBLE_EQ(MotionClock::instance()->stretch(), 5);
    // Once running again, the clock continues from the injected instant rather than from an
    // earlier time.
    EXPECT_GE(MotionClock::instance()->now(), 123.25);
}

// Every transition of the window lasts `ms * Motion.stretch`: a duration multiplied by the
// scale would end sooner at a slower clock, and Motion.duration() in a binding would not follow
// a later change of the scale.
TEST(MotionModule, EveryDurationStretchesWithTheClock)
{
    // Matches a duration binding that uses Motion.scale, or calls Motion.duration(, before a
    // semicolon, line break or closing brace. "duration: 300 * Motion.scale" matches; "duration:
    // 300 * Motion.stretch" does not.
    const QRegularExpression wrong(QStringLiteral(R"(duration\s*:[^;\n}]*Motion\.(scale|duration\s*\())"));
    const QMap<QString, QString> sources = QmlSourceScan::moduleSources();
    QStringList found;
    // Tests each line of each module file on its own and reports a hit as file:line followed by
    // the trimmed line.
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        const QStringList lines = it.value().split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (wrong.match(lines.at(i)).hasMatch())
                found << QStringLiteral("%1:%2 %3").arg(it.key()).arg(i + 1).arg(lines.at(i).trimmed());
        }
    }
    // A known file must be among the sources, so an empty scan cannot pass by finding nothing.
    ASSERT_TRUE(sources.contains(QStringLiteral("ProjectTile.qml"))) << sources.keys().join(u' ').toStdString();
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// Depth-first search by objectName through visual children, starting with the root itself. The
// first match wins, and null means none was found.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// Reads the grab at a point given as fractions of the item's size. The point is mapped to scene
// coordinates, then scaled by the image's device pixel ratio because the grab is in device pixels.
QColor pixel(const QImage& image, const QQuickItem* item, double fx, double fy)
{
    const QPointF p = item->mapToScene(QPointF(item->width() * fx, item->height() * fy));
    return image.pixelColor(int(p.x() * image.devicePixelRatio()), int(p.y() * image.devicePixelRatio()));
}

// Renders the gallery to a PNG to look at, and checks the few things a picture can be wrong in.
TEST(VisualGallery, RendersWithoutWarnings)
{
    // A frozen clock draws the liquid the same way in every run, so the pixel checks and the saved
    // picture are repeatable.
    FrozenClock frozen(1.0);
    QmlWarningTrap trap;
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setSource(QUrl::fromLocalFile(QStringLiteral(CORVANE_UI_TEST_QML_DIR "/VisualGallery.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    settle(60);
    const QImage image = view.grabWindow();
    ASSERT_FALSE(image.isNull());
    // Checked before the ASSERT below, so warnings are still reported if that assertion ends the
    // test.
    EXPECT_EQ(trap.take().join(QLatin1Char('\n')).toStdString(), "");

    // mkpath creates the screenshot directory when it is missing; the PNG is for people to look
    // at, and only its saving is checked.
    QDir().mkpath(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR));
    EXPECT_TRUE(image.save(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR "/visual-gallery.png")));

    // The page is ink; the liquid of the 0.5 panel colours its lower left, the empty panel's
    // lower left stays close to ink.
    EXPECT_EQ(image.pixelColor(2, 2).rgb(), ThemePalette::ink().rgb());
    // background0 and background2 are object names in the gallery QML: the empty panel and the 0.5
    // panel.
    auto* empty = findItem(view.rootObject(), QStringLiteral("background0"));
    auto* filled = findItem(view.rootObject(), QStringLiteral("background2"));
    ASSERT_TRUE(empty && filled);
    // Both samples sit 5 % across and 90 % down, in each panel's lower left.
    const QColor dry = pixel(image, empty, 0.05, 0.9);
    const QColor wet = pixel(image, filled, 0.05, 0.9);
    EXPECT_GT(wet.green(), dry.green() + 40); // the green liquid tint
}

// The mascot's moods at two instants: one where the failed card has sunk, one where it peeks out.
TEST(VisualGallery, MascotMoods)
{
    // Two instants to photograph, each saved under its own file name.
    const std::pair<double, const char*> shots[] = { { 1.0, "mascot-moods-a.png" }, { 0.81 * 4.8, "mascot-moods-b.png" } };
    for (const auto& [seconds, file] : shots) {
        // Each shot gets a new clock and a new view, so the instant is set before the scene loads,
        // and the clock's scale is restored as each iteration ends.
        FrozenClock frozen(seconds);
        QmlWarningTrap trap;
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setSource(QUrl::fromLocalFile(QStringLiteral(CORVANE_UI_TEST_QML_DIR "/MascotGallery.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();
        settle(40);
        const QImage image = view.grabWindow();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(trap.take().join(QLatin1Char('\n')).toStdString(), "");
        QDir().mkpath(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR));
        EXPECT_TRUE(image.save(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR "/") + QLatin1String(file)));
    }
}

// The shadow the scene graph draws is its nine-patch stretched as a painter stretches it, on a
// shape larger than its corners and on one smaller, and it follows the item as it grows.
TEST(SoftShadow, DrawsItsNinePatchStretchedToTheItem)
{
    QmlWarningTrap trap;
    auto view = showQml("Rectangle { anchors.fill: parent; color: \"white\" }\n"
                        "SoftShadow { objectName: \"shadow\"; x: 10; y: 12; width: 150; height: 110;"
                        " color: Theme.amber; blurRadius: 16; cornerRadius: 24 }",
                        QSize(320, 240));
    // showQml never sets the view's root object, so the fallback search among the view's own
    // children is the one that finds the shadow.
    auto* shadow = view->rootObject() ? view->rootObject()->findChild<SoftShadow*>(QStringLiteral("shadow")) : nullptr;
    if (!shadow)
        shadow = view->findChild<SoftShadow*>(QStringLiteral("shadow"));
    ASSERT_NE(shadow, nullptr);
    // Three sizes: the declared one, a larger one, and 60 × 40 as the shape smaller than its
    // corners.
    for (const QSizeF size : { QSizeF(150, 110), QSizeF(230, 180), QSizeF(60, 40) }) {
        shadow->setSize(size);
        // Converted to RGB32 so its pixels compare directly with the reference, which uses the
        // same format.
        const QImage shown = view->grabWindow().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shown.isNull());
        const double dpr = shown.devicePixelRatio();

        // The reference is a white page with the nine-patch drawn piece by piece through QPainter.
        // It is placed at the shadow's position and scaled by the device pixel ratio, so both
        // images share pixel coordinates.
        QImage painted(shown.size(), QImage::Format_RGB32);
        painted.fill(Qt::white);
        {
            QPainter painter(&painted);
            painter.scale(dpr, dpr);
            painter.translate(shadow->x(), shadow->y());
            // Smooth scaling, so stretched pieces are interpolated rather than taken from the
            // nearest pixel.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const QImage patch = SoftShadow::ninePatch(shadow->color(), shadow->blurRadius(), shadow->cornerRadius());
            const double border = SoftShadow::ninePatchBorder(shadow->blurRadius(), shadow->cornerRadius());
            for (const SoftShadow::Piece& piece : SoftShadow::pieces(size, border, patch.width())) {
                // Pieces whose target is empty are not drawn.
                if (!piece.target.isEmpty())
                    painter.drawImage(piece.target, patch, piece.source);
            }
        }
        // Largest difference in any channel over every pixel; 3 of 255 allows for rounding between
        // the two ways of drawing.
        int largest = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = painted.pixel(x, y);
                largest = std::max({ largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
            }
        }
        EXPECT_LE(largest, 3) << size.width() << " x " << size.height();
        // Not blank: the shadow darkens the white page under the middle of the shape.
        const QPoint middle = ((shadow->position() + QPointF(size.width() / 2, size.height() / 2)) * dpr).toPoint();
        // White has 255 in blue, so a value under 200 shows the shadow drew something there.
        EXPECT_LT(qBlue(shown.pixel(middle)), 200) << size.width() << " x " << size.height();
    }
    EXPECT_EQ(trap.take().join(QLatin1Char('\n')).toStdString(), "");
}

} // namespace

// The banner's cancel control is the small one that fits its caption line, and a click on it
// cancels the ejection.
TEST(CompletionBanner, TheCancelControlFitsItsLineAndTakesAClick)
{
    QmlWarningTrap trap;
    // cancels lives on the wrapper Item, which is the banner's parent. The handler's
    // parent.cancels therefore counts clicks where the test can read them.
    auto view = showQml("property int cancels: 0\n"
                        "CompletionBanner { objectName: \"banner\"; width: 400; onCancelEjection: parent.cancels += 1\n"
                        "  banner: ({ headline: \"Import complete\", summary: \"12 files\", sealSymbol: \"checkmark.seal.fill\",\n"
                        "             hasEjection: true, showsCancel: true, ejectionSymbol: \"eject\",\n"
                        "             ejectionText: \"Ejecting in 5 s\", cancelTooltip: \"Keep the card\" }) }",
                        QSize(440, 200));
    auto* banner = view->findChild<QQuickItem*>(QStringLiteral("banner"));
    ASSERT_NE(banner, nullptr);
    QQuickItem* cancel = nullptr;
    QQuickItem* lineText = nullptr;
    QList<QQuickItem*> stack { banner };
    // Walks every visual descendant. The cancel control is taken as the last visible button found,
    // and the caption line is the text item that reads "Ejecting in 5 s".
    while (!stack.isEmpty()) {
        QQuickItem* item = stack.takeLast();
        if (item->inherits("QQuickAbstractButton") && item->isVisible())
            cancel = item;
        if (item->property("text").toString() == QStringLiteral("Ejecting in 5 s") && item->inherits("QQuickText"))
            lineText = item;
        stack << item->childItems();
    }
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(lineText, nullptr);
    // The control may be at most 2 units taller than its line, and at least 10 so it can still be
    // hit.
    EXPECT_LE(cancel->height(), lineText->height() + 2) << cancel->height() << " in a line of " << lineText->height();
    EXPECT_GE(cancel->height(), 10);

    const QPointF middle = cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2));
    // Clicks at the control's centre in scene coordinates, which for this view are window
    // coordinates.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    settle();
    // Exactly one cancel: the click reached the control once.
    EXPECT_EQ(banner->parentItem()->property("cancels").toInt(), 1);
    EXPECT_EQ(trap.take().join(QLatin1Char('\n')).toStdString(), "");
}

// As a Behavior's animation from where it stands to each new target, but only at the frame beat:
// a value told at every beat of an import never makes the window draw between the beats.
TEST(PacedEase, FollowsItsTargetAsABehaviorWouldButMovesOnlyAtTheBeat)
{
    // Runs the clock at normal speed so the value eases; the old scale is restored at the end.
    const double scale = MotionClock::instance()->scale();
    MotionClock::instance()->setScale(1);
    FramePace& pace = FramePace::instance();
    int beats = 0;
    // Counts beats so each value change can be tagged with how many beats had passed.
    const QMetaObject::Connection counting = QObject::connect(&pace, &FramePace::beat, [&] { ++beats; });
    PacedEase ease;
    ease.setDuration(250);
    ease.setEasing(QEasingCurve::OutCubic);
    ease.setTarget(0.3);
    // Called by hand because QML did not build the object; the first target is then taken without
    // easing.
    ease.componentComplete();
    EXPECT_DOUBLE_EQ(ease.value(), 0.3) << "the first value is taken at once";

    QList<double> values;
    QList<int> atBeat;
    // Records each value and the beat count at that moment.
    QObject::connect(&ease, &PacedEase::valueChanged, [&] { values << ease.value(); atBeat << beats; });
    ease.setTarget(0.8);
    // A new target does not move the value at once.
    EXPECT_DOUBLE_EQ(ease.value(), 0.3) << "it moves from where it stands";
    // Waits for exact equality, so the ease must end on the target itself.
    ASSERT_TRUE(waitUntil([&] { return ease.value() == 0.8; }, 10000));
    EXPECT_GE(values.size(), 2) << "it eases, it does not jump";
    // Values rise strictly toward 0.8, and each change comes at a later beat count, so no beat
    // carries two steps.
    for (int i = 1; i < values.size(); ++i) {
        EXPECT_GT(values[i], values[i - 1]);
        EXPECT_GT(atBeat[i], atBeat[i - 1]) << "two steps in one beat";
    }
    EXPECT_GE(atBeat.constFirst(), 1) << "a step came before any beat";

    // A new target halfway starts from the value it reached.
    ease.setTarget(0);
    // Turning toward 0 and then, part way, toward 0.5 must leave the value where it stood when the
    // second target was set.
    ASSERT_TRUE(waitUntil([&] { return ease.value() < 0.8; }, 10000));
    const double halfway = ease.value();
    ease.setTarget(0.5);
    EXPECT_DOUBLE_EQ(ease.value(), halfway);
    ASSERT_TRUE(waitUntil([&] { return ease.value() == 0.5; }, 10000));

    // Without motion (deterministic pictures) the target is taken at once.
    MotionClock::instance()->setScale(0);
    // At scale 0 the new target becomes the value at once.
    ease.setTarget(0.1);
    EXPECT_DOUBLE_EQ(ease.value(), 0.1);
    QObject::disconnect(counting);
    MotionClock::instance()->setScale(scale);
}

// The liquid and a progress bar moving while an engine publishes new figures at each beat (as
// during an import): every change they make to what is drawn comes at a beat, so that the beat's
// frame carries them all. An animation or a timer of their own would ask for frames between.
TEST(FrameBeat, AnImportsMovingPartsChangeOnlyAtTheBeat)
{
    const double scale = MotionClock::instance()->scale();
    MotionClock::instance()->setScale(1);
    QmlWarningTrap trap;
    // The liquid flows and the bar shows a fraction; both are set again at each beat below.
    auto view = showQml("CorvaneBackground { objectName: \"background\"; anchors.fill: parent; flowing: true; liquid: 0.1 }\n"
                        "ProgressCapsule { objectName: \"bar\"; width: 200; fraction: 0.1 }",
                        QSize(400, 300));
    auto* background = view->findChild<QQuickItem*>(QStringLiteral("background"));
    auto* bar = view->findChild<QQuickItem*>(QStringLiteral("bar"));
    ASSERT_TRUE(background && bar);
    QQuickItem* liquid = nullptr;
    // A QML-defined type's class name carries a generated suffix after its type name, so the
    // liquid layer is found by prefix. If several match, the last one is kept.
    for (QQuickItem* item : background->findChildren<QQuickItem*>()) {
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(QStringLiteral("LiquidLayer")))
            liquid = item;
    }
    ASSERT_TRUE(liquid);
    const QList<QQuickItem*> barParts = bar->childItems();
    ASSERT_EQ(barParts.size(), 2); // the track, the fill
    // The watch starts only once the window is exposed.
    ASSERT_TRUE(waitUntil([&] { return view->isExposed(); }, 10000));

    ChangeWatch watch;
    // Follows the liquid's phase and shown level and the fill's width. The first two share one
    // object and so one name entry.
    for (const auto& [object, property] : { std::pair<QObject*, const char*> { liquid, "phase" }, { liquid, "shownLevel" },
                                            { barParts.at(1), "width" } })
        ASSERT_TRUE(watch.follow(object, property)) << property;

    FramePace& pace = FramePace::instance();
    int published = 0;
    constexpr int publications = 20;
    // Each publication raises liquid and fraction by 0.03 (the 20th sets both to 0.1 + 0.6 = 0.7).
    // It then books the next one for the following beat, so every new figure arrives at a beat
    // until 20 are published.
    std::function<void()> publish = [&] {
        ++published;
        background->setProperty("liquid", 0.1 + 0.03 * published);
        bar->setProperty("fraction", 0.1 + 0.03 * published);
        if (published < publications)
            pace.atNextBeat(view.get(), publish);
    };
    pace.atNextBeat(view.get(), publish);
    ASSERT_TRUE(waitUntil([&] { return published == publications; }, 20000));
    // More changes than publications, all of them at a beat, and none off the beat.
    EXPECT_GT(watch.atBeat.size(), publications) << "the parts did not move";
    EXPECT_EQ(watch.offBeat.join(u' ').toStdString(), "");
    EXPECT_EQ(trap.take().join(QLatin1Char('\n')).toStdString(), "");
    MotionClock::instance()->setScale(scale);
}

#include "VisualComponentsTests.moc"

// A card's glass stands in for a blur of what lies behind it, so a crisp edge behind a card shows
// through it. Its progress bar must not: at the window's default size the liquid's surface line
// ran along the lowest lane card's bar. The bar looks the same over any backdrop.
TEST(ProgressCapsule, NothingBehindTheCardShowsThroughTheBar)
{
    QmlWarningTrap trap;
    QImage shots[2];
    // Filled on each pass; the values from the last pass are used, since the layout is the same
    // over both backdrops.
    QRect bar;
    QPoint besideBar;
    // The same card over a dark backdrop and a white one; the bar must look the same over both.
    const char* backdrops[] = { "Theme.ink", "\"white\"" };
    for (int i = 0; i < 2; ++i) {
        auto view = showQml(QByteArray("Rectangle { anchors.fill: parent; color: ") + backdrops[i] + " }\n"
                                "StatusCardFrame { x: 20; y: 20; width: 280; shadowed: false\n"
                                "  ProgressCapsule { objectName: \"bar\"; width: parent.width; fraction: 0.4; barHeight: 10; minimumFill: 10 } }",
                            QSize(320, 120));
        auto* capsule = view->findChild<QQuickItem*>(QStringLiteral("bar"));
        ASSERT_NE(capsule, nullptr);
        // The bar's rectangle in scene coordinates.
        const QRectF scene = capsule->mapRectToScene(QRectF(0, 0, capsule->width(), capsule->height()));
        // Inside the rounded ends, where the bar is opaque if anything is.
        bar = scene.adjusted(scene.height(), 1, -scene.height(), -1).toAlignedRect();
        // A point 6 units below the bar's centre: on the card, but off the bar.
        besideBar = QPoint(qRound(scene.center().x()), qRound(scene.bottom()) + 6);
        shots[i] = view->grabWindow().convertToFormat(QImage::Format_RGB32);
    }
    // This point must differ between the backdrops. Otherwise the card would be hiding the
    // backdrop, and the comparison below would prove nothing.
    ASSERT_NE(shots[0].pixel(besideBar), shots[1].pixel(besideBar)) << "the card no longer lets the backdrop through";
    // Largest channel difference inside the bar; at most 1 of 255 is allowed, which leaves room
    // only for rounding.
    int worst = 0;
    for (int y = bar.top(); y <= bar.bottom(); ++y) {
        for (int x = bar.left(); x <= bar.right(); ++x) {
            const QRgb a = shots[0].pixel(x, y);
            const QRgb b = shots[1].pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
        }
    }
    EXPECT_LE(worst, 1) << "the backdrop shows through the bar by " << worst << " of 255";
    EXPECT_EQ(trap.take().join(QLatin1Char('\n')).toStdString(), "");
}
