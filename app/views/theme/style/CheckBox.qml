import QtQuick
import QtQuick.Controls.Universal as U

// Check boxes: 14 px text.
U.CheckBox {
    // The Universal base in its dark variant with the ember accent.
    U.Universal.theme: U.Universal.Dark
    U.Universal.accent: "#FFFF7A1A"

    font.pixelSize: 14
}
