import QtQuick
import Corvane.UI

// StatusCardFrame { accent; borderOpacity; shadowed: the big card's drop shadow (true);
// shadowOffset (8); horizontalPadding; verticalPadding; default content: the card's column }
// The rounded glass card under the status strip and the lane cards.
Item {
    id: frame

    property color accent: Theme.amber
    property real borderOpacity: 0.15
    property bool shadowed: true
    property real shadowOffset: 8
    property real horizontalPadding: 16
    property real verticalPadding: 14
    default property alias content: body.data

    implicitHeight: body.childrenRect.height + 2 * verticalPadding

    BorderImage {
        visible: frame.shadowed
        anchors.fill: parent
        anchors.margins: -30
        anchors.topMargin: -30 + frame.shadowOffset
        anchors.bottomMargin: -30 - frame.shadowOffset
        source: "images/card-shadow.png"
        border { left: 50; right: 50; top: 50; bottom: 50 }
        opacity: 0.9
    }
    Rectangle {
        anchors.fill: parent
        radius: 24
        color: Theme.materialFill
    }
    Rectangle {
        anchors.fill: parent
        radius: 24
        color: Theme.cardFill
        border.width: 1
        border.color: Theme.faded(frame.accent, frame.borderOpacity)
        Behavior on border.color { ColorAnimation { duration: 280 * Motion.stretch; easing.type: Easing.InOutQuad } }
    }
    Item {
        id: body
        x: frame.horizontalPadding
        y: frame.verticalPadding
        width: frame.width - 2 * frame.horizontalPadding
        height: childrenRect.height
    }
}
