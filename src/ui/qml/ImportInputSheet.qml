// The place of the per-card input sheet (a later step fills it), shown while the controller asks
// for values; closing it unanswered cancels the question of that id. Properties: root, requestId.
import QtQuick
import Corvane.UI

SheetFrame {
    id: sheet

    required property RootViewModel root
    required property string requestId

    shown: requestId !== ""
    onDismissed: root.inputSheetDismissed(requestId)
}
