import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects as GE
import Orvandel

// Style class "art": a button that is its content only (a picture, or the orb's canvas), with no plate
// or border. Hovered it grows to 108 % and glows in the accent orange, pressed it shrinks to 96 %,
// disabled it fades to 55 % (scale over 0.12 s, opacity over 0.2 s). Set orb: true for the orb, which
// stays fully opaque while disabled. The content is set as contentItem.
T.Button {
    id: control

    property bool orb: false

    padding: 0
    hoverEnabled: true
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    background: null

    scale: control.pressed ? 0.96 : control.hovered ? 1.08 : 1
    opacity: control.enabled || control.orb ? 1 : 0.55
    Behavior on scale { NumberAnimation { duration: 120 } }
    Behavior on opacity { NumberAnimation { duration: 200 } }

    // The glow exists only while hovered: an offscreen layer per idle button would cost for nothing.
    layer.enabled: control.hovered
    layer.effect: GE.DropShadow {
        horizontalOffset: 0
        verticalOffset: 0
        radius: 14
        samples: 29
        color: Theme.glow
        transparentBorder: true
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
