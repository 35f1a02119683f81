#include "RealWindow.h"

#include <QColor>

namespace {

// The brightest pixel inside `rect` of `image`, as the 0..255 value of HSV.
int brightest(const QImage& image, const QRectF& rect)
{
    int best = 0;
    const QRect r = rect.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, QColor(image.pixel(x, y)).value());
    return best;
}

} // namespace

// While a project listens, its tile menu's "Delete" is disabled and looks it: its text is drawn
// clearly dimmer than the enabled items beside it.
TEST_F(RealWindow, ADisabledMenuItemLooksDisabled)
{
    ASSERT_GE(manager->projects().size(), 2);
    manager->copyEngine().arm(manager->projects().at(0));
    ASSERT_TRUE(root->tiles()->isLocked());
    settle(200);

    const QList<QQuickItem*> tiles = findItems([](QQuickItem* item) { return isType(item, "ProjectTile"); });
    ASSERT_GE(tiles.size(), 2);
    click(tiles.at(1), Qt::RightButton);

    QQuickItem* deleteItem = nullptr;
    QQuickItem* openItem = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        deleteItem = itemWithText(root->tiles()->deleteText(), "QQuickMenuItem");
        openItem = itemWithText(root->tiles()->openProjectText(), "QQuickMenuItem");
        return deleteItem && openItem && deleteItem->isVisible() && deleteItem->opacity() > 0.99;
    }));
    settle(200);
    EXPECT_FALSE(deleteItem->isEnabled());
    EXPECT_TRUE(openItem->isEnabled());
    shoot(QStringLiteral("menu-locked.png"));

    const QImage image = grab();
    const int enabledText = brightest(image, sceneRect(openItem));
    const int disabledText = brightest(image, sceneRect(deleteItem));
    EXPECT_GE(enabledText, 230);
    EXPECT_LE(disabledText, enabledText * 0.65) << "enabled " << enabledText << ", disabled " << disabledText;

    // Clicking it does nothing: no question opens.
    click(deleteItem);
    settle(100);
    EXPECT_EQ(manager->projects().size(), 5);
}
