// The window's content: the tinted background with the import's liquid, the routed screen
// (home, a project's detail screen, or the settings screen over them), the welcome tour, the
// sheets and the error alert. Every rule comes from root.
// Properties: root (RootViewModel, required).
import QtQuick
import QtQuick.Controls
import Corvane.UI

Item {
    id: content

    required property RootViewModel root

    CorvaneBackground {
        id: background
        anchors.fill: parent
        tint: content.root.windowTint
        liquid: content.root.liquidFraction
        flowing: content.root.liquidFlowing
        liquidTint: content.root.liquidTint
        Behavior on tint {
            ColorAnimation { duration: 500 * Motion.scale; easing.type: Easing.InOutQuad }
        }
    }

    // The routed screen; hidden while the settings screen takes its place.
    Item {
        id: routed
        anchors.fill: parent
        visible: opacity > 0
        opacity: content.root.showingSettings ? 0 : 1
        Behavior on opacity {
            NumberAnimation { duration: 350 * Motion.scale; easing.type: Easing.InOutQuad }
        }

        Loader {
            anchors.fill: parent
            active: content.root.screen === "home" || (content.root.showingSettings && content.root.routedProjectId === "")
            sourceComponent: HomeScreen { root: content.root }
        }
        Loader {
            anchors.fill: parent
            active: content.root.screen === "project" || (content.root.showingSettings && content.root.routedProjectId !== "")
            sourceComponent: ProjectDetailScreen {
                root: content.root
                projectId: content.root.routedProjectId
                transitionId: content.root.routedTransitionId
            }
        }
    }

    Loader {
        id: settings
        anchors.fill: parent
        active: content.root.showingSettings || opacity > 0
        visible: opacity > 0
        opacity: content.root.showingSettings ? 1 : 0
        scale: content.root.showingSettings ? 1 : 0.97
        Behavior on opacity {
            NumberAnimation { duration: 350 * Motion.scale; easing.type: Easing.InOutQuad }
        }
        Behavior on scale {
            NumberAnimation { duration: 350 * Motion.scale; easing.type: Easing.InOutQuad }
        }
        sourceComponent: SettingsScreen { root: content.root }
    }

    Loader {
        id: tour
        anchors.fill: parent
        active: content.root.showingWelcome || opacity > 0
        visible: opacity > 0
        opacity: content.root.showingWelcome ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 350 * Motion.scale; easing.type: Easing.OutQuad }
        }
        sourceComponent: WelcomeTour {
            tour: content.root.tour
            interactive: content.root.showingWelcome
        }
    }

    NewProjectSheet {
        root: content.root
        shown: content.root.showingNewProject
    }

    ImportInputSheet {
        root: content.root
        requestId: content.root.inputRequestId
    }

    DuplicateElsewhereSheet {
        root: content.root
        requestId: content.root.duplicateRequestId
    }

    TokenCorrectionsSheet {
        root: content.root
    }

    ErrorAlert {
        root: content.root
    }
}
