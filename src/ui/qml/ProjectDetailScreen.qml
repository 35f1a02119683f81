// The place of the project detail screen (a later step fills it): shows the routed project and
// leaves by sending the window home. Properties: root, projectId, transitionId (the identifier
// the tile shares for the transition between them).
import QtQuick
import Corvane.UI

Item {
    id: screen

    required property RootViewModel root
    required property string projectId
    required property string transitionId

    IconButton {
        anchors { left: parent.left; top: parent.top; leftMargin: 26; topMargin: 30 }
        symbol: "chevron.left"
        onClicked: screen.root.goHome()
    }
}
