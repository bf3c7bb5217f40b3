import QtQuick
import QtQuick.Controls
import Orvandel
import Orvandel.Native

// The window's content: a box that scales the 1536 x 1024 stage uniformly to the window, and the
// stage itself, every element in drawing order. It holds no logic: what a press does belongs to the
// view model's commands and to the window's handlers.
Item {
    id: root

    required property QtObject vm
    required property QtObject mainWindow

    readonly property real fit: Math.min(width / stage.width, height / stage.height)

    Item {
        id: stage
        objectName: "Stage"
        width: 1536
        height: 1024
        x: (root.width - width * root.fit) / 2
        y: (root.height - height * root.fit) / 2
        transformOrigin: Item.TopLeft
        scale: root.fit

        // 1: the frame; a left-button press outside every button drags the window.
        ArtImage {
            id: frame
            objectName: "Frame"
            width: 1536
            height: 1024
            name: "frame"
            sharp: true

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                onPressed: root.mainWindow.OnDragPressed()
            }
        }

        // 2: the hero art (720 wide, so 601.5 high).
        ArtImage {
            x: 790
            y: 28
            width: 720
            height: 601.5
            name: "hero"
            sharp: true
        }

        // 3: the news column.
        Column {
            id: newsColumn
            objectName: "NewsColumn"
            x: 282
            y: 300
            width: 458
            spacing: 9
            visible: !root.vm.IsInstall

            Repeater {
                id: newsRepeater
                model: root.vm.News
                // Each row's role "card" is the NewsCard itself.
                delegate: NewsCardView {
                    width: 458
                    vm: root.vm
                }
            }
        }

        // 4: the install prompt.
        Column {
            id: installPrompt
            objectName: "InstallPrompt"
            x: 250
            y: 330
            width: 560
            spacing: 14
            visible: root.vm.IsInstall

            Text {
                text: "Welcome, warrior."
                font.family: Theme.display
                font.pixelSize: 34
                font.weight: Font.Bold
                color: Theme.gold
            }
            Text {
                width: parent.width
                visible: root.vm.MissingText !== null && root.vm.MissingText !== undefined
                         && root.vm.MissingText !== ""
                text: root.vm.MissingText || ""
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: Theme.gold
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: "Choose where Orvandel will be installed. About 18 GB of free space is needed."
                font.pixelSize: 15
                color: Theme.ash
                wrapMode: Text.Wrap
            }
            IronFrame {
                width: parent.width
                height: folderText.implicitHeight + 16
                radius: 3
                borderWidth: 1
                color: "#99120604"

                Text {
                    id: folderText
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    anchors.topMargin: 8
                    anchors.bottomMargin: 8
                    text: root.vm.InstallFolder
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.gold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Row {
                spacing: 12

                IronButton {
                    text: "Change folder"
                    onClicked: root.mainWindow.OnPickFolder()
                }
                IronButton {
                    text: "Locate existing"
                    ToolTip.visible: hovered
                    ToolTip.text: "Already have the game? Point at its folder instead of downloading it again."
                    onClicked: root.mainWindow.OnLocateExisting()
                }
                LabelText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "then press the orb to install"
                    color: Theme.ashDim
                }
            }
        }

        // 5: the link column.
        Column {
            x: 204
            y: 307
            spacing: 23
            visible: !root.vm.IsInstall

            Repeater {
                model: [
                    { tip: "Website", picture: "image://art/icon_website.png", command: root.vm.OpenWebsiteCommand },
                    { tip: "Rankings", picture: "image://art/icon_rankings.png", command: root.vm.OpenRankingsCommand },
                    { tip: "Discord", picture: "image://art/icon_discord.png", command: root.vm.OpenDiscordCommand },
                    { tip: "Settings", picture: "image://art/icon_settings.png", command: root.vm.ToggleSettingsCommand }
                ]
                delegate: ArtButton {
                    required property var modelData
                    ToolTip.visible: hovered
                    ToolTip.text: modelData.tip
                    enabled: modelData.command ? modelData.command.canExecute : false
                    onClicked: modelData.command.execute(undefined)
                    // The button takes its content's implicit size: 78 high, the width from the picture.
                    contentItem: Item {
                        implicitHeight: 78
                        implicitWidth: icon.sourceSize.height > 0 ? 78 * icon.sourceSize.width / icon.sourceSize.height : 0

                        Image {
                            id: icon
                            anchors.fill: parent
                            source: modelData.picture
                        }
                    }
                }
            }
        }

        // 6: the status block. Its right edge is the orb's left edge (x 1020) and its bottom stays where
        // one line of each text puts it; a longer text wraps upward, the status line stepping its font
        // down as far as 14 when the room above runs out, and an ellipsis is the last resort. The block
        // keeps clear of the news column while cards are shown, and of the logo, the notice and the
        // install prompt above it; under the prompt it may reach as far left as the prompt does. Both texts carry a 1-unit black shadow below (a text style, drawn
        // with the glyphs: no effect layer), which reads like the soft shadow it stands for.
        Item {
            id: statusBlock
            objectName: "StatusBlock"

            readonly property real gap: 12
            readonly property real rightEdge: 1020
            readonly property real bottomEdge: 636 + statusLine.height + 2 + detailLine.height
            // Right of the news cards; under the install prompt, as wide as the prompt's own left edge.
            readonly property real leftEdge: newsColumn.visible && newsRepeater.count > 0
                                             ? newsColumn.x + newsColumn.width + gap
                                             : installPrompt.visible ? installPrompt.x : 590
            readonly property real topEdge: Math.max(logo.y + logo.height,
                                                 noticeBanner.visible ? noticeBanner.y + noticeBanner.height : 0,
                                                 installPrompt.visible ? installPrompt.y + installPrompt.height : 0)
                                        + gap

            x: leftEdge
            y: topEdge
            width: rightEdge - leftEdge
            height: bottomEdge - topEdge

            FontMetrics { id: statusLine; font: statusText.font }
            FontMetrics { id: detailLine; font: detailText.font }

            Text {
                id: statusText
                objectName: "StatusText"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: detailText.top
                anchors.bottomMargin: 2
                text: root.vm.Status
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignBottom
                wrapMode: Text.Wrap
                fontSizeMode: Text.Fit
                minimumPixelSize: 14
                elide: Text.ElideRight
                font.family: Theme.display
                font.pixelSize: 20
                font.weight: Font.Bold
                color: Theme.gold
                style: Text.Raised
                styleColor: "#FF000000"
            }
            Text {
                id: detailText
                objectName: "DetailText"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                // The progress line's parts ("1.24 GB / 3.80 GB", "18.4 MB/s", "2 min left") stay whole:
                // a line breaks only between them.
                readonly property string separator: "   ·   "
                text: root.vm.Detail.indexOf(separator) < 0
                      ? root.vm.Detail
                      : root.vm.Detail.split(separator).map(part => part.replace(/ /g, "\u00a0")).join(separator)
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.ash
                style: Text.Raised
                styleColor: "#FF000000"
            }
        }

        // 7 and 8: the rails, one picture split at row 50 and revealed from the left.
        Item {
            x: 234
            y: 715
            height: 50
            width: Converters.progressWidth(root.vm.PhaseProgress, "911")
            clip: true

            Image {
                objectName: "FillTop"
                width: 911
                height: 84
                source: "image://art/rail_fill_0.png"
            }
        }
        Item {
            x: 234
            y: 765
            height: 34
            width: Converters.progressWidth(root.vm.TotalProgress, "911")
            clip: true

            Image {
                y: -50
                width: 911
                height: 84
                source: "image://art/rail_fill_0.png"
            }
        }

        // 9: the orb. The button stays enabled so a disabled orb still shows its tool tip; the press
        // is ignored while the view model says the orb is off.
        ArtButton {
            id: orbButton
            objectName: "OrbButton"
            orb: true
            x: 1020
            y: 511
            width: 366
            height: 366
            readonly property bool orbEnabled: root.vm.OrbEnabled
            ToolTip.visible: hovered && root.vm.OrbTip !== ""
            ToolTip.text: root.vm.OrbTip
            onClicked: {
                if (orbEnabled && root.vm.OrbCommand && root.vm.OrbCommand.canExecute)
                    root.vm.OrbCommand.execute(undefined)
            }

            contentItem: Item {
                width: 366
                height: 366

                ArtImage {
                    objectName: "OrbHalo"
                    x: 31
                    y: 32.5
                    width: 300
                    height: 300
                    opacity: 0.35
                    name: "orb_halo"
                }
                ArtImage {
                    objectName: "OrbCore"
                    x: 62.2
                    y: 61.5
                    width: 238
                    height: 244
                    name: "orb"
                    transform: Scale { objectName: "OrbCoreScale"; origin.x: 118.8; origin.y: 121 }
                }
                // The glyph over its glow, both drawn at build time: its 116 x 116 box at (123, 124.5),
                // turned about the box's centre. Outside the enumeration it is the spinner.
                Image {
                    objectName: "OrbGlyph"
                    x: 107
                    y: 108
                    width: 148
                    height: 149
                    smooth: true
                    source: "image://art/orb_glyph_"
                            + (root.vm.Glyph >= 0 && root.vm.Glyph <= 4 ? root.vm.Glyph : 2) + ".png"
                    transform: Rotation { objectName: "GlyphRotation"; origin.x: 74; origin.y: 74.5 }
                }
                ArtImage {
                    x: 0
                    y: 2.5
                    width: 363
                    height: 366
                    name: "orb_ring"
                }
            }
        }

        // 10: the embers.
        EmberLayer {
            objectName: "Embers"
            width: 1536
            height: 1024
        }

        // 11: the logo (560 wide).
        ArtImage {
            id: logo
            objectName: "Logo"
            x: 488
            y: -6
            width: 560
            height: 560 * 552 / 800
            name: "logo"
            sharp: true
        }

        // 12: the window buttons.
        Row {
            x: 1300
            y: 236
            spacing: 6

            ArtButton {
                ToolTip.visible: hovered
                ToolTip.text: "Minimize"
                onClicked: root.mainWindow.OnMinimize()
                contentItem: Item {
                    implicitWidth: 56
                    implicitHeight: 56
                    Image { anchors.fill: parent; source: "image://art/btn_min.png" }
                }
            }
            ArtButton {
                ToolTip.visible: hovered
                ToolTip.text: "Close"
                onClicked: root.mainWindow.OnClose()
                contentItem: Item {
                    implicitWidth: 56
                    implicitHeight: 56
                    Image { anchors.fill: parent; source: "image://art/btn_close.png" }
                }
            }
        }

        // 13: the server strip.
        Row {
            x: 240
            y: 272
            spacing: 10

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: Converters.onlineBrush(root.vm.ServerOnline)
            }
            Text {
                text: root.vm.PlayersText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.ash
            }
            Text {
                text: root.vm.VersionText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.ashDim
            }
        }

        // 14: the channel's notice.
        Rectangle {
            id: noticeBanner
            objectName: "NoticeBanner"
            x: 756
            y: 330
            width: 450
            height: noticeText.implicitHeight + 16
            visible: Converters.hasText(root.vm.Notice)
            radius: 3
            color: "#CC2A0A04"
            border.color: Theme.ember
            border.width: 1

            Text {
                id: noticeText
                x: 14
                y: 8
                width: parent.width - 28
                text: root.vm.Notice || ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.gold
                wrapMode: Text.Wrap
            }
        }

        // 15: the dimming backdrop: black through the art's own alpha, so only the art darkens.
        Item {
            visible: root.vm.SettingsOpen

            AlphaMask {
                width: 1536
                height: 1024
                mask: "image://art/frame.png"

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                    onPressed: root.mainWindow.OnBackdropPressed()
                }
            }
            AlphaMask { x: 790; y: 28; width: 720; height: 601.5; mask: "image://art/hero.png" }
            AlphaMask { x: 1020; y: 513.5; width: 363; height: 366; mask: "image://art/orb_ring.png" }
            AlphaMask { x: 1082.2; y: 572.5; width: 238; height: 244; mask: "image://art/orb.png" }
        }

        // 16: the settings panel. It is made in the background once the first frame is out (so the
        // first frame does not wait on it), or at once when it opens before that. The loader, not the
        // panel, is what hides: a panel still being made has none of its bindings yet, and would
        // show for the frames its making spans.
        Loader {
            x: 342
            y: 268
            width: 860
            height: 446
            visible: root.vm.SettingsOpen
            active: root.vm.SettingsOpen || root.mainWindow.FirstFrameShown
            asynchronous: !root.vm.SettingsOpen

            sourceComponent: SettingsPanel {
                objectName: "SettingsPanel"
                settings: root.vm.Settings
            }
        }
    }
}
