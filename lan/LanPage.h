#pragma once

#include <QString>
#include <QWidget>

class Card;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SmoothBar;
class StatusDot;
class TesselButton;

// The multiplayer page: a mode bar over three panels. Mode 0 ("Kv 直连")
// hosts or joins a built-in room of RoomManager and lists the LAN worlds the
// scanner hears; mode 1 ("陶瓦联机") drives the outside Terracotta tool;
// mode 3 ("红石联机") installs and switches the RedstoneOnline mod jar.
//
// The page mirrors the managers (RoomManager, Tunnel, LanScanner,
// Terracotta) and writes nothing into them but the player's requests. Every
// text that comes from the network or the tool is shown as plain text.
// Widgets without an object name of their own carry their member name, so
// the developer harness and the tests find them.
//
// GUI thread only.
class LanPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinStackHeight = 360;
    static constexpr int kMaxStackHeight = 1200;
    static constexpr int kCopiedMs = 1600;
    static constexpr int kRedstoneRecheckMs = 1500;
    static constexpr int kSpeedSampleMs = 600;
    static constexpr int kToastMs = 2800;

    explicit LanPage(QWidget* parent = nullptr);

    // 2 and negative modes become 0, modes above 3 become 3.
    void setMode(int mode, bool save);
    int currentMode() const { return m_mode; }
    // The LAN list, the Terracotta panel and an empty game-port field.
    void refresh();
    // The port of the first LAN world this machine itself announces; 0 when none.
    int detectGamePort() const;
    // The port of the first LAN world announced from this machine's
    // loopback address; 0 when none. detectGamePort does not count such a
    // world, so the room card offers its port to the player instead.
    int listedLoopbackPort() const;

    // Built-in rooms.
    void createRoom();
    void joinRoom();
    void leaveRoom();
    void updateRoomPanel();
    void onTunnelStats(qulonglong up, qulonglong down, int rttMs);

    // The outside tool.
    void updateTerracottaPanel();
    void downloadTerracotta();
    void terracottaHost();
    void terracottaJoin();
    void terracottaLeave();
    void onTerracottaProgress(qlonglong got, qlonglong total);
    void onTerracottaDownloaded(bool ok, const QString& message);

    // The mod panel.
    void updateRedstoneState();
    void toggleRedstoneMod();
    void downloadRedstoneMod();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUi();
    QWidget* buildBuiltinPanel();
    Card* buildCreateCard();
    Card* buildJoinCard();
    Card* buildStatusCard();
    Card* buildLanCard();
    QWidget* buildTerracottaPanel();
    QWidget* buildRedstonePanel();
    void rebuildLanList();
    void fitStackHeight();
    int pageHeight(int index) const;
    void formatCodeEdit(const QString& edited);
    void appendRoomLog(const QString& line);
    void appendTcLog(const QString& line);
    void updateListedPortOffer();

    // Skeleton
    TesselButton* m_modeBuiltin = nullptr;
    TesselButton* m_modeTerracotta = nullptr;
    TesselButton* m_modeRedstone = nullptr;
    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_creditLabel = nullptr;
    int m_mode = 0;
    QWidget* m_lanEmpty = nullptr;
    QWidget* m_lanList = nullptr;
    QVBoxLayout* m_lanListLayout = nullptr;
    QString m_lanSignature;

    // Built-in room panel
    QWidget* m_createSection = nullptr;
    QLineEdit* m_portEdit = nullptr;
    TesselButton* m_createButton = nullptr;
    TesselButton* m_listedPortButton = nullptr;   // "使用端口 N" for a loopback world
    QWidget* m_codeSection = nullptr;
    QLabel* m_codeLabel = nullptr;
    TesselButton* m_copyCodeButton = nullptr;
    QLineEdit* m_codeEdit = nullptr;
    TesselButton* m_joinButton = nullptr;
    QLabel* m_joinHint = nullptr;
    bool m_joinHintFollowsLink = false;   // the hint shows the link state, not a refusal
    int m_shownGeneration = 0;            // the room whose traffic and log are on show
    StatusDot* m_statusDot = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_statusDetail = nullptr;
    QLabel* m_latencyValue = nullptr;
    QLabel* m_upValue = nullptr;
    QLabel* m_downValue = nullptr;
    QLabel* m_publicValue = nullptr;
    QLabel* m_tunnelPortValue = nullptr;
    QLabel* m_signalValue = nullptr;
    QFrame* m_localConnectCard = nullptr;
    QLabel* m_localConnectAddress = nullptr;
    QPlainTextEdit* m_roomLog = nullptr;

    // Terracotta panel
    StatusDot* m_tcDot = nullptr;
    QLabel* m_tcTitle = nullptr;
    QLabel* m_tcSubtitle = nullptr;
    QLabel* m_tcVersion = nullptr;
    TesselButton* m_tcDownloadButton = nullptr;
    QLabel* m_tcDownloadNote = nullptr;   // why the download cannot work in this build
    TesselButton* m_tcPowerButton = nullptr;
    SmoothBar* m_tcBar = nullptr;
    QLabel* m_tcProgressLabel = nullptr;
    qint64 m_tcLastBytes = 0;
    qint64 m_tcLastTime = 0;
    int m_tcLastPercent = -1;
    QWidget* m_tcHostSection = nullptr;
    QWidget* m_tcRoomSection = nullptr;
    QLineEdit* m_tcNameEdit = nullptr;
    TesselButton* m_tcHostButton = nullptr;
    QLabel* m_tcCodeLabel = nullptr;
    TesselButton* m_tcCopyCodeButton = nullptr;
    QLabel* m_tcMembersLabel = nullptr;
    QLineEdit* m_tcJoinCodeEdit = nullptr;
    TesselButton* m_tcJoinButton = nullptr;
    QFrame* m_tcConnectCard = nullptr;
    QLabel* m_tcConnectAddress = nullptr;
    QLabel* m_tcJoinHint = nullptr;
    QPlainTextEdit* m_tcLog = nullptr;

    // Redstone-mod panel
    QLabel* m_rsStateLabel = nullptr;
    TesselButton* m_rsToggleButton = nullptr;
    TesselButton* m_rsDownloadButton = nullptr;
};
