import QtQuick 2.15

// The content of the home page's current-version card. The card itself
// (base and shadow) is painted by the widget behind this scene.
Item {
    id: root
    property string title: "尚未安装"
    property string loader: "原版"
    property color loaderColor: App.accent
    property string typeBadge: "正式版"
    property color typeColor: "#1A73E8"
    property bool typeBadgeVisible: true
    property string status: ""
    property string memStatus: ""
    property string installStatus: ""
    property bool progressVisible: false
    property real progress: 0
    property bool watermarkVisible: true
    readonly property int titleSize: title.length > 26 ? 21 : (title.length > 19 ? 25 : 30)

    signal logClicked()
    signal memClicked()

    Item {
        id: watermark
        objectName: "watermark"
        width: 96
        height: 96
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: root.watermarkVisible

        Image {
            id: mark
            objectName: "watermarkImage"
            width: 96
            height: 96
            source: App.dark ? "qrc:/tolvin_white.png" : "qrc:/tolvin_black.png"
            smooth: true
            opacity: App.dark ? 0.13 : 0.09
            y: 0
            SequentialAnimation on y {
                running: root.watermarkVisible && App.animations
                loops: Animation.Infinite
                NumberAnimation { from: 0; to: -6; duration: 2400; easing.type: Easing.InOutSine }
                NumberAnimation { from: -6; to: 0; duration: 2400; easing.type: Easing.InOutSine }
            }
        }
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: root.watermarkVisible ? 108 : 0
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        Item {
            width: parent.width
            height: 26

            Text {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "当前版本"
                color: App.textMute
                font.family: App.fontFamily
                font.pointSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 1.1
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Text {
                    height: 26
                    verticalAlignment: Text.AlignVCenter
                    text: root.memStatus
                    textFormat: Text.PlainText
                    visible: root.memStatus.length > 0
                    color: App.textMute
                    font.family: App.fontFamily
                    font.pointSize: 10
                }
                GhostButton {
                    objectName: "logButton"
                    text: "运行日志"
                    onClicked: root.logClicked()
                }
                GhostButton {
                    objectName: "memButton"
                    text: "优化内存"
                    onClicked: root.memClicked()
                }
            }
        }

        Text {
            objectName: "titleText"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            color: App.text
            font.family: App.fontFamily
            font.pointSize: root.titleSize
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
            Behavior on font.pointSize { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        }

        Row {
            spacing: 8

            Rectangle {
                height: 19
                width: loaderText.implicitWidth + 16
                radius: 6
                color: Qt.rgba(root.loaderColor.r, root.loaderColor.g, root.loaderColor.b, App.dark ? 0.22 : 0.13)
                Behavior on color { ColorAnimation { duration: 160 } }
                Text {
                    id: loaderText
                    anchors.centerIn: parent
                    text: root.loader
                    textFormat: Text.PlainText
                    color: root.loaderColor
                    font.family: App.fontFamily
                    font.pointSize: 9
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.8
                }
            }

            Rectangle {
                height: 19
                width: typeText.implicitWidth + 16
                radius: 6
                visible: root.typeBadgeVisible
                color: Qt.rgba(root.typeColor.r, root.typeColor.g, root.typeColor.b, App.dark ? 0.24 : 0.12)
                Text {
                    id: typeText
                    anchors.centerIn: parent
                    text: root.typeBadge
                    textFormat: Text.PlainText
                    color: root.typeColor
                    font.family: App.fontFamily
                    font.pointSize: 9
                    font.weight: Font.DemiBold
                }
            }
        }

        Text {
            width: parent.width
            text: root.status
            textFormat: Text.PlainText
            color: App.textDim
            font.family: App.fontFamily
            font.pointSize: 11
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }

        Item {
            id: bar
            objectName: "progressBar"
            width: parent.width
            height: root.progressVisible ? 5 : 0
            visible: height > 0.5
            clip: true
            Behavior on height { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

            Rectangle {
                anchors.fill: parent
                radius: 2.5
                color: App.track
            }
            Rectangle {
                objectName: "progressFill"
                height: parent.height
                radius: 2.5
                color: App.accent
                width: bar.width * Math.max(0, Math.min(1, root.progress))
                Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            }
        }

        Text {
            width: parent.width
            text: root.installStatus
            textFormat: Text.PlainText
            visible: root.installStatus.length > 0
            color: App.textMute
            font.family: App.fontFamily
            font.pointSize: 10
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
