import QtQuick

// A colour fill that shows only where a picture is opaque (the picture stretched over the item): the
// dimming backdrop darkens the art through the art's own alpha.
ShaderEffect {
    id: root

    property url mask
    property color fillColor: "#A6000000"
    property variant maskSource: picture

    fragmentShader: "qrc:/shaders/alphamask.frag.qsb"

    Image {
        id: picture
        source: root.mask
        visible: false
    }
}
