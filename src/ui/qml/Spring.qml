import QtQuick
import Corvane.UI

// The window's spring (response 0.42 s, damping 0.82): a quick settle with a slight overshoot,
// stretched with the motion clock like every other transition.
NumberAnimation {
    duration: 420 * Motion.stretch
    easing.type: Easing.OutBack
    easing.overshoot: 0.6
}
