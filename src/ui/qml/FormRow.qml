// FormRow: a labelled form row; the label sits in a fixed 92-point column (moved down 5 points)
// and the control fills the rest of the row.
// Properties: label: string; labelWidth: real (92); default content — the control(s), laid out
// in a column as wide as the rest of the row.
import QtQuick
import Corvane.UI

Item {
    id: row

    property string label
    property real labelWidth: 92
    default property alias content: control.data

    implicitWidth: 400
    implicitHeight: Math.max(labelText.y + labelText.implicitHeight, control.implicitHeight)
    height: implicitHeight

    Text {
        id: labelText
        x: 0
        y: 5
        width: row.labelWidth
        text: row.label
        color: Theme.textTertiary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.callout
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }

    Column {
        id: control
        x: row.labelWidth + 12
        width: Math.max(0, row.width - x)
        spacing: 6
    }
}
