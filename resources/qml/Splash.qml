import QtQuick 2.12

// The start-up card: logo and name, a progress bar that fills 35 % in the
// first 15 % of the time, and a status line with three breathing dots.
Item {
    id: root
    property real progress: 0
    property string status: "正在读取设置…"
    property real fade: 1
    readonly property int pad: 26
    readonly property real eased: progress < 0.15 ? progress / 0.15 * 0.35
                                                  : 0.35 + (progress - 0.15) / 0.85 * 0.65
    property real pulse: 1.0

    opacity: fade
    clip: true

    SequentialAnimation on pulse {
        running: App.animations
        loops: Animation.Infinite
        NumberAnimation { from: 1.0; to: 1.10; duration: 1600; easing.type: Easing.InOutSine }
        NumberAnimation { from: 1.10; to: 1.0; duration: 1600; easing.type: Easing.InOutSine }
    }

    Item {
        id: brand
        x: root.pad
        y: Math.round((root.height - 118) / 2)
        width: root.width - 2 * root.pad
        height: 64

        Image {
            source: "qrc:/glow.png"
            smooth: true
            width: 132; height: 132
            x: 32 - width / 2; y: 32 - height / 2
            scale: root.pulse
            opacity: App.dark ? 0.20 : 0
        }
        Image {
            source: "qrc:/glow.png"
            smooth: true
            width: 208; height: 208
            x: 32 - width / 2; y: 32 - height / 2
            scale: root.pulse
            opacity: App.dark ? 0.08 : 0
        }
        Image {
            id: logo
            source: "qrc:/app.png"
            width: 64; height: 64
            smooth: true
            fillMode: Image.PreserveAspectFit
            scale: 0.86
            opacity: 0
        }
        Column {
            x: 78
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                id: title
                text: "Velmar Rivivizi"
                color: App.text
                font.family: App.fontFamily
                font.pointSize: 21
                font.bold: true
                opacity: 0
                property real drop: 6
                transform: Translate { y: title.drop }
            }
        }
    }

    Item {
        id: bar
        x: root.pad
        y: brand.y + 64 + 24
        width: root.width - 2 * root.pad
        height: 6

        Rectangle { anchors.fill: parent; radius: 3; color: App.track }
        Rectangle {
            id: fill
            height: 6
            radius: 3
            width: Math.max(0, bar.width * root.eased)
            color: App.accent
            clip: true
            Behavior on width { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
            Rectangle {
                id: sheen
                width: 48
                height: parent.height
                color: "#FFFFFF"
                opacity: 0.30
                x: -60
                visible: root.progress > 0.03 && root.progress < 0.995
                NumberAnimation on x {
                    running: sheen.visible
                    from: -60; to: 420; duration: 1150
                    easing.type: Easing.InOutSine
                    loops: Animation.Infinite
                }
            }
        }
    }

    Item {
        id: statusRow
        x: root.pad
        y: bar.y + 18
        width: root.width - 2 * root.pad
        height: 18

        Row {
            id: dots
            spacing: 5
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: 3
                Rectangle {
                    width: 4; height: 4; radius: 2
                    color: App.accent
                    opacity: 0.22
                    SequentialAnimation on opacity {
                        loops: Animation.Infinite
                        PauseAnimation { duration: index * 130 }
                        NumberAnimation { from: 0.22; to: 1.0; duration: 300; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 1.0; to: 0.22; duration: 300; easing.type: Easing.InOutQuad }
                        PauseAnimation { duration: (2 - index) * 130 }
                    }
                }
            }
        }
        Text {
            anchors.left: dots.right
            anchors.leftMargin: 9
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.status
            color: App.textDim
            font.family: App.fontFamily
            font.pointSize: 11
            elide: Text.ElideRight
        }
    }

    ParallelAnimation {
        running: true
        NumberAnimation { target: logo; property: "scale"; from: 0.86; to: 1.0; duration: 300
                          easing.type: Easing.OutBack; easing.overshoot: 1.1 }
        NumberAnimation { target: logo; property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
        SequentialAnimation {
            PauseAnimation { duration: 70 }
            ParallelAnimation {
                NumberAnimation { target: title; property: "opacity"; from: 0; to: 1; duration: 240; easing.type: Easing.OutCubic }
                NumberAnimation { target: title; property: "drop"; from: 6; to: 0; duration: 260; easing.type: Easing.OutCubic }
            }
        }
    }
}
