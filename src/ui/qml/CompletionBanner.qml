import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Corvane.UI

// CompletionBanner { banner: map from a status model (seal, headline, summary, ejection line);
// signal cancelEjection }. Plays its entrance once when it is first shown.
Item {
    id: root

    property var banner: ({})
    property bool isRevealed: false
    signal cancelEjection()

    implicitHeight: column.implicitHeight
    Component.onCompleted: isRevealed = true

    Column {
        id: column
        width: parent.width
        spacing: 10

        Rectangle { width: parent.width; height: 1; color: Theme.separator }

        Row {
            spacing: 14
            width: parent.width

            Item {
                id: seal
                width: 44
                height: 44
                property real trim: root.isRevealed ? 1 : 0
                Behavior on trim { NumberAnimation { duration: 550 * Motion.stretch; easing.type: Easing.InOutQuad } }

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Theme.faded(root.banner.sealColor || Theme.success, 0.14)
                }
                Shape {
                    antialiasing: true
                    anchors.fill: parent
                    ShapePath {
                        strokeColor: root.banner.sealColor || Theme.success
                        strokeWidth: 2
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        startX: 22; startY: 1
                        PathAngleArc {
                            centerX: 22; centerY: 22; radiusX: 21; radiusY: 21
                            startAngle: -90
                            sweepAngle: 360 * seal.trim
                        }
                    }
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    name: root.banner.sealSymbol || ""
                    size: 20
                    color: root.banner.sealColor || Theme.success
                    scale: root.isRevealed ? 1 : 0.35
                    opacity: root.isRevealed ? 1 : 0
                    Behavior on scale { SequentialAnimation { PauseAnimation { duration: 200 * Motion.stretch } SpringAnimation { spring: 4; damping: 0.3 } } }
                    Behavior on opacity { SequentialAnimation { PauseAnimation { duration: 200 * Motion.stretch } NumberAnimation { duration: 300 * Motion.stretch } } }
                }
            }

            Column {
                spacing: 4
                width: parent.width - seal.width - parent.spacing
                opacity: root.isRevealed ? 1 : 0
                transform: Translate { y: root.isRevealed ? 0 : 6 }
                Behavior on opacity { SequentialAnimation { PauseAnimation { duration: 120 * Motion.stretch } NumberAnimation { duration: 350 * Motion.stretch; easing.type: Easing.OutQuad } } }

                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.banner.headline || ""
                    color: Theme.textPrimary
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.banner.summary || ""
                    color: Theme.textSecondary
                    font.pixelSize: Theme.caption
                    wrapMode: Text.WordWrap
                }
                Item { width: 1; height: 2; visible: root.banner.hasEjection === true }
                Row {
                    id: ejectionLine
                    visible: root.banner.hasEjection === true
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.banner.ejectionSymbol || ""
                        size: Theme.caption2
                        color: root.banner.ejectionColor || Theme.textTertiary
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.banner.ejectionText || ""
                        color: root.banner.ejectionColor || Theme.textTertiary
                        font.pixelSize: Theme.caption
                        font.weight: Font.Medium
                    }
                    IconButton {
                        id: cancelEjectionButton
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.banner.showsCancel === true
                        small: true
                        weighty: true
                        symbol: "xmark.circle.fill"
                        tooltip: root.banner.cancelTooltip || ""
                        onClicked: root.cancelEjection()
                        FocusPassesOn { control: cancelEjectionButton }
                    }
                    HoverHandler { id: lineHover }
                    ToolTip.visible: lineHover.hovered && (root.banner.ejectionTooltip || "") !== ""
                    ToolTip.text: root.banner.ejectionTooltip || ""
                    ToolTip.delay: 600
                }
            }
        }
    }
}
