// Items with tooltips as the window shows them in a Loader (the completion banner) and in a view
// (the metrics row's chips); `shown` drops them all at once; each change of `tick` gives the
// metrics row new metrics, as a running import does.
import QtQuick
import QtQuick.Controls
import Corvane.UI

ApplicationWindow {
    id: window
    required property RootViewModel root
    property bool shown: true
    property int tick: 0
    width: 640
    height: 360
    visible: true
    color: Theme.ink

    PlainToolTips {}

    Column {
        x: 40
        y: 40
        width: 520
        spacing: 30
        Loader {
            width: parent.width
            active: window.shown
            visible: active
            sourceComponent: CompletionBanner {
                banner: ({ headline: "Done", hasEjection: true, ejectionSymbol: "checkmark.circle",
                           ejectionText: "Card ejected", ejectionTooltip: "Safe to remove" })
            }
        }
        MetricsRow {
            width: parent.width
            metrics: ({ leading: window.shown ? [{ symbol: "checkmark.circle", text: "12 files", color: "white",
                                                   tooltip: "Files copied" },
                                                 { symbol: "speedometer", text: window.tick + " MB/s", color: "white",
                                                   tooltip: "" }] : [] })
        }
    }
}
