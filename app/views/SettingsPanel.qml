import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects as GE
import Orvandel
import Orvandel.Native

// The settings panel over the stage: five tabs of the game's and the launcher's options and the
// buttons. Every control shows the settings view model's value and writes back only from the player's
// own interaction (activated, moved, toggled), so each write passes the view model's rules and a later
// change of the value still moves the control.
Item {
    id: panel

    required property QtObject settings

    // Presses on the panel stay on the panel (the backdrop behind it closes it).
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    GE.RectangularGlow {
        x: 0
        y: 10
        width: parent.width
        height: parent.height
        glowRadius: 20
        spread: 0
        cornerRadius: 4 + 20
        color: "#CC000000"
    }

    IronFrame {
        anchors.fill: parent
        radius: 4
        borderWidth: 1
        gradient: Theme.panelBrush
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.topMargin: 10
        anchors.rightMargin: 20
        anchors.bottomMargin: 14
        spacing: 0

        // Row 1: the tab strip.
        Row {
            spacing: 2

            Repeater {
                model: ["Graphics", "Display", "Audio", "Game", "Launcher"]
                delegate: TabToggleButton {
                    required property string modelData
                    required property int index
                    text: modelData
                    checked: Converters.equalsParameter(panel.settings.Tab, String(index))
                    onClicked: panel.settings.SelectTabCommand.execute(String(index))
                }
            }
        }

        // Row 2: the page area. While the game's settings are not to be had, the message takes the top
        // line and the pages start below it; otherwise the pages start at the top.
        Item {
            id: pageArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 16

            readonly property real pagesTop: pageMessage.visible ? pageMessage.height + 12 : 0

            Text {
                id: pageMessage
                objectName: "PageMessage"
                width: parent.width
                visible: !panel.settings.GameSettingsAvailable
                text: panel.settings.Message
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.gold
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignTop
            }

            // Graphics.
            GridLayout {
                objectName: "GraphicsPage"
                y: pageArea.pagesTop
                visible: Converters.equalsParameter(panel.settings.Tab, "0")
                enabled: panel.settings.GameSettingsAvailable
                columns: 5
                columnSpacing: 0
                rowSpacing: 0

                LabelText { text: "Quality preset"; Layout.preferredHeight: 44 }
                ComboBox {
                    model: panel.settings.QualityOptions
                    currentIndex: panel.settings.Quality
                    onActivated: (i) => panel.settings.Quality = i
                }
                Item {}
                LabelText { text: "Bloom"; Layout.preferredHeight: 44 }
                Switch {
                    checked: panel.settings.Bloom
                    onToggled: panel.settings.Bloom = checked
                }

                LabelText { text: "Lighting"; Layout.preferredHeight: 44 }
                ComboBox {
                    model: panel.settings.LightingOptions
                    currentIndex: panel.settings.Lighting
                    onActivated: (i) => panel.settings.Lighting = i
                }
                Item {}
                LabelText { text: "Ambient occlusion"; Layout.preferredHeight: 44 }
                Switch {
                    checked: panel.settings.AmbientOcclusion
                    onToggled: panel.settings.AmbientOcclusion = checked
                }

                LabelText { text: "Grass"; Layout.preferredHeight: 44 }
                ComboBox {
                    model: panel.settings.GrassOptions
                    currentIndex: panel.settings.Grass
                    onActivated: (i) => panel.settings.Grass = i
                }
                Item {}
                LabelText { text: "Sun shafts"; Layout.preferredHeight: 44 }
                Switch {
                    checked: panel.settings.Sunshine
                    onToggled: panel.settings.Sunshine = checked
                }

                LabelText { text: "View distance"; Layout.preferredHeight: 44 }
                Slider {
                    from: 0
                    to: 1
                    value: panel.settings.ViewDistance
                    onMoved: panel.settings.ViewDistance = value
                }
                Item {}
                LabelText { text: "Colour grading"; Layout.preferredHeight: 44 }
                Switch {
                    checked: panel.settings.ColorLut
                    onToggled: panel.settings.ColorLut = checked
                }

                LabelText { text: "Frame rate"; Layout.preferredHeight: 44 }
                ComboBox {
                    model: panel.settings.FrameRateOptions
                    currentIndex: panel.settings.FrameRate
                    onActivated: (i) => panel.settings.FrameRate = i
                }
                Item {}
                LabelText { text: "FXAA"; Layout.preferredHeight: 44 }
                Switch {
                    checked: panel.settings.Fxaa
                    onToggled: panel.settings.Fxaa = checked
                }

                LabelText { text: "Anti-aliasing"; Layout.preferredHeight: 44 }
                ComboBox {
                    model: panel.settings.AntiAliasingOptions
                    currentIndex: panel.settings.AntiAliasing
                    onActivated: (i) => panel.settings.AntiAliasing = i
                }
                Item {}
                Item {}
                Item {}

                // The columns' widths, as an empty row.
                Repeater {
                    model: [170, 230, 40, 170, 230]
                    delegate: Item { required property int modelData; Layout.preferredWidth: modelData; Layout.preferredHeight: 44 }
                }
            }

            // Display.
            GridLayout {
                objectName: "DisplayPage"
                y: pageArea.pagesTop
                visible: Converters.equalsParameter(panel.settings.Tab, "1")
                columns: 2
                columnSpacing: 0
                rowSpacing: 0

                LabelText { text: "Choose resolution here"; Layout.preferredHeight: 44 }
                Switch {
                    checked: panel.settings.OverrideDisplay
                    onToggled: panel.settings.OverrideDisplay = checked
                }

                LabelText { text: "Resolution"; Layout.preferredHeight: 44 }
                ComboBox {
                    enabled: panel.settings.OverrideDisplay
                    model: panel.settings.Resolutions
                    currentIndex: panel.settings.Resolution
                    onActivated: (i) => panel.settings.Resolution = i
                }

                LabelText { text: "Window mode"; Layout.preferredHeight: 44 }
                ComboBox {
                    enabled: panel.settings.OverrideDisplay
                    model: panel.settings.WindowModeOptions
                    currentIndex: panel.settings.WindowMode
                    onActivated: (i) => panel.settings.WindowMode = i
                }

                Text {
                    Layout.columnSpan: 2
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    text: "When off, the game keeps the resolution and window mode you last chose in game."
                    font.pixelSize: 13
                    color: Theme.ashDim
                    wrapMode: Text.Wrap
                }

                // The columns' widths, as an empty row.
                Repeater {
                    model: [200, 260]
                    delegate: Item { required property int modelData; Layout.preferredWidth: modelData; Layout.preferredHeight: 0 }
                }
            }

            // Audio.
            GridLayout {
                objectName: "AudioPage"
                y: pageArea.pagesTop
                visible: Converters.equalsParameter(panel.settings.Tab, "2")
                enabled: panel.settings.GameSettingsAvailable
                columns: 2
                columnSpacing: 0
                rowSpacing: 0

                Repeater {
                    model: ["Music", "Effects", "Ambient", "Events"]
                    delegate: LabelText {
                        required property string modelData
                        required property int index
                        Layout.row: index
                        Layout.column: 0
                        Layout.preferredWidth: 170
                        Layout.preferredHeight: 48
                        text: modelData
                    }
                }
                Repeater {
                    model: ["Music", "Effects", "Ambient", "Events"]
                    delegate: Slider {
                        required property string modelData
                        required property int index
                        Layout.row: index
                        Layout.column: 1
                        Layout.preferredWidth: 300
                        from: 0
                        to: 1
                        value: panel.settings[modelData]
                        onMoved: panel.settings[modelData] = value
                    }
                }
            }

            // Game.
            GridLayout {
                objectName: "GamePage"
                y: pageArea.pagesTop
                visible: Converters.equalsParameter(panel.settings.Tab, "3")
                enabled: panel.settings.GameSettingsAvailable
                columns: 5
                columnSpacing: 0
                rowSpacing: 0

                LabelText { text: "Interface scale"; Layout.preferredHeight: 44 }
                Slider {
                    from: 0.5
                    to: 1.5
                    value: panel.settings.InterfaceScale
                    onMoved: panel.settings.InterfaceScale = value
                }
                Item {}
                LabelText { text: "Show FPS"; Layout.preferredHeight: 44 }
                Switch {
                    checked: panel.settings.ShowFps
                    onToggled: panel.settings.ShowFps = checked
                }

                LabelText { text: "Damage numbers"; Layout.preferredHeight: 44 }
                ComboBox {
                    model: panel.settings.DamageViewOptions
                    currentIndex: panel.settings.DamageView
                    onActivated: (i) => panel.settings.DamageView = i
                }
                Item {}
                LabelText { text: "Show names"; Layout.preferredHeight: 44 }
                Switch {
                    checked: panel.settings.ShowNames
                    onToggled: panel.settings.ShowNames = checked
                }

                LabelText { text: "Lite mode"; Layout.preferredHeight: 44 }
                Switch {
                    checked: panel.settings.LiteMode
                    onToggled: panel.settings.LiteMode = checked
                }
                Item {}
                LabelText { text: "Show wings"; Layout.preferredHeight: 44 }
                Switch {
                    checked: panel.settings.ShowWings
                    onToggled: panel.settings.ShowWings = checked
                }

                Item { Layout.preferredHeight: 44 }
                Item {}
                Item {}
                LabelText { text: "Show pets"; Layout.preferredHeight: 44 }
                Switch {
                    checked: panel.settings.ShowPets
                    onToggled: panel.settings.ShowPets = checked
                }

                // The columns' widths, as an empty row.
                Repeater {
                    model: [170, 230, 40, 170, 230]
                    delegate: Item { required property int modelData; Layout.preferredWidth: modelData; Layout.preferredHeight: 0 }
                }
            }

            // Launcher.
            Column {
                objectName: "LauncherPage"
                y: pageArea.pagesTop
                visible: Converters.equalsParameter(panel.settings.Tab, "4")
                spacing: 12

                Row {
                    spacing: 16
                    LabelText { anchors.verticalCenter: parent.verticalCenter; text: "Close the launcher when the game starts" }
                    Switch {
                        checked: panel.settings.CloseOnPlay
                        onToggled: panel.settings.CloseOnPlay = checked
                    }
                }
                Row {
                    spacing: 16
                    LabelText { anchors.verticalCenter: parent.verticalCenter; text: "Game windows to open" }
                    ComboBox {
                        // 90 wide, unless the style's minimum width is wider.
                        width: Math.max(90, implicitWidth)
                        model: panel.settings.GameWindowOptions
                        currentIndex: panel.settings.GameWindows
                        onActivated: (i) => panel.settings.GameWindows = i
                        ToolTip.visible: hovered
                        ToolTip.text: "How many game clients the orb starts at once"
                    }
                }
                Row {
                    spacing: 12
                    IronButton {
                        text: "Repair game files"
                        enabled: panel.settings.RepairCommand.canExecute
                        onClicked: panel.settings.RepairCommand.execute(undefined)
                    }
                    LabelText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Re-checks every file and re-downloads anything damaged."
                        color: Theme.ashDim
                    }
                }
                Row {
                    spacing: 12
                    IronButton {
                        text: "Link Discord account"
                        enabled: panel.settings.LinkDiscordCommand.canExecute
                        onClicked: panel.settings.LinkDiscordCommand.execute(undefined)
                    }
                    LabelText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Link your account, then boost our Discord server for a reward tier in game."
                        color: Theme.ashDim
                    }
                }
                Row {
                    spacing: 12
                    IronButton {
                        text: "Open install folder"
                        enabled: panel.settings.OpenInstallFolderCommand.canExecute
                        onClicked: panel.settings.OpenInstallFolderCommand.execute(undefined)
                    }
                    IronButton {
                        text: "Open logs"
                        enabled: panel.settings.OpenLogsCommand.canExecute
                        onClicked: panel.settings.OpenLogsCommand.execute(undefined)
                    }
                }
                // A long install path loses its middle, keeping its start and the folder's own name.
                Text {
                    objectName: "InstallPath"
                    width: Math.min(implicitWidth, pageArea.width)
                    elide: Text.ElideMiddle
                    text: panel.settings.InstallPath
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.ashDim
                }
                Text {
                    text: "Launcher " + panel.settings.LauncherVersion
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.ashDim
                }
            }
        }

        // Row 3: the button bar. A message longer than the room left of the buttons wraps there (a
        // failed save names its file and the reason), so it never runs past the panel's edge.
        Row {
            id: buttonBar
            objectName: "ButtonBar"
            Layout.alignment: Qt.AlignRight
            spacing: 10

            LabelText {
                objectName: "BarMessage"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, pageArea.width - cancelButton.width - saveButton.width - 2 * buttonBar.spacing)
                visible: panel.settings.GameSettingsAvailable
                text: panel.settings.Message
                textFormat: Text.PlainText
                color: Theme.gold
                wrapMode: Text.Wrap
            }
            IronButton {
                id: cancelButton
                text: "Cancel"
                enabled: panel.settings.CloseCommand.canExecute
                onClicked: panel.settings.CloseCommand.execute(undefined)
            }
            IronButton {
                id: saveButton
                text: "Save"
                enabled: panel.settings.SaveCommand.canExecute
                onClicked: panel.settings.SaveCommand.execute(undefined)
            }
        }
    }
}
