// The window's sheets over a plain background, driven by a real RootViewModel.
import QtQuick
import QtQuick.Controls
import Corvane.UI

ApplicationWindow {
    id: window
    required property RootViewModel root
    width: 1040
    height: 720
    visible: true
    color: Theme.ink

    CorvaneBackground { anchors.fill: parent }

    ImportInputSheet { root: window.root; requestId: window.root.inputRequestId }
    DuplicateElsewhereSheet { root: window.root; requestId: window.root.duplicateRequestId }
    TokenCorrectionsSheet { root: window.root }
}
