import QtQuick
import Orvandel.Native

// A window picture by its name in the art ("frame" is image://art/frame.png), drawn through the cell
// map beside it, only where it has colour; a `sharp` one (for still pictures only) texel for pixel
// from a copy scaled to the screen in the background (see ArtCells). Placed and sized as an Image
// would be.
Item {
    id: root

    required property string name
    property alias sharp: cells.sharp

    Image {
        id: picture
        visible: false
        source: "image://art/" + root.name + ".png"
    }
    Image {
        id: copy
        visible: false
        asynchronous: true
        sourceSize: cells.copySize
        source: cells.copySize.width > 0 ? "image://art/" + root.name + ".png" : ""
    }
    ArtCells {
        id: cells
        anchors.fill: parent
        picture: picture
        copy: copy
        cells: "qrc:/Assets/ui/" + root.name + ".cells"
    }
}
