import QtQuick 2.15

// The card's small outlined button; the QML counterpart of the ghost kind
// of the widget buttons.
Item {
    id: button
    property string text: ""
    property bool hovered: false
    property bool pressed: false
    signal clicked()

    implicitWidth: label.implicitWidth + 24
    implicitHeight: 26
    scale: pressed ? 0.965 : 1.0
    Behavior on scale { NumberAnimation { duration: 90; easing.type: Easing.OutCubic } }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: button.hovered ? (App.dark ? "#3F4548" : "#E9ECEF") : "transparent"
        border.width: 1
        border.color: App.dark ? "#4C5255" : "#DADCE0"
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutCubic } }
    }

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        textFormat: Text.PlainText
        color: button.hovered ? App.text : App.textDim
        font.family: App.fontFamily
        font.pointSize: 10
        Behavior on color { ColorAnimation { duration: 120 } }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: button.hovered = true
        onExited: { button.hovered = false; button.pressed = false }
        onPressed: button.pressed = true
        onReleased: button.pressed = false
        onClicked: button.clicked()
    }
}
