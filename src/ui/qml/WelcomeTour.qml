// The first-run tour over the window: a hero page with the mascot and two pages of three steps,
// with Skip, Next and Start now (Return presses the main button).
// Properties: tour (WelcomeTourModel, required), interactive (false while it fades out).
import QtQuick
import QtQuick.Controls
import Corvane.UI

Item {
    id: view

    required property WelcomeTourModel tour
    property bool interactive: true

    enabled: interactive

    CorvaneBackground {
        anchors.fill: parent
        tint: Theme.amberShadow
        liquid: 0
    }

    // Swallows clicks and hover meant for the window below (its tooltips too).
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true }

    Item {
        id: skipBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        anchors { leftMargin: 26; rightMargin: 26; topMargin: 28 }
        height: 22

        Text {
            id: skipText
            textFormat: Text.PlainText
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            visible: view.tour.showsSkip
            text: view.tour.skipTitle
            color: skipHover.hovered ? Theme.textSecondary : Theme.textTertiary
            font.pixelSize: 14
            HoverHandler { id: skipHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: view.tour.skip() }
        }
    }

    Item {
        id: pageArea
        anchors { left: parent.left; right: parent.right; top: skipBar.bottom; bottom: footer.top }
        anchors { leftMargin: 44; rightMargin: 44 }

        // The page of the shown step. A change of step replaces it: the new page comes in from
        // the trailing edge fading in while the old one leaves to the leading edge fading out and
        // is then destroyed. The window is laid out left to right only, so leading is left.
        property Item current: null

        function showStep() {
            const leaving = current
            current = pageComponent.createObject(pageArea, {
                title: view.tour.title,
                subtitle: view.tour.subtitle,
                isHero: view.tour.isHero,
                steps: view.tour.steps
            })
            if (leaving) {
                leaving.leave()
                current.enter()
            }
        }

        Component.onCompleted: showStep()
        Connections {
            target: view.tour
            function onStepChanged() { pageArea.showStep() }
        }

        Component {
            id: pageComponent

            Column {
                id: page

                // What the page shows, taken when it is made: a leaving page keeps its own.
                property string title
                property string subtitle
                property bool isHero
                property var steps: []
                // Offset from the resting place; a page travels its own width and insets.
                property real shift: 0
                readonly property real travel: width + 88

                anchors.centerIn: parent
                width: Math.min(620, pageArea.width)
                spacing: 18
                transform: Translate { x: page.shift }

                function enter() {
                    shift = travel
                    opacity = 0
                    entering.start()
                }
                // A page replaced while still coming in leaves from where it got to.
                function leave() {
                    enabled = false
                    entering.stop()
                    leaving.start()
                }

                ParallelAnimation {
                    id: entering
                    NumberAnimation { target: page; property: "opacity"; to: 1; duration: 300 * Motion.stretch; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: page; property: "shift"; to: 0; duration: 300 * Motion.stretch; easing.type: Easing.InOutQuad }
                }
                SequentialAnimation {
                    id: leaving
                    ParallelAnimation {
                        NumberAnimation { target: page; property: "opacity"; to: 0; duration: 300 * Motion.stretch; easing.type: Easing.InOutQuad }
                        NumberAnimation { target: page; property: "shift"; to: -page.travel; duration: 300 * Motion.stretch; easing.type: Easing.InOutQuad }
                    }
                    ScriptAction { script: page.destroy() }
                }

                MascotView {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: page.isHero
                    width: 180
                    height: 180
                    state: "welcome"
                }

                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: page.title
                    color: Theme.textPrimary
                    font.pixelSize: page.isHero ? 62 : 30
                    font.bold: true
                    horizontalAlignment: page.isHero ? Text.AlignHCenter : Text.AlignLeft
                }

                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: page.subtitle
                    color: Theme.textSecondary
                    font.pixelSize: page.isHero ? 20 : 14
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: font.pixelSize * 1.25 + 3
                    horizontalAlignment: page.isHero ? Text.AlignHCenter : Text.AlignLeft
                }

                Row {
                    id: stepRow
                    visible: page.steps.length > 0
                    width: parent.width
                    topPadding: 10
                    spacing: 20

                    Repeater {
                        model: page.steps
                        delegate: Column {
                            required property var modelData
                            width: (stepRow.width - stepRow.spacing * (page.steps.length - 1)) / Math.max(1, page.steps.length)
                            spacing: 8

                            Item {
                                width: parent.width
                                height: 26
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    name: modelData.symbol
                                    size: 22
                                    color: Theme.amber
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                text: modelData.title
                                color: Theme.textPrimary
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                            }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                text: modelData.text
                                color: Theme.textSecondary
                                font.pixelSize: 12
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                lineHeightMode: Text.FixedHeight
                                lineHeight: 16
                            }
                        }
                    }
                }
            }
        }
    }

    Item {
        id: footer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        anchors { leftMargin: 44; rightMargin: 44; bottomMargin: 36 }
        height: mainButton.implicitHeight

        Row {
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            spacing: 8
            Repeater {
                model: view.tour.pageCount
                delegate: Rectangle {
                    required property int index
                    readonly property bool current: index === view.tour.step
                    width: current ? 22 : 8
                    height: 8
                    radius: 4
                    color: current ? Theme.amber : Theme.trackFill
                    Behavior on width { NumberAnimation { duration: 320 * Motion.stretch; easing.type: Easing.OutBack } }
                }
            }
        }

        GlassButton {
            id: mainButton
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            text: view.tour.mainButtonTitle
            role: "primary"
            onClicked: view.tour.advance()
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: view.interactive && view.visible
        onActivated: view.tour.advance()
    }
}
