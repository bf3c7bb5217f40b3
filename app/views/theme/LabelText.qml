import QtQuick
import QtQuick.Layouts
import Orvandel

// Style class "label": the label of a settings row or a small caption, centred vertically in its row.
Text {
    textFormat: Text.PlainText
    color: Theme.ash
    font.pixelSize: 14
    verticalAlignment: Text.AlignVCenter
    Layout.alignment: Qt.AlignVCenter
}
