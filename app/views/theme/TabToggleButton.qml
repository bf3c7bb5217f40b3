import QtQuick
import QtQuick.Templates as T
import Orvandel

// Style class "tab": a settings tab header. The view binds checked (one way); a click runs the view's
// command and never toggles the button itself, so the selected tab stays selected when clicked again.
// Checked: gold text over an ember underline; hovered: a faint ember wash and gold text.
T.Button {
    id: control

    checkable: false
    hoverEnabled: true
    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6 + underline.height
    font.family: Theme.display
    font.pixelSize: 16
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.checked || control.hovered ? Theme.gold : Theme.ashDim
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        color: control.hovered ? "#22FF6A1A" : "transparent"

        Rectangle {
            id: underline
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 2
            color: control.checked ? Theme.ember : "transparent"
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
