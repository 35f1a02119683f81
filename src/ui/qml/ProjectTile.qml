// One project's tile: click arms, disarms or stops; hover shows the open button; the context
// menu opens, shows in the file manager or asks to delete. Tab reaches it: Space does what a
// click does, Return what its open button does. Sizes and looks come from tiles.
// Properties: tiles, row, side, projectId, name, accent, armed, working, subtitle, badge,
// tooltip, fraction. Signal: deleteRequested().
import QtQuick
import QtQuick.Controls
import Corvane.UI

Item {
    id: tile

    required property TileListModel tiles
    required property int row
    required property double side
    required property string projectId
    required property string name
    required property color accent
    required property bool armed
    required property bool working
    required property string subtitle
    required property string badge
    required property string tooltip
    required property double fraction

    signal deleteRequested()

    readonly property bool hovering: hover.hovered
    // Whether its Space stops what runs now: a focus handed on passes it by (FocusPassesOn).
    function pressStops() { return tiles.clickStops(row) }
    readonly property var metrics: tiles.metrics(side, armed)
    readonly property var look: tiles.tileStyle(armed, hovering)

    scale: look.scale
    activeFocusOnTab: true
    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) tile.tiles.click(tile.row) }
    Keys.onReturnPressed: tile.tiles.openProject(tile.row)
    Keys.onEnterPressed: tile.tiles.openProject(tile.row)
    Behavior on scale { NumberAnimation { duration: 180 * Motion.stretch; easing.type: Easing.OutQuad } }

    // Soft shadow in the accent, offset 8 down.
    SoftShadow {
        id: shadow
        x: -extent
        y: 8 - extent
        width: parent.width + 2 * extent
        height: parent.height + 2 * extent
        color: tile.accent
        blurRadius: tile.look.shadowRadius
        cornerRadius: tile.metrics.radius
        opacity: tile.look.shadowOpacity
        Behavior on opacity { NumberAnimation { duration: 180 * Motion.stretch } }
    }

    Rectangle {
        id: base
        anchors.fill: parent
        radius: tile.metrics.radius
        // Qt 6.4 skips a Rectangle whose colour is transparent even when it has a gradient.
        color: tile.look.gradientFill ? tile.accent : Theme.cardFill
        gradient: tile.look.gradientFill ? armedFill : null

        Gradient {
            id: armedFill
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: tile.accent }
            GradientStop { position: 1; color: Qt.rgba(tile.accent.r, tile.accent.g, tile.accent.b, 0.72) }
        }
    }

    // Accent wash and the highlight from the top-leading corner.
    Rectangle {
        anchors.fill: parent
        radius: tile.metrics.radius
        color: tile.accent
        opacity: tile.look.washOpacity
        Behavior on opacity { NumberAnimation { duration: 180 * Motion.stretch } }
    }
    Rectangle {
        anchors.fill: parent
        radius: tile.metrics.radius
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, tile.look.highlightOpacity) }
            GradientStop { position: 0.65; color: Qt.rgba(1, 1, 1, 0) }
        }
    }

    Column {
        id: body
        anchors.centerIn: parent
        width: parent.width - 2 * tile.metrics.padding
        spacing: tile.metrics.spacing

        Rectangle {
            id: badgeCapsule
            anchors.horizontalCenter: parent.horizontalCenter
            visible: tile.metrics.showsBadge && tile.badge !== ""
            width: badgeRow.implicitWidth + 18
            height: badgeRow.implicitHeight + 8
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.24)

            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 5
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: tile.metrics.badgeDot
                    height: width
                    radius: width / 2
                    color: "white"
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: tile.badge
                    color: "white"
                    font.pixelSize: tile.metrics.badgeFont
                    font.bold: true
                    font.letterSpacing: 1
                }
            }
        }

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: tile.name
            color: "white"
            // Shrunk (to half size at most) so that it breaks only between words.
            font.pixelSize: tile.tiles.nameFontSize(tile.name, tile.metrics.nameFont, width)
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            maximumLineCount: 3
            elide: Text.ElideRight
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.22)
        }

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: tile.subtitle
            color: Qt.rgba(1, 1, 1, 0.82)
            font.pixelSize: tile.metrics.subtitleFont
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignHCenter
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: tile.metrics.subtitleFont * 0.7
            elide: Text.ElideRight
        }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: tile.working
            width: Math.min(tile.metrics.progressWidth, parent.width)
            height: 4 + tile.metrics.progressTopPadding

            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 4
                radius: 2
                color: Qt.rgba(1, 1, 1, 0.3)
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, tile.fraction))
                    height: parent.height
                    radius: 2
                    color: "white"
                }
            }
        }
    }

    // The border lies inside the shape.
    Rectangle {
        anchors.fill: parent
        radius: tile.metrics.radius
        color: "transparent"
        border.width: tile.look.borderWidth
        border.color: tile.look.whiteBorder ? Qt.rgba(1, 1, 1, tile.look.borderOpacity)
                                            : Qt.rgba(tile.accent.r, tile.accent.g, tile.accent.b, tile.look.borderOpacity)
    }
    Item {
        anchors.fill: parent
        FocusRing { control: tile; radius: tile.metrics.radius }
    }

    HoverHandler { id: hover }

    // A tap is the tile's only when the press and release both land on it and nothing above it
    // (its open button, a popup) took the press first.
    TapHandler {
        acceptedButtons: Qt.LeftButton
        gesturePolicy: TapHandler.ReleaseWithinBounds
        grabPermissions: PointerHandler.CanTakeOverFromNoOne | PointerHandler.ApprovesTakeOverByAnything
        onTapped: tile.tiles.click(tile.row)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: contextMenu.popup()
    }

    // A tooltip of its own: the shared one takes its text when it is asked for, so a click
    // during the delay would show the old state's text.
    ToolTip {
        id: tileTip
        visible: hover.hovered && !openButton.hovered
        text: tile.tooltip
        delay: 800
        contentItem: Text {
            text: tileTip.text
            font: tileTip.font
            color: tileTip.palette.toolTipText
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }
    ToolTipGuard { toolTip: tileTip }

    IconButton {
        id: openButton
        anchors { top: parent.top; right: parent.right; margins: tile.metrics.settingsPadding }
        visible: tile.hovering
        symbol: "slider.horizontal.3"
        tooltip: tile.tiles.openTooltip
        onClicked: tile.tiles.openProject(tile.row)
    }

    FittedMenu {
        id: contextMenu
        PlainMenuItem {
            text: tile.tiles.openProjectText
            onTriggered: tile.tiles.openProject(tile.row)
        }
        PlainMenuItem {
            text: tile.tiles.showInFileManagerText
            onTriggered: tile.tiles.showInFileManager(tile.row)
        }
        MenuSeparator {}
        PlainMenuItem {
            text: tile.tiles.deleteText
            enabled: !tile.tiles.isLocked
            onTriggered: tile.deleteRequested()
        }
    }
}
