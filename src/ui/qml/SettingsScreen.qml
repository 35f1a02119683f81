// The place of the settings screen (a later step fills it); it closes itself by clearing
// root.showingSettings. Properties: root.
import QtQuick
import Corvane.UI

Item {
    id: screen

    required property RootViewModel root

    IconButton {
        anchors { right: parent.right; top: parent.top; rightMargin: 26; topMargin: 30 }
        symbol: "xmark"
        onClicked: screen.root.showingSettings = false
    }
}
