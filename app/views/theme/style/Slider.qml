import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Universal as U

// Sliders: 14 px text and at least 190 wide.
U.Slider {
    // The Universal base in its dark variant with the ember accent.
    U.Universal.theme: U.Universal.Dark
    U.Universal.accent: "#FFFF7A1A"

    font.pixelSize: 14
    implicitWidth: Math.max(190, implicitBackgroundWidth + leftInset + rightInset,
                            implicitHandleWidth + leftPadding + rightPadding)
    Layout.minimumWidth: 190
}
