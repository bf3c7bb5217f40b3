pragma Singleton
import QtQuick

// The launcher's palette, display font and the metrics its style classes share. Views read it as
// Theme.gold, Theme.display and so on; the style classes (ArtButton, IronButton, TabToggleButton,
// LabelText) and the frame and mask helpers build on it.
QtObject {
    // Display font family: the embedded Cinzel faces (regular and bold register as this one family).
    readonly property string display: "Cinzel"

    // Solid brushes.
    readonly property color gold: "#FFF2C46B"
    readonly property color goldDim: "#FFB88A45"
    readonly property color ember: "#FFFF6A1A"
    readonly property color ash: "#FFD9C9B8"
    readonly property color ashDim: "#FF8F7E70"

    // Accent and its shades, handed to the Universal dark base style.
    readonly property color systemAccentColor: "#FFFF7A1A"
    readonly property color systemAccentColorDark1: "#FFE0601A"
    readonly property color systemAccentColorLight1: "#FFFF9A3A"
    readonly property color systemAccentColorLight2: "#FFFFB45C"

    // Panel background: top to bottom. A Rectangle takes it as its gradient.
    readonly property Gradient panelBrush: Gradient {
        GradientStop { position: 0; color: "#FF160A08" }
        GradientStop { position: 1; color: "#FF220C06" }
    }

    // Iron edge: diagonal from the top-left to the bottom-right corner. A diagonal gradient depends on
    // the item's size, so IronFrame draws it; these are its stops.
    readonly property color ironEdgeStart: "#FFB88A45"
    readonly property color ironEdgeMiddle: "#FF5A2A10"
    readonly property color ironEdgeEnd: "#FFF2C46B"

    // The dimming backdrop's fill and the accent glow of hovered picture buttons.
    readonly property color dim: "#A6000000"
    readonly property color glow: "#FFFF7A1A"
}
