import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Universal as U

// Combo boxes: 14 px text, at least 190 wide (a narrower width given by a layout loses to it), on a
// translucent dark plate with a bronze border.
U.ComboBox {
    id: control
    // The Universal base in its dark variant with the ember accent.
    U.Universal.theme: U.Universal.Dark
    U.Universal.accent: "#FFFF7A1A"

    font.pixelSize: 14
    implicitWidth: Math.max(190, implicitContentWidth + leftPadding + rightPadding)
    Layout.minimumWidth: 190

    background: Rectangle {
        implicitWidth: 190
        implicitHeight: 32
        color: !control.enabled ? "#331A0A05" : control.down ? "#991A0A05" : "#661A0A05"
        border.width: 1
        border.color: control.hovered && control.enabled ? "#FFB88A45" : "#AA8A5A2A"
    }
}
