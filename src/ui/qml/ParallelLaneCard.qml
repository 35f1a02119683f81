import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Corvane.UI

// ParallelLaneCard { card: LaneCardModel (required); accent: the lane's project's colour; big:
// mascot, eyebrow, metrics and larger type (false) }. Every text and control comes from the card
// model. The detail line starts with the project the lane imports into, which need not be the
// armed one.
StatusCardFrame {
    id: lane

    required property LaneCardModel card
    property bool big: false

    objectName: big ? "featuredLaneCard" : "laneCard"
    borderOpacity: card.borderOpacity
    shadowed: big

    Column {
        width: parent.width
        spacing: lane.big ? 14 : 10

        RowLayout {
            width: parent.width
            spacing: lane.big ? 16 : 10

            MascotView {
                visible: lane.big
                Layout.preferredWidth: 108
                Layout.preferredHeight: 108
                state: lane.card.mascotState
            }
            PhaseIconBadge {
                visible: !lane.big
                symbolName: lane.card.badgeSymbol
                accent: lane.accent
                size: 34
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 60
                spacing: lane.big ? 3 : 2
                Text {
                    textFormat: Text.PlainText
                    visible: lane.big
                    text: lane.card.eyebrow
                    color: lane.accent
                    font.pixelSize: Theme.caption2
                    font.weight: Font.Bold
                    font.letterSpacing: 1.2
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: lane.card.headline
                    color: Theme.textPrimary
                    font.pixelSize: lane.big ? 17 : Theme.callout
                    font.weight: Font.DemiBold
                    wrapMode: lane.card.headlineWraps ? Text.Wrap : Text.NoWrap
                    elide: lane.card.headlineWraps ? Text.ElideRight : Text.ElideMiddle
                    maximumLineCount: lane.card.headlineWraps ? 4 : 1
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Rectangle {
                        objectName: "laneProjectColour"
                        Layout.preferredWidth: 7
                        Layout.preferredHeight: 7
                        radius: 3.5
                        color: lane.accent
                    }
                    Text {
                        objectName: "laneProject"
                        textFormat: Text.PlainText
                        // Leaves the detail room of its own.
                        Layout.maximumWidth: Math.max(60, parent.width * 0.5)
                        text: lane.card.projectName
                        color: Theme.textSecondary
                        font.pixelSize: lane.big ? Theme.caption : Theme.caption2
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Rectangle {
                        visible: lane.card.detail !== ""
                        Layout.preferredWidth: 3
                        Layout.preferredHeight: 3
                        radius: 1.5
                        color: Theme.textTertiary
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: lane.card.detail
                        color: Theme.textTertiary
                        font.pixelSize: lane.big ? Theme.caption : Theme.caption2
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
            Item { implicitWidth: lane.big ? 12 : 8 }
            Text {
                textFormat: Text.PlainText
                visible: lane.card.control === "pause"
                text: lane.card.percent
                color: Theme.textPrimary
                font.pixelSize: lane.big ? 30 : 16
                font.weight: Font.DemiBold
            }
            GlassButton {
                visible: lane.card.control !== "none"
                small: !lane.big
                text: lane.card.controlText
                onClicked: lane.card.control === "pause" ? lane.card.pause() : lane.card.resume()
            }
        }

        ProgressCapsule {
            visible: lane.card.showsProgress
            width: parent.width
            fraction: lane.card.fraction
            accent: lane.accent
            barHeight: lane.big ? 10 : 5
            minimumFill: lane.big ? 10 : 4
            gradient: lane.big
        }
        MetricsRow {
            visible: lane.big && lane.card.showsProgress
            width: parent.width
            metrics: lane.card.metrics
        }
        Loader {
            width: parent.width
            active: lane.card.showsBanner
            visible: active
            sourceComponent: CompletionBanner {
                banner: lane.card.banner
                onCancelEjection: lane.card.cancelEjection()
            }
        }
    }
}
