import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvandel

// One news card of the news column: a picture well and the card's tag, title and date. A press opens
// the card through the main view model's command; the summary is the tool tip.
ArtButton {
    id: control

    required property QtObject card
    required property QtObject vm

    height: 92
    ToolTip.visible: hovered && control.card.Summary !== ""
    ToolTip.text: control.card.Summary
    onClicked: {
        const open = control.vm.OpenNewsCommand
        if (open && open.canExecute) open.execute(control.card)
    }

    contentItem: IronFrame {
        width: control.width
        height: 92
        radius: 4
        borderWidth: 1
        color: "#B0120604"
        clip: true

        GridLayout {
            anchors.fill: parent
            anchors.margins: 1
            columns: 2
            columnSpacing: 0
            rowSpacing: 0

            // The picture well: a warm radial glow behind the picture, shown alone without one.
            Item {
                id: well
                Layout.preferredWidth: 158
                Layout.fillHeight: true
                clip: true

                // Drawn in a 100 x 100 box stretched over the well, so the glow's radius is half the
                // well's size both ways.
                Image {
                    anchors.fill: parent
                    source: "image://art/news_well.png"
                }
                Image {
                    anchors.fill: parent
                    source: control.card.ImageSource
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 14
                Layout.topMargin: 10
                Layout.rightMargin: 10
                Layout.bottomMargin: 8
                spacing: 4

                Text {
                    Layout.fillWidth: true
                    text: control.card.Tag
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.5
                    color: Theme.ember
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    Layout.fillWidth: true
                    text: control.card.Title
                    textFormat: Text.PlainText
                    font.family: Theme.display
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: Theme.gold
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    // Lines one size apart (the face is capitals only), so that two of them leave the
                    // date inside the card's 92 units.
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 17
                }
                Text {
                    Layout.fillWidth: true
                    text: control.card.Date
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.ashDim
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Item { Layout.fillHeight: true }
            }
        }
    }
}
