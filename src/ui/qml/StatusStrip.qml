import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Corvane.UI

// StatusStrip { model: StatusStripModel (required); compact: badge in place of the mascot,
// tighter spacing (false) }. Every text, colour and button comes from the model.
// fullHeight: its height drawn full, however it is drawn now (compact: at least that).
// Signal: focusLeft(): a button that had the keyboard's focus went (Stop listening) and none is
// left in its place: the screen gives the focus to a control of its own.
StatusCardFrame {
    id: strip

    required property StatusStripModel model
    property bool compact: false

    objectName: "statusStrip"

    signal focusLeft()

    // A button goes with what it does (Pause, Stop listening): when it had the keyboard's focus,
    // the focus goes to the button now in its place, so a keyboard user is never left without it.
    property int owedFocus: -1
    function oweFocus(index) {
        owedFocus = index
        Qt.callLater(strip.settleFocus)
    }
    function settleFocus() {
        const at = owedFocus
        owedFocus = -1
        // Another control has taken the focus meanwhile: it keeps it.
        const holder = strip.Window.activeFocusItem
        if (at < 0 || (holder && holder.visible && holder.activeFocusOnTab))
            return
        const next = buttonRepeater.count > 0 ? buttonRepeater.itemAt(Math.min(at, buttonRepeater.count - 1)) : null
        // Never onto a button that stops the project (Stop listening, once the import ends under
        // a focused Pause): the next Space would stop it unasked.
        if (next && next.visible && !next.weighty)
            next.forceActiveFocus(Qt.TabFocusReason)
        else
            strip.focusLeft()
    }
    // Drawn compact, the full strip is taller by the paddings, the spacing between its rows, the
    // mascot's height over the badge's, and the full headline's larger type (12 at most, over
    // its four lines): never less, so a screen that draws it compact where the full one does
    // not fit does not find that it fits after all.
    readonly property real fullHeight: !compact ? implicitHeight
        : implicitHeight + 2 * (14 - 10) + (14 - 10) * Math.max(0, rows.visibleChildren.length - 1)
          + Math.max(0, 108 - mainRow.implicitHeight) + 12
    accent: model.accent
    borderOpacity: model.borderOpacity
    shadowOffset: compact ? 5 : 8
    horizontalPadding: compact ? 14 : 16
    verticalPadding: compact ? 10 : 14

    Column {
        id: rows
        width: parent.width
        spacing: strip.compact ? 10 : 14

        RowLayout {
            id: mainRow
            width: parent.width
            spacing: strip.compact ? 12 : 16

            PhaseIconBadge {
                visible: strip.compact
                symbolName: strip.model.badgeSymbol
                accent: strip.model.accent
                size: 44
            }
            MascotView {
                visible: !strip.compact
                Layout.preferredWidth: 108
                Layout.preferredHeight: 108
                state: strip.model.mascotState
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 60
                spacing: 3
                Text {
                    textFormat: Text.PlainText
                    text: strip.model.eyebrow
                    color: strip.model.accent
                    font.pixelSize: Theme.caption2
                    font.weight: Font.Bold
                    font.letterSpacing: 1.2
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: strip.model.headline
                    color: Theme.textPrimary
                    font.pixelSize: strip.compact ? 15 : 17
                    font.weight: Font.DemiBold
                    wrapMode: strip.model.headlineWraps ? Text.Wrap : Text.NoWrap
                    elide: strip.model.headlineWraps ? Text.ElideRight : Text.ElideMiddle
                    maximumLineCount: strip.model.headlineWraps ? 4 : 1
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: strip.model.detail
                    color: Theme.textTertiary
                    font.pixelSize: Theme.caption
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Item { Layout.minimumWidth: 12; Layout.fillWidth: false; implicitWidth: 12 }
            Text {
                textFormat: Text.PlainText
                visible: strip.model.percent !== ""
                text: strip.model.percent
                color: Theme.textPrimary
                font.pixelSize: 30
                font.weight: Font.DemiBold
            }
            StatusChip {
                visible: strip.model.hasEjectionChip
                symbol: strip.model.ejectionChip.symbol || ""
                text: strip.model.ejectionChip.text || ""
                tint: strip.model.ejectionChip.color || Theme.textTertiary
                tooltip: strip.model.ejectionChip.tooltip || ""
            }
            StatusChip {
                visible: strip.model.countdownText !== ""
                symbol: strip.model.countdownSymbol
                text: strip.model.countdownText
                tint: Theme.warning
                fill: Theme.faded(Theme.warning, 0.15)
                tooltip: strip.model.countdownTooltip
            }
            Repeater {
                id: buttonRepeater
                model: strip.model.buttons
                onItemRemoved: (index, item) => { if (item.visualFocus) strip.oweFocus(index) }
                delegate: GlassButton {
                    required property var modelData
                    required property int index
                    text: modelData.text
                    role: modelData.role
                    weighty: modelData.weighty === true
                    onClicked: strip.model.trigger(index)
                    // A hidden item keeps the focus, and the keys would press it unseen.
                    onVisibleChanged: if (!visible && visualFocus) strip.oweFocus(index)
                }
            }
        }

        ProgressCapsule {
            visible: strip.model.showsProgress
            width: parent.width
            fraction: strip.model.fraction
            accent: strip.model.accent
        }
        MetricsRow {
            visible: strip.model.showsProgress
            width: parent.width
            metrics: strip.model.metrics
        }
        Loader {
            width: parent.width
            active: strip.model.showsBanner
            visible: active
            sourceComponent: CompletionBanner {
                banner: strip.model.banner
                onCancelEjection: strip.model.cancelEjection()
            }
        }
    }
}
