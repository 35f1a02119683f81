// Every mood of the mascot, large, for looking at (rendered by ui_tests at two instants).
import QtQuick
import Corvane.UI

Rectangle {
    width: 4 * 230 + 20
    height: 2 * 250 + 20
    color: Theme.ink

    Grid {
        x: 10
        y: 10
        columns: 4
        spacing: 10
        Repeater {
            model: ["welcome", "idle", "listening", "awaitingInput", "scanning", "workingOnFile", "completed", "failed"]
            Column {
                MascotView { width: 220; height: 220; state: modelData }
                Text { textFormat: Text.PlainText; text: modelData; color: Theme.textTertiary; font.pixelSize: Theme.callout; anchors.horizontalCenter: parent.horizontalCenter }
            }
        }
    }
}
