// The screen of one saved project: header with Back, Cancel/Save and the folder button, the lock
// banner, the figure cards, the editor cards over the draft, the recent files and the tool cards.
// Every rule and text comes from root.detail (ProjectDetailModel).
// Properties: root, projectId, transitionId (the identifier the tile shares for the transition).
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Corvane.UI

Item {
    id: screen

    required property RootViewModel root
    required property string projectId
    required property string transitionId

    readonly property ProjectDetailModel detail: root.detail
    readonly property var texts: detail.texts
    // While the tile grows into this screen, the growing tile stands for its background.
    property bool heroFlying: false
    property bool showsContent: false
    // The content fades in and rises 8 points, a moment after the screen appears.
    property real rise: showsContent ? 1 : 0
    Behavior on rise {
        SequentialAnimation {
            PauseAnimation { duration: 120 * Motion.stretch }
            NumberAnimation { duration: 240 * Motion.stretch; easing.type: Easing.OutQuad }
        }
    }
    property int openMenus: 0
    readonly property bool questionOpen: saveQuestion.visible || exclusionQuestion.visible || deleteQuestion.visible
    readonly property bool windowBusy: root.showingSettings || root.showingNewProject || root.showingWelcome
        || root.inputRequestId !== "" || root.duplicateRequestId !== "" || root.hasError

    Component.onCompleted: showsContent = true
    // The page and arrow keys that no control uses scroll the cards.
    Keys.onPressed: (event) => { event.accepted = followFocus.scrollFor(event.key) }

    // Escape leaves only when nothing else is open on top of the screen.
    Shortcut {
        sequence: "Escape"
        enabled: screen.enabled && !screen.questionOpen && !screen.windowBusy && screen.openMenus === 0
        onActivated: screen.detail.requestExit()
    }

    Rectangle {
        anchors.fill: parent
        visible: !screen.heroFlying
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(screen.detail.accent.r, screen.detail.accent.g, screen.detail.accent.b, 0.22) }
            GradientStop { position: 1; color: Qt.rgba(screen.detail.accent.r, screen.detail.accent.g, screen.detail.accent.b, 0.04) }
        }
    }

    component Caption: Text {
        textFormat: Text.PlainText
        color: Theme.textTertiary
        font.pixelSize: Theme.caption
        wrapMode: Text.Wrap
    }

    component Figure: Column {
        property var figure
        spacing: 3
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: parent.figure.value
            color: Theme.textPrimary
            font.pixelSize: 32
            font.weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 19
            elide: Text.ElideRight
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: parent.figure.caption
            color: Theme.textTertiary
            font.pixelSize: Theme.caption
            elide: Text.ElideRight
        }
    }

    component SymbolLabel: Row {
        property string symbol
        property string text
        property color color: Theme.textTertiary
        property real maxWidth: 400
        spacing: 6
        SymbolIcon { name: parent.symbol; size: Theme.caption + 1; color: parent.color; anchors.verticalCenter: parent.verticalCenter }
        Text {
            textFormat: Text.PlainText
            width: Math.min(implicitWidth, parent.maxWidth - 24)
            text: parent.text
            color: parent.color
            font.pixelSize: Theme.caption
            wrapMode: Text.Wrap
        }
    }

    component Badge: Rectangle {
        property string text
        property color tone
        implicitWidth: badgeText.implicitWidth + 16
        implicitHeight: badgeText.implicitHeight + 6
        radius: height / 2
        color: Qt.rgba(tone.r, tone.g, tone.b, 0.18)
        border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)
        Text {
            id: badgeText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: parent.text
            color: parent.tone
            font.pixelSize: Theme.caption2
            font.weight: Font.DemiBold
        }
    }

    Column {
        id: contentColumn
        objectName: "detailContent"
        anchors.fill: parent
        opacity: screen.rise
        transform: Translate { y: 8 * (1 - screen.rise) }

        // Header.
        Item {
            width: parent.width
            height: 30 + 34 + 18
            Row {
                anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 26; rightMargin: 26; topMargin: 30 }
                height: 34
                spacing: 12

                IconButton {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "chevron.left"
                    tooltip: screen.texts.back
                    onClicked: screen.detail.requestExit()
                }
                Rectangle {
                    width: 34; height: 34; radius: 10
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.lighter(screen.detail.accent, 1.2) }
                        GradientStop { position: 1; color: screen.detail.accent }
                    }
                    SymbolIcon { anchors.centerIn: parent; name: "photo.stack.fill"; size: 14; color: "white" }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - x - trailing.width - 12
                    text: screen.detail.name
                    color: Theme.textPrimary
                    font.pixelSize: 19
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Row {
                    id: trailing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    GlassButton {
                        visible: screen.detail.showsSaveButtons
                        text: screen.texts.cancel
                        role: "secondary"
                        onClicked: screen.detail.cancelEdits()
                    }
                    GlassButton {
                        visible: screen.detail.showsSaveButtons
                        text: screen.texts.save
                        role: "primary"
                        tint: screen.detail.accent
                        // Off while the edits are on their way to the store.
                        enabled: screen.detail.canSave && !screen.detail.saving
                        onClicked: screen.detail.save()
                    }
                    IconButton {
                        symbol: "folder"
                        tooltip: screen.texts.openFolder
                        onClicked: screen.detail.revealDestination()
                    }
                }
            }
        }

        Flickable {
            id: scroller
            width: parent.width
            height: parent.height - y
            contentHeight: cards.height + 26
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            FollowFocus { id: followFocus; flickable: scroller }

            Column {
                id: cards
                x: 26
                width: scroller.width - 52
                spacing: 16

                Row {
                    width: parent.width
                    spacing: 16
                    GlassCard {
                        width: (parent.width - 16) / 2
                        title: screen.texts.archivedTitle; systemImage: "internaldrive"; padding: 20
                        Figure { width: parent.width; figure: screen.detail.archived }
                    }
                    GlassCard {
                        width: (parent.width - 16) / 2
                        title: screen.texts.importedTitle; systemImage: "square.and.arrow.down"; padding: 20
                        Figure { width: parent.width; figure: screen.detail.imported }
                    }
                }

                // Lock banner.
                Rectangle {
                    visible: screen.detail.locked
                    width: parent.width
                    height: bannerRow.implicitHeight + 28
                    radius: 20
                    color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.12)
                    border.color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.35)
                    Row {
                        id: bannerRow
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 14 }
                        spacing: 12
                        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "lock.fill"; size: 16; color: Theme.warning }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 40 - stopButton.width
                            spacing: 2
                            Text { textFormat: Text.PlainText; text: screen.texts.lockTitle; color: Theme.textPrimary; font.pixelSize: Theme.callout; font.weight: Font.Medium }
                            Text { textFormat: Text.PlainText; width: parent.width; text: screen.detail.lockMessage; color: Theme.textTertiary; font.pixelSize: Theme.caption; elide: Text.ElideRight }
                        }
                        GlassButton {
                            id: stopButton
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.texts.stopListening
                            role: "primary"
                            tint: Theme.warning
                            weighty: true
                            onClicked: screen.detail.stopListening()
                            FocusPassesOn { control: stopButton }
                        }
                    }
                }

                GlassCard {
                    width: parent.width
                    title: screen.texts.projectTitle; systemImage: "square.grid.2x2"; padding: 20
                    Column {
                        width: parent.width
                        spacing: 14
                        enabled: !screen.detail.locked
                        opacity: screen.detail.locked ? 0.5 : 1
                        TextFieldRow {
                            width: parent.width
                            label: screen.texts.nameLabel
                            placeholder: screen.texts.namePrompt
                            text: screen.detail.name
                            onEdited: (typed) => screen.detail.name = typed
                        }
                        FormRow {
                            width: parent.width
                            label: screen.texts.destinationLabel
                            Column {
                                width: parent.width
                                spacing: 10
                                Row {
                                    width: parent.width
                                    spacing: 8
                                    Text {
                                        textFormat: Text.PlainText
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - chooseButton.width - 8
                                        text: screen.detail.destinationPath
                                        color: Theme.textSecondary
                                        font.pixelSize: Theme.callout
                                        elide: Text.ElideMiddle
                                    }
                                    GlassButton {
                                        id: chooseButton
                                        text: screen.texts.choose
                                        role: "secondary"
                                        onClicked: screen.detail.chooseDestination()
                                    }
                                }
                                SecondaryDestinationsField { width: parent.width; model: screen.detail.destinations }
                            }
                        }
                        FormRow {
                            width: parent.width
                            label: screen.texts.colorLabel
                            ColorRow {
                                selectedHex: screen.detail.accentHex
                                onPicked: (hex) => screen.detail.accentHex = hex
                            }
                        }
                    }
                }

                GlassCard {
                    width: parent.width
                    title: screen.texts.filterTitle; systemImage: "line.3.horizontal.decrease.circle"; padding: 20
                    FileKindFilterRow {
                        width: parent.width
                        model: screen.detail.filter
                        accent: screen.detail.accent
                        enabled: !screen.detail.locked
                        opacity: screen.detail.locked ? 0.5 : 1
                    }
                }

                GlassCard {
                    width: parent.width
                    title: screen.texts.devicesTitle; systemImage: "sdcard"; padding: 20
                    Column {
                        width: parent.width
                        spacing: 12
                        enabled: !screen.detail.locked
                        opacity: screen.detail.locked ? 0.5 : 1
                        T.Switch {
                            id: whitelist
                            width: parent.width
                            checked: screen.detail.enforcesDeviceWhitelist
                            onToggled: screen.detail.enforcesDeviceWhitelist = checked
                            implicitHeight: 24
                            indicator: Rectangle {
                                x: whitelist.width - width
                                anchors.verticalCenter: parent.verticalCenter
                                width: 38; height: 22; radius: 11
                                color: whitelist.checked ? screen.detail.accent : Theme.cardFillHover
                                border.color: Theme.cardStroke
                                Rectangle {
                                    x: whitelist.checked ? parent.width - width - 2 : 2
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 18; height: 18; radius: 9; color: "white"
                                }
                                FocusRing { control: whitelist; radius: height / 2 }
                            }
                            contentItem: Text {
                                textFormat: Text.PlainText
                                text: screen.texts.whitelistSwitch
                                color: Theme.textSecondary
                                font.pixelSize: Theme.callout
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                        SymbolLabel {
                            visible: screen.detail.enforcesDeviceWhitelist && screen.detail.allowedDevices.length === 0
                            symbol: "exclamationmark.triangle"
                            text: screen.texts.emptyWhitelist
                            color: Theme.warning
                            maxWidth: parent.width
                        }
                        DeviceListEditor {
                            visible: screen.detail.enforcesDeviceWhitelist
                            width: parent.width
                            model: screen.detail.devices
                            accent: screen.detail.accent
                        }
                        Caption {
                            visible: !screen.detail.enforcesDeviceWhitelist
                            width: parent.width
                            text: screen.texts.anyDevice
                        }
                    }
                }

                GlassCard {
                    width: parent.width
                    title: screen.texts.structureTitle; systemImage: "folder.badge.gearshape"; padding: 20
                    Column {
                        width: parent.width
                        spacing: 8
                        enabled: !screen.detail.locked
                        opacity: screen.detail.locked ? 0.5 : 1
                        TemplateTreeEditor { width: parent.width; model: screen.detail.tree; accent: screen.detail.accent }
                        SymbolLabel {
                            visible: screen.detail.hasEmptyLevel
                            symbol: "exclamationmark.triangle"
                            text: screen.texts.emptyLevel
                            color: Theme.warning
                            maxWidth: parent.width
                        }
                    }
                }

                GlassCard {
                    width: parent.width
                    title: screen.texts.recentTitle; systemImage: "clock.arrow.circlepath"; padding: 20
                    Column {
                        width: parent.width
                        EmptyStateView {
                            visible: screen.detail.recentFiles.length === 0
                            width: parent.width
                            symbol: "tray"
                            title: screen.texts.noFilesTitle
                            message: screen.texts.noFilesMessage
                        }
                        Repeater {
                            model: screen.detail.recentFiles
                            delegate: Column {
                                id: fileRow
                                required property var modelData
                                required property int index
                                width: parent.width
                                Item {
                                    width: parent.width
                                    height: 32
                                    enabled: !screen.detail.locked
                                    SymbolIcon {
                                        id: kindIcon
                                        x: 5; anchors.verticalCenter: parent.verticalCenter
                                        name: fileRow.modelData.symbol; size: 12; color: screen.detail.accent
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        x: 32; anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - x - 10 - 130 - 74 - 128 - 30 - (menuButton.visible ? menuButton.width + 10 : 0)
                                        text: fileRow.modelData.fileName
                                        color: Theme.textPrimary
                                        font.pixelSize: Theme.callout
                                        elide: Text.ElideMiddle
                                    }
                                    Row {
                                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                        spacing: 10
                                        Text {
                                            textFormat: Text.PlainText
                                            width: 130; anchors.verticalCenter: parent.verticalCenter
                                            horizontalAlignment: Text.AlignRight
                                            text: fileRow.modelData.camera; color: Theme.textTertiary
                                            font.pixelSize: Theme.caption; elide: Text.ElideRight
                                        }
                                        Text {
                                            textFormat: Text.PlainText
                                            width: 74; anchors.verticalCenter: parent.verticalCenter
                                            horizontalAlignment: Text.AlignRight
                                            text: fileRow.modelData.size; color: Theme.textSecondary
                                            font.pixelSize: Theme.caption
                                        }
                                        Item {
                                            width: 128; height: badge.height; anchors.verticalCenter: parent.verticalCenter
                                            Badge { id: badge; anchors.right: parent.right; text: fileRow.modelData.badgeText; tone: Theme[fileRow.modelData.badgeRole] }
                                        }
                                        T.Button {
                                            id: menuButton
                                            objectName: "fileRowMenu"
                                            visible: fileRow.modelData.menuText !== ""
                                            anchors.verticalCenter: parent.verticalCenter
                                            implicitWidth: 18; implicitHeight: 18
                                            contentItem: SymbolIcon { name: "ellipsis.circle"; size: 15; color: Theme.textTertiary }
                                            background: Item { FocusRing { control: menuButton; radius: height / 2 } }
                                            onClicked: rowMenu.open()
                                            FittedMenu {
                                                id: rowMenu
                                                y: menuButton.height
                                                onOpened: screen.openMenus += 1
                                                onClosed: screen.openMenus -= 1
                                                PlainMenuItem {
                                                    text: fileRow.modelData.menuText
                                                    onTriggered: screen.detail.excludeExtension(fileRow.modelData.extension)
                                                }
                                            }
                                        }
                                    }
                                }
                                Rectangle {
                                    visible: fileRow.index < screen.detail.recentFiles.length - 1
                                    width: parent.width; height: 1; color: Theme.separator
                                }
                            }
                        }
                        Caption {
                            visible: screen.detail.deletionResult !== ""
                            width: parent.width
                            topPadding: 8
                            text: screen.detail.deletionResult
                        }
                    }
                }

                // Tool cards: check, report, export, delete.
                Row {
                    width: parent.width
                    spacing: 16
                    enabled: !screen.detail.locked
                    opacity: screen.detail.locked ? 0.5 : 1
                    GlassCard {
                        id: integrityCard
                        width: (parent.width - 16) / 2
                        title: screen.texts.integrityTitle; systemImage: "checkmark.shield"; padding: 20
                        readonly property var state: screen.detail.integrity
                        Column {
                            width: parent.width
                            spacing: 12
                            Caption { width: parent.width; text: screen.texts.integrityDescription }
                            Column {
                                visible: integrityCard.state.kind === "running"
                                width: parent.width
                                spacing: 8
                                Rectangle {
                                    width: parent.width; height: 4; radius: 2; color: Theme.trackFill
                                    Rectangle { width: parent.width * integrityCard.state.fraction; height: parent.height; radius: 2; color: screen.detail.accent }
                                }
                                Item {
                                    width: parent.width; height: cancelCheck.height
                                    Caption { anchors.verticalCenter: parent.verticalCenter; text: integrityCard.state.counter }
                                    GlassButton {
                                        id: cancelCheck
                                        anchors.right: parent.right
                                        text: screen.texts.cancel
                                        role: "secondary"
                                        onClicked: screen.detail.cancelIntegrityCheck()
                                    }
                                }
                            }
                            Column {
                                visible: integrityCard.state.kind === "finished" || integrityCard.state.kind === "failed"
                                width: parent.width
                                spacing: 4
                                Repeater {
                                    model: integrityCard.state.lines
                                    delegate: SymbolLabel {
                                        required property var modelData
                                        symbol: modelData.symbol; text: modelData.text; color: Theme[modelData.role]
                                        maxWidth: integrityCard.width - 40
                                    }
                                }
                            }
                            GlassButton {
                                visible: integrityCard.state.kind !== "running"
                                text: screen.texts.checkNow
                                symbol: "checkmark.shield"
                                role: "primary"
                                tint: screen.detail.accent
                                onClicked: screen.detail.startIntegrityCheck()
                            }
                        }
                    }
                    ToolCard {
                        title: screen.texts.reportTitle; systemImage: "doc.text"
                        description: screen.texts.reportDescription
                        buttonText: screen.texts.reportButton
                        exported: screen.detail.exportedReport
                        onExportClicked: screen.detail.exportReport()
                        onRevealClicked: screen.detail.revealExportedReport()
                    }
                }

                Row {
                    width: parent.width
                    spacing: 16
                    enabled: !screen.detail.locked
                    opacity: screen.detail.locked ? 0.5 : 1
                    ToolCard {
                        title: screen.texts.exportTitle; systemImage: "square.and.arrow.up"
                        description: screen.texts.exportDescription
                        buttonText: screen.texts.exportButton
                        exported: screen.detail.exportedProject
                        onExportClicked: screen.detail.exportProject()
                        onRevealClicked: screen.detail.revealExportedProject()
                    }
                    Item {
                        width: (parent.width - 16) / 2
                        height: deleteCard.height
                        GlassCard {
                            id: deleteCard
                            width: parent.width
                            title: screen.texts.deleteTitle; systemImage: "trash"; padding: 20
                            Column {
                                width: parent.width
                                spacing: 12
                                Caption {
                                    width: parent.width
                                    text: Theme.unbrokenPath(screen.detail.deleteDescription, screen.detail.deleteDescription !== "" ? screen.detail.savedDestinationPath() : "")
                                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                }
                                Row {
                                    width: parent.width
                                    spacing: 10
                                    GlassButton {
                                        text: screen.texts.deleteButton
                                        symbol: "trash"
                                        role: "destructive"
                                        enabled: !screen.detail.locked
                                        opacity: screen.detail.locked ? 0.5 : 1
                                        ToolTip.visible: hovered
                                        ToolTip.text: screen.detail.locked ? screen.texts.deleteLockedTooltip : screen.texts.deleteTooltip
                                        onClicked: deleteQuestion.open()
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        visible: screen.detail.locked
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - 200
                                        text: screen.texts.deleteLockedWarning
                                        color: Theme.warning
                                        font.pixelSize: Theme.caption
                                        wrapMode: Text.Wrap
                                    }
                                }
                            }
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 20
                            color: "transparent"
                            border.color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.45)
                        }
                    }
                }
            }
        }
    }

    component ToolCard: GlassCard {
        id: tool
        property string description
        property string buttonText
        property string exported
        signal exportClicked()
        signal revealClicked()
        width: (parent.width - 16) / 2
        padding: 20
        Column {
            width: parent.width
            spacing: 12
            Caption { width: parent.width; text: tool.description }
            Row {
                spacing: 10
                GlassButton {
                    text: tool.buttonText
                    symbol: tool.systemImage
                    role: "primary"
                    tint: screen.detail.accent
                    onClicked: tool.exportClicked()
                }
                GlassButton {
                    visible: tool.exported !== ""
                    text: screen.texts.showInFileManager
                    role: "secondary"
                    onClicked: tool.revealClicked()
                }
            }
            SymbolLabel {
                visible: tool.exported !== ""
                symbol: "checkmark.circle"
                text: tool.exported
                color: Theme.success
                maxWidth: parent.width
            }
        }
    }

    DetailQuestion {
        id: saveQuestion
        title: screen.detail.saveQuestionTitle
        tint: screen.detail.accent
        visible: screen.detail.confirmingExit
        buttons: [
            { text: screen.texts.cancel, role: "secondary", key: "cancel" },
            { text: screen.texts.discard, role: "destructive", key: "discard" },
            { text: screen.texts.save, role: "primary", enabled: screen.detail.canSave && !screen.detail.saving, key: "save" }
        ]
        onChosen: (key) => {
            if (key === "save") screen.detail.save()
            else if (key === "discard") screen.detail.discard()
            else screen.detail.closeSaveQuestion()
        }
    }

    DetailQuestion {
        id: exclusionQuestion
        title: screen.texts.extensionQuestion
        message: screen.detail.exclusionMessage
        visible: screen.detail.askingExclusion
        buttons: [
            { text: screen.texts.cancel, role: "secondary", key: "cancel" },
            { text: screen.texts.excludeOnly, role: "secondary", key: "only" },
            { text: screen.detail.exclusionDeleteText, role: "destructive", key: "delete" }
        ]
        onChosen: (key) => {
            if (key === "delete") screen.detail.excludeAndDelete()
            else if (key === "only") screen.detail.excludeOnly()
            else screen.detail.closeExclusionQuestion()
        }
    }

    DetailQuestion {
        id: deleteQuestion
        title: screen.detail.deleteTitle
        message: screen.detail.deleteMessage
        path: screen.detail.deleteMessage !== "" ? screen.detail.savedDestinationPath() : ""
        buttons: [
            { text: screen.texts.cancel, role: "secondary", key: "cancel" },
            { text: screen.texts.delete, role: "destructive", key: "delete" }
        ]
        onChosen: (key) => {
            close()
            if (key === "delete") screen.detail.deleteProject()
        }
    }
}
