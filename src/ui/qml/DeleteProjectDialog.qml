// Asks before a project and its import history are deleted from Corvane.
// Properties: tiles (TileListModel, required). ask(row, projectId) opens it.
import QtQuick
import QtQuick.Controls
import Corvane.UI

DetailQuestion {
    id: dialog

    required property TileListModel tiles
    property string projectId: ""
    property int row: -1

    function ask(row, projectId) {
        dialog.row = row
        dialog.projectId = projectId
        open()
    }

    width: Math.min(460, parent ? parent.width - 80 : 460)
    title: tiles.deleteTitle(row)
    message: tiles.deleteMessage(row)
    path: tiles.deletePath(row)
    buttons: [
        { text: dialog.tiles.cancelText, role: "secondary", key: "cancel" },
        { text: dialog.tiles.deleteText, role: "destructive", key: "delete" }
    ]
    onChosen: (key) => {
        dialog.close()
        if (key === "delete")
            dialog.tiles.confirmDelete(dialog.projectId)
    }
}
