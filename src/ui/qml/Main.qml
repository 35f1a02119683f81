// The one main window: native decorations, the menu commands and the routed content.
// Properties: root (RootViewModel, required).
import QtQuick
import QtQuick.Controls
import Corvane.UI

ApplicationWindow {
    id: window

    required property RootViewModel root

    title: root.tiles.title
    width: 1100
    height: 720
    minimumWidth: 900
    minimumHeight: 560
    visible: false
    color: Theme.ink

    palette.window: Theme.ink
    // Text roles per group: one colour for all groups would draw disabled items as enabled.
    palette.active.windowText: Theme.textPrimary
    palette.inactive.windowText: Theme.textPrimary
    palette.disabled.windowText: Theme.textTertiary
    palette.base: Qt.lighter(Theme.ink, 2.4)
    palette.active.text: Theme.textPrimary
    palette.inactive.text: Theme.textPrimary
    palette.disabled.text: Theme.textTertiary
    palette.button: Qt.lighter(Theme.ink, 2.4)
    palette.active.buttonText: Theme.textPrimary
    palette.inactive.buttonText: Theme.textPrimary
    palette.disabled.buttonText: Theme.textTertiary
    palette.highlight: Theme.amberShadow
    palette.highlightedText: Theme.ink
    palette.light: Qt.lighter(Theme.ink, 3.2)
    palette.mid: Qt.lighter(Theme.ink, 2.0)
    palette.dark: Theme.ink
    palette.toolTipBase: Qt.lighter(Theme.ink, 2.4)
    palette.toolTipText: Theme.textPrimary

    menuBar: MenuBar {
        background: Rectangle { color: Qt.lighter(Theme.ink, 1.6) }

        Menu {
            title: window.root.commands.fileMenu
            Action {
                text: window.root.commands.newProject
                shortcut: window.root.commands.newProjectShortcut
                onTriggered: window.root.newProject()
            }
        }
        Menu {
            title: window.root.commands.viewMenu
            Action {
                text: window.root.commands.refreshDevices
                shortcut: window.root.commands.refreshDevicesShortcut
                onTriggered: window.root.refreshDevices()
            }
        }
        Menu {
            title: window.root.commands.helpMenu
            Action {
                text: window.root.commands.checkForUpdates
                enabled: window.root.updatesAvailable
                onTriggered: window.root.checkForUpdates()
            }
        }
    }

    ContentView {
        anchors.fill: parent
        root: window.root
    }

    PlainToolTips {}
}
