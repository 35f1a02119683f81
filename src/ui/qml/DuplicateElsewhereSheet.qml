// The place of the already-imported sheet (a later step fills it), shown for the controller's
// open question (the main engine's, else a lane's); closing it without a choice answers "skip"
// to the question of that id. Properties: root, requestId.
import QtQuick
import Corvane.UI

SheetFrame {
    id: sheet

    required property RootViewModel root
    required property string requestId

    shown: requestId !== ""
    onDismissed: root.duplicateSheetDismissed(requestId)
}
