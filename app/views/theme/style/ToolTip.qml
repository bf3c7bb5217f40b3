import QtQuick
import QtQuick.Controls.Universal as U

// Every tool tip of the launcher: a dark translucent plate with a dim gold border and gold Cinzel text.
// The colours are the theme's (Gold, GoldDim); this style module cannot import the views' module.
U.ToolTip {
    id: control
    // The Universal base in its dark variant with the ember accent.
    U.Universal.theme: U.Universal.Dark
    U.Universal.accent: "#FFFF7A1A"

    font.family: "Cinzel"

    // Tool tips show texts from the website too (a news card's summary): plain text, never markup.
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        wrapMode: Text.Wrap
        color: "#FFF2C46B"
    }

    background: Rectangle {
        color: "#F01A0A05"
        border.color: "#FFB88A45"
        border.width: 1
    }
}
