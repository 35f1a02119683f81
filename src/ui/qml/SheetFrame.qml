// SheetFrame: the frame of every modal sheet (a Popup, closePolicy NoAutoClose).
// Properties:
//   shown: bool — the sheet is open while true
//   title: string — text of the title row; "" shows no title row (and no gap above the content)
//   accent: color — the title dot and the tint of the sheet's background (Theme.amber)
//   sheetWidth: real — the sheet's width in points (620 new project, 540 input, 480 already
//     imported, 460 text corrections); kept inside the window
//   default content — the body, in a scroll area as tall as the content up to 480 points (less
//     when the window is too low for that)
//   footerLeading: list<Item> — items at the leading end of the footer (none by default)
//   actions: list<Item> — the buttons at the trailing end of the footer, in order
//   defaultButton: Item — the button that Return presses (null: Return does nothing)
//   cancelButton: Item — the button that Escape presses (null: Escape emits dismissed())
//   initialFocus: Item — the control that holds the keyboard's focus as the sheet opens, so keys
//     typed while it comes in reach it (null: the sheet itself)
// Signal: dismissed() — Escape with no cancelButton; the owner decides what that means.
// Return and Escape press their buttons only while those are enabled; a button pressed twice
// must be made harmless by its action (the sheets' models answer once).
import QtQuick
import QtQuick.Controls
import Corvane.UI

Popup {
    id: sheet

    property bool shown: false
    property string title
    property color accent: Theme.amber
    property real sheetWidth: 540
    property Item defaultButton: null
    property Item cancelButton: null
    property Item initialFocus: null
    default property alias content: body.data
    property alias footerLeading: leading.data
    property alias actions: actionRow.data
    // At most 480 points, and never so tall that the footer leaves a small window.
    readonly property real maxBodyHeight: Math.max(120, Math.min(480, (parent ? parent.height - 40 : 480) - chromeHeight))
    readonly property real chromeHeight: topPadding + bottomPadding + stack.spacing + footerRow.height
        + (titleRow.visible ? titleRow.height + stack.spacing : 0)

    signal dismissed()

    function pressDefault() {
        if (defaultButton && defaultButton.enabled && defaultButton.visible)
            defaultButton.clicked()
    }
    function pressCancel() {
        if (cancelButton) {
            if (cancelButton.enabled && cancelButton.visible)
                cancelButton.clicked()
        } else {
            dismissed()
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(sheetWidth, parent ? parent.width - 40 : sheetWidth)
    modal: true
    // The sheet takes the keyboard's focus as it opens, so Tab walks its own buttons; its
    // initial control has it from the first frame, before the sheet has come to rest.
    focus: true
    onAboutToShow: {
        if (initialFocus)
            initialFocus.forceActiveFocus()
    }
    closePolicy: Popup.NoAutoClose
    visible: shown
    padding: 22

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    // The backdrop has the frame's rounded corners, and the border lies over it.
    background: Item {
        objectName: "sheetBackground"
        CorvaneBackground {
            anchors.fill: parent
            radius: 14
            tint: sheet.accent
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: "transparent"
            border.color: Theme.cardStroke
        }
    }

    contentItem: Column {
        id: stack
        spacing: 18

        Row {
            id: titleRow
            visible: sheet.title !== ""
            spacing: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                radius: 6
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.lighter(sheet.accent, 1.15) }
                    GradientStop { position: 1; color: sheet.accent }
                }
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.title
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 19
                font.weight: Font.DemiBold
            }
        }

        Flickable {
            id: scroller
            width: stack.width
            // As tall as the content, at most 480; a tall content opens at its top.
            height: body.childrenRect.height > 0 ? Math.min(body.childrenRect.height, sheet.maxBodyHeight)
                                                 : 0
            contentWidth: width
            contentHeight: body.childrenRect.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // In the sheet's right margin, so it never covers the content.
            ScrollBar.vertical: ScrollBar {
                parent: sheet.background
                x: sheet.leftPadding + scroller.width + 6
                y: sheet.topPadding + scroller.y
                width: 8
                height: scroller.height
                policy: scroller.contentHeight > scroller.height + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Item {
                id: body
                width: scroller.width
                height: childrenRect.height
            }
        }

        Item {
            id: footerRow
            width: stack.width
            height: Math.max(leading.childrenRect.height, actionRow.implicitHeight)
            Row {
                id: leading
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
            }
            Row {
                id: actionRow
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened
        onActivated: sheet.pressDefault()
    }
    Shortcut {
        sequence: "Escape"
        enabled: sheet.opened
        onActivated: sheet.pressCancel()
    }
}
