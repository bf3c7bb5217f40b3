import QtQuick
import QtQuick.Templates as T
import Orvandel

// Style class "iron": a framed text button ("Change folder", "Save"): translucent dark plate, iron-edge
// border, gold Cinzel text; hovered the plate turns ember, the border gold and the text pale.
T.Button {
    id: control

    hoverEnabled: true
    leftPadding: 16
    rightPadding: 16
    topPadding: 6
    bottomPadding: 6
    font.family: Theme.display
    font.pixelSize: 15
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)

    contentItem: Text {
        text: control.text
        font: control.font
        color: !control.enabled ? Theme.ashDim : control.hovered ? "#FFFFF1D6" : Theme.gold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: IronFrame {
        radius: 3
        borderWidth: 1
        color: control.hovered ? "#66FF6A1A" : "#33140804"
        ironEdge: !control.hovered
        borderColor: Theme.gold
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
