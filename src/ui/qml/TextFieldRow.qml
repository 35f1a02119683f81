// TextFieldRow: a FormRow holding one RoundedTextField.
// Properties: label: string (the 92-point label column; "" still keeps the column);
// text: string (two-way: set it, and typing writes it); placeholder: string; monospaced: bool;
// field: the inner RoundedTextField (for focus: row.field.forceActiveFocus()).
// Signals: accepted() on Return; edited(string text) on every user edit.
import QtQuick
import Corvane.UI

FormRow {
    id: row

    property alias text: input.text
    property alias placeholder: input.placeholder
    property alias monospaced: input.monospaced
    property alias field: input

    signal accepted()
    signal edited(string text)

    RoundedTextField {
        id: input
        width: parent.width
        onAccepted: row.accepted()
        onEdited: (value) => row.edited(value)
    }
}
