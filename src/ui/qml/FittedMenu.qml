// FittedMenu: a menu as wide as its widest item, so no item text is cut off (the style's menu
// is 200 wide whatever it holds). Properties: those of Menu.
import QtQuick
import QtQuick.Controls

Menu {
    width: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest + leftPadding + rightPadding
    }
}
