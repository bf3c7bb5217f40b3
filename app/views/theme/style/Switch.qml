import QtQuick
import QtQuick.Controls.Universal as U

// Toggle switches: 14 px text.
U.Switch {
    // The Universal base in its dark variant with the ember accent.
    U.Universal.theme: U.Universal.Dark
    U.Universal.accent: "#FFFF7A1A"

    font.pixelSize: 14
}
