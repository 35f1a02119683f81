// The visual vocabulary side by side, for looking at (rendered by ui_tests to a PNG).
import QtQuick
import Corvane.UI

Rectangle {
    id: gallery
    width: 1240
    height: 1320
    color: Theme.ink

    readonly property var moods: ["welcome", "idle", "listening", "awaitingInput", "scanning", "workingOnFile", "completed", "failed"]

    Column {
        x: 20
        y: 20
        spacing: 18

        Row {
            spacing: 8
            Repeater {
                model: gallery.moods
                Column {
                    spacing: 2
                    MascotView { width: 108; height: 108; state: modelData }
                    Text { textFormat: Text.PlainText; text: modelData; color: Theme.textTertiary; font.pixelSize: Theme.caption; anchors.horizontalCenter: parent.horizontalCenter }
                }
            }
            MascotView { width: 180; height: 180; state: "welcome" }
        }

        Row {
            spacing: 14
            Repeater {
                model: [
                    { label: "empty", tint: "F0A300", liquid: 0, flowing: false, liquidTint: "" },
                    { label: "flowing 0", tint: "F0A300", liquid: 0, flowing: true, liquidTint: "" },
                    { label: "flowing 0.5 own tint", tint: "F0A300", liquid: 0.5, flowing: true, liquidTint: "3DDC97" },
                    { label: "project 0.9", tint: "FF4FA3", liquid: 0.9, flowing: true, liquidTint: "" },
                    { label: "still 0.3", tint: "FF4FA3", liquid: 0.3, flowing: false, liquidTint: "" },
                ]
                Column {
                    spacing: 2
                    CorvaneBackground {
                        objectName: "background" + index
                        width: 190; height: 150
                        tint: Theme.colorFromHex(modelData.tint)
                        liquid: modelData.liquid
                        flowing: modelData.flowing
                        liquidTint: modelData.liquidTint === "" ? "transparent" : Theme.colorFromHex(modelData.liquidTint)
                    }
                    Text { textFormat: Text.PlainText; text: modelData.label; color: Theme.textTertiary; font.pixelSize: Theme.caption }
                }
            }
        }

        CorvaneBackground {
            width: 1000
            height: 300
            tint: Theme.projectAccent("")

            Row {
                x: 24
                y: 24
                spacing: 24

                GlassCard {
                    width: 300
                    title: "Delete project"
                    systemImage: "trash"
                    padding: 20
                    Column {
                        width: parent.width
                        spacing: 12
                        Text { textFormat: Text.PlainText; width: parent.width; wrapMode: Text.Wrap; text: "Removes the project and its history. Files stay on disk."; color: Theme.textSecondary; font.pixelSize: Theme.callout }
                        Row {
                            spacing: 8
                            GlassButton { text: "Delete the project"; symbol: "trash"; role: "destructive" }
                            GlassButton { text: "Cancel" }
                        }
                    }
                }

                GlassCard {
                    width: 240
                    title: "Archived"
                    Text { textFormat: Text.PlainText; text: "1.2 GB"; color: Theme.textPrimary; font.pixelSize: Theme.title }
                }

                GlassCard {
                    width: 160
                    systemImage: "trash"
                    Text { textFormat: Text.PlainText; text: "no caption row"; color: Theme.textSecondary; font.pixelSize: Theme.callout }
                }

                Column {
                    spacing: 10
                    GlassButton { text: "Start now"; role: "primary" }
                    GlassButton { text: "Add level"; symbol: "plus"; tint: Theme.amber }
                    GlassButton { text: "Disabled"; role: "primary"; enabled: false }
                    GlassButton { text: "Pressed"; role: "primary"; down: true }
                    Row {
                        spacing: 8
                        IconButton { symbol: "gearshape" }
                        IconButton { symbol: "folder" }
                        IconButton { symbol: "xmark"; enabled: false }
                        IconButton { symbol: "xmark"; down: true }
                    }
                }
            }
        }

        Flow {
            width: 1000
            spacing: 6
            Repeater {
                model: Symbols.names()
                Rectangle {
                    width: 160; height: 44
                    radius: 8
                    color: Theme.cardFill
                    SymbolIcon { x: 8; anchors.verticalCenter: parent.verticalCenter; name: modelData; size: 18; color: Theme.amber }
                    Text {
                        textFormat: Text.PlainText
                        x: 36; width: 120; anchors.verticalCenter: parent.verticalCenter
                        text: modelData; color: Theme.textSecondary; font.pixelSize: 9; wrapMode: Text.WrapAnywhere
                    }
                }
            }
        }
    }
}
