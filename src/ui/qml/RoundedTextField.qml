// RoundedTextField: the pill-shaped single-line text field of forms and sheets.
// Properties: text: string (every keystroke lands here at once); placeholder: string (grey while
// the text is empty); monospaced: bool; readOnly: bool. Signals: accepted() on Return,
// edited(string text) on every user edit. Takes the width its container gives it.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Corvane.UI

T.TextField {
    id: field

    property string placeholder
    property bool monospaced: false

    signal edited(string text)

    implicitWidth: 200
    implicitHeight: contentHeight + topPadding + bottomPadding + 2
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    color: Theme.textPrimary
    selectionColor: Theme.faded(Theme.amber, 0.5)
    selectedTextColor: Theme.textPrimary
    placeholderText: placeholder
    placeholderTextColor: Theme.textTertiary
    font.family: monospaced ? Theme.monoFamily : Theme.fontFamily
    font.pixelSize: Theme.callout
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    onTextEdited: edited(text)

    background: Rectangle {
        radius: height / 2
        color: Theme.cardFill
        border.color: Theme.cardStroke
        border.width: 1
    }

    Text {
        x: field.leftPadding
        y: field.topPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - field.topPadding - field.bottomPadding
        visible: field.text.length === 0 && field.preeditText.length === 0
        text: field.placeholder
        color: Theme.textTertiary
        font: field.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
}
