#include "WindowDriver.h"

#include "ui/presenters/ThemePalette.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace WindowDriver;

namespace {

double distance(const QColor& a, const QColor& b)
{
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

// The colour 2 pixels above the middle of the control's drawn shape (its indicator for a
// switch, else its background), where a focus ring runs.
QColor aboveShape(const QImage& image, QQuickItem* control)
{
    auto* shape = control->property("indicator").value<QQuickItem*>();
    if (!shape || !shape->isVisible())
        shape = control->property("background").value<QQuickItem*>();
    const QPointF top = shape->mapToScene(QPointF(shape->width() / 2, 0));
    return image.pixelColor(int(top.x()), int(top.y()) - 2);
}

class KeyboardFocus : public RealWindow, public ::testing::WithParamInterface<const char*> {};

} // namespace

// Tab to a button and to a switch: the control with the keyboard's focus shows a ring in the
// accent.
TEST_P(KeyboardFocus, TheFocusedControlShowsARing)
{
    const QString screen = QString::fromLatin1(GetParam());
    if (screen == u"settings")
        root->setShowingSettings(true);
    settle(300);

    const QImage before = grab();
    const char* wanted = screen == u"settings" ? "QQuickSwitch" : "QQuickAbstractButton";
    QQuickItem* focused = nullptr;
    for (int presses = 0; presses < 40 && !focused; ++presses) {
        QTest::keyClick(window, Qt::Key_Tab);
        settle(30);
        QQuickItem* item = window->activeFocusItem();
        if (item && item->inherits(wanted) && shown(item))
            focused = item;
    }
    ASSERT_NE(focused, nullptr) << "Tab reaches no " << wanted;
    const QImage withFocus = grab();
    shoot(withFocus, QStringLiteral("focus-ring-%1.png").arg(screen));
    const QColor ring = aboveShape(withFocus, focused);
    EXPECT_LT(distance(ring, ThemePalette::amber()), 60) << ring.name().toStdString();
    // Without the keyboard's focus the place shows no ring.
    EXPECT_GT(distance(aboveShape(before, focused), ThemePalette::amber()), 60);
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyboardFocus, ::testing::Values("home", "settings"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
