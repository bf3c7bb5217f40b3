import QtQuick
import QtQuick.Shapes
import Orvandel

// A rounded box with the iron-edge border: the diagonal gradient IronEdge (or one solid colour when
// ironEdge is false) on a ring of borderWidth, over a background colour or gradient. A ring shape is
// used because a Rectangle's border takes a single colour only.
Item {
    id: root

    property real radius: 3
    property real borderWidth: 1
    property color color: "transparent"
    property alias gradient: fill.gradient
    property bool ironEdge: true
    property color borderColor: Theme.gold

    Rectangle {
        id: fill
        anchors.fill: parent
        anchors.margins: root.borderWidth
        radius: Math.max(0, root.radius - root.borderWidth)
        // A rectangle whose colour is fully transparent draws nothing, not even its gradient; any
        // opaque colour lets the gradient (which replaces the colour) show.
        color: root.gradient ? "black" : root.color
    }

    Shape {
        anchors.fill: parent
        visible: root.borderWidth > 0 && width > 0 && height > 0

        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillRule: ShapePath.OddEvenFill
            fillColor: root.borderColor
            fillGradient: root.ironEdge ? edge : null

            PathSvg {
                path: root.ring(root.width, root.height, root.radius, root.borderWidth)
            }
        }
    }

    LinearGradient {
        id: edge
        x1: 0; y1: 0
        x2: root.width; y2: root.height
        GradientStop { position: 0; color: Theme.ironEdgeStart }
        GradientStop { position: 0.5; color: Theme.ironEdgeMiddle }
        GradientStop { position: 1; color: Theme.ironEdgeEnd }
    }

    // SVG path of the rounded rectangle (x, y, w, h, r), clockwise.
    function roundedRect(x, y, w, h, r) {
        r = Math.max(0, Math.min(r, w / 2, h / 2))
        if (r === 0)
            return "M" + x + "," + y + " H" + (x + w) + " V" + (y + h) + " H" + x + " Z"
        const arc = " A" + r + "," + r + " 0 0 1 "
        return "M" + (x + r) + "," + y + " H" + (x + w - r) + arc + (x + w) + "," + (y + r)
             + " V" + (y + h - r) + arc + (x + w - r) + "," + (y + h)
             + " H" + (x + r) + arc + x + "," + (y + h - r)
             + " V" + (y + r) + arc + (x + r) + "," + y + " Z"
    }

    // The border ring: the outer rounded rectangle minus the inner one (filled even-odd).
    function ring(w, h, r, b) {
        if (w <= 0 || h <= 0)
            return ""
        const outer = roundedRect(0, 0, w, h, r)
        if (b * 2 >= w || b * 2 >= h)
            return outer
        return outer + " " + roundedRect(b, b, w - 2 * b, h - 2 * b, r - b)
    }
}
