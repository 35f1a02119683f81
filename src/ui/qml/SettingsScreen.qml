// SettingsScreen: what is global to the application: four highlights, the three import switches,
// the ignored devices, the text corrections, feedback and sharing. Texts and rules come from
// root.settings (SettingsModel); it closes itself by clearing root.showingSettings.
// Properties: root: RootViewModel (required).
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Corvane.UI

Item {
    id: screen

    required property RootViewModel root
    readonly property SettingsModel settings: root.settings
    readonly property var texts: settings.texts

    // The page and arrow keys that no control uses scroll the page.
    Keys.onPressed: (event) => { event.accepted = followFocus.scrollFor(event.key) }

    // Escape leaves only while nothing is open above the screen.
    Shortcut {
        sequence: "Escape"
        enabled: screen.root.showingSettings && !screen.root.corrections.shown && !shareMenu.visible
        onActivated: screen.root.showingSettings = false
    }

    component SettingSwitch: T.Switch {
        id: toggle
        implicitWidth: implicitContentWidth + leftPadding + rightPadding + indicator.width + spacing
        implicitHeight: Math.max(indicator.height, label.implicitHeight)
        spacing: 10
        padding: 0
        indicator: Rectangle {
            x: toggle.width - width
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 20
            radius: 10
            color: toggle.checked ? Theme.amber : Theme.cardFillHover
            border.color: Theme.cardStroke
            Behavior on color { ColorAnimation { duration: 150 * Motion.stretch } }
            Rectangle {
                width: 16
                height: 16
                radius: 8
                y: 2
                x: toggle.checked ? parent.width - width - 2 : 2
                color: "white"
                Behavior on x { NumberAnimation { duration: 150 * Motion.stretch } }
            }
            FocusRing { control: toggle; radius: height / 2 }
        }
        contentItem: Text {
            id: label
            rightPadding: toggle.indicator.width + toggle.spacing
            text: toggle.text
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
        }
    }

    component CaptionText: Text {
        color: Theme.textTertiary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
    }

    component BodyText: Text {
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.callout
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
    }

    component Highlight: GlassCard {
        id: highlight
        required property var modelData
        padding: 20
        Column {
            width: parent.width
            spacing: 8
            Rectangle {
                width: 32
                height: 32
                radius: 10
                color: Theme.faded(Theme.amber, 0.16)
                SymbolIcon {
                    anchors.centerIn: parent
                    name: highlight.modelData.symbol
                    size: 15
                    color: Theme.amber
                }
            }
            Text {
                text: highlight.modelData.title
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.callout
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
            }
            CaptionText {
                id: lines
                width: parent.width
                text: highlight.modelData.lines
            }
        }
    }

    Column {
        anchors.fill: parent

        // Header.
        Item {
            width: parent.width
            height: 30 + headerRow.height + 18
            Row {
                id: headerRow
                x: 26
                y: 30
                spacing: 12
                IconButton {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "chevron.left"
                    tooltip: screen.texts.backTooltip
                    onClicked: screen.root.showingSettings = false
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.texts.title
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: 19
                    font.weight: Font.DemiBold
                    textFormat: Text.PlainText
                }
            }
        }

        Flickable {
            id: scroller
            width: parent.width
            height: parent.height - y
            contentWidth: width
            contentHeight: content.height + 26
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            FollowFocus { id: followFocus; flickable: scroller }

            Column {
                id: content
                x: 26
                width: scroller.width - 52
                spacing: 16

                // Four side by side when they fit, else two rows of two.
                Item {
                    id: highlights
                    readonly property real naturalRowWidth: {
                        let sum = 0
                        for (let i = 0; i < measure.count; ++i)
                            sum += Math.max(190 + 40, measure.itemAt(i).implicitWidth + 40)
                        return sum + 3 * 16
                    }
                    readonly property bool fitsInRow: naturalRowWidth <= content.width
                    readonly property int columns: fitsInRow ? 4 : 2
                    readonly property real cellWidth: (content.width - (columns - 1) * 16) / columns
                    width: content.width
                    height: grid.height

                    // Measures each highlight's natural text width.
                    Repeater {
                        id: measure
                        model: screen.settings.highlights
                        Text {
                            required property var modelData
                            visible: false
                            text: modelData.lines
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            textFormat: Text.PlainText
                        }
                    }

                    Grid {
                        id: grid
                        columns: highlights.columns
                        columnSpacing: 16
                        rowSpacing: 16
                        Repeater {
                            id: cells
                            model: screen.settings.highlights
                            Highlight {
                                width: highlights.cellWidth
                                // Cards of one row share the tallest height.
                                height: {
                                    let tallest = 0
                                    for (let i = 0; i < cells.count; ++i) {
                                        const other = cells.itemAt(i)
                                        if (other && Math.floor(i / highlights.columns) === Math.floor(index / highlights.columns))
                                            tallest = Math.max(tallest, other.implicitHeight)
                                    }
                                    return Math.max(tallest, implicitHeight)
                                }
                                required property int index
                            }
                        }
                    }
                }

                GlassCard {
                    width: content.width
                    padding: 20
                    title: screen.texts.importTitle
                    systemImage: "arrow.down.circle"
                    Column {
                        id: switches
                        width: parent.width
                        spacing: 10
                        SettingSwitch {
                            width: switches.width
                            text: screen.texts.ejectSwitch
                            checked: screen.settings.ejectAfterImport
                            onToggled: screen.settings.ejectAfterImport = checked
                        }
                        SettingSwitch {
                            width: switches.width
                            text: screen.texts.notificationSwitch
                            checked: screen.settings.showNotifications
                            onToggled: screen.settings.showNotifications = checked
                        }
                        SettingSwitch {
                            width: switches.width
                            text: screen.texts.armTimeoutSwitch
                            checked: screen.settings.armTimeoutEnabled
                            onToggled: screen.settings.armTimeoutEnabled = checked
                        }
                    }
                }

                GlassCard {
                    width: content.width
                    padding: 20
                    title: screen.texts.ignoredTitle
                    systemImage: "nosign"
                    Column {
                        width: parent.width
                        spacing: 12
                        CaptionText {
                            width: parent.width
                            text: screen.texts.ignoredText
                        }
                        DeviceListEditor {
                            width: parent.width
                            model: screen.settings.ignoredDevices
                            accent: Theme.amber
                        }
                    }
                }

                GlassCard {
                    width: content.width
                    padding: 20
                    title: screen.texts.correctionsTitle
                    systemImage: "textformat.abc"
                    Column {
                        width: parent.width
                        spacing: 12
                        CaptionText {
                            width: parent.width
                            text: screen.texts.correctionsText
                        }
                        Item {
                            width: parent.width
                            height: editCorrections.implicitHeight
                            CaptionText {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: text !== ""
                                text: screen.settings.correctionsCount
                            }
                            GlassButton {
                                id: editCorrections
                                anchors.right: parent.right
                                text: screen.texts.editCorrections
                                onClicked: screen.root.corrections.open()
                            }
                        }
                    }
                }

                Row {
                    id: lastRow
                    width: content.width
                    spacing: 16
                    readonly property real cardWidth: (width - spacing) / 2
                    readonly property real cardHeight: Math.max(feedbackCard.implicitHeight, shareCard.implicitHeight)

                    GlassCard {
                        id: feedbackCard
                        width: lastRow.cardWidth
                        height: lastRow.cardHeight
                        padding: 20
                        title: screen.texts.feedbackTitle
                        systemImage: "envelope"
                        Column {
                            width: parent.width
                            spacing: 12
                            BodyText {
                                width: parent.width
                                text: screen.texts.feedbackText
                            }
                            GlassButton {
                                text: screen.texts.sendIdea
                                onClicked: screen.settings.openFeedbackMail()
                            }
                        }
                    }

                    GlassCard {
                        id: shareCard
                        width: lastRow.cardWidth
                        height: lastRow.cardHeight
                        padding: 20
                        title: screen.texts.shareTitle
                        systemImage: "square.and.arrow.up"
                        Column {
                            width: parent.width
                            spacing: 12
                            BodyText {
                                width: parent.width
                                text: screen.texts.shareText
                            }
                            GlassButton {
                                id: shareButton
                                symbol: "square.and.arrow.up"
                                text: screen.texts.shareButton
                                // Upward: the button ends the page, at the window's bottom edge.
                                onClicked: shareMenu.popup(shareButton, 0, -shareMenu.height - 4)
                            }
                        }
                    }
                }
            }
        }
    }

    FittedMenu {
        id: shareMenu
        PlainMenuItem {
            text: screen.texts.copyLink
            onTriggered: screen.settings.copyLink()
        }
        PlainMenuItem {
            text: screen.texts.sendByMail
            onTriggered: screen.settings.shareByMail()
        }
    }
}
