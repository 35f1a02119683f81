// The place of the new-project sheet (a later step fills it); dismissal only clears the flag.
// Properties: root, shown.
import QtQuick
import Corvane.UI

SheetFrame {
    id: sheet

    required property RootViewModel root

    onDismissed: root.showingNewProject = false
}
