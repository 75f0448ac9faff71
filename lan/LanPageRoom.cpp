// The built-in room panel of the multiplayer page: create, join and status
// cards over RoomManager and its tunnel.
#include "lan/LanPage.h"

#include "lan/LanPageLabels.h"
#include "lan/RoomManager.h"
#include "lan/Tunnel.h"
#include "ui/Card.h"
#include "ui/StatusDot.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

using lanui::makeLabel;

namespace {

// Steps are by 1024 and the largest unit is MB: 1023 gives "1023 B", 1536 gives "1.5 KB", 1048576
// gives "1.0 MB", and 5 GiB is written as "5120.0 MB".
QString formatTraffic(quint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    // The MB limit is tested before the KB line, which has no condition of its own and takes what
    // is left between the two limits.
    if (bytes >= 1048576)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
}

// A caption over a value: the stat and info tiles of the status card.
QVBoxLayout* tile(const QString& caption, QLabel* value)
{
    // The layout starts without a parent. Adding it to a row hands it over, and its labels become
    // children of the card once that row belongs to the card's layout.
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(makeLabel(caption, 10, 50, QStringLiteral("#7C7C7C")));
    layout->addWidget(value);
    return layout;
}

QLabel* named(QLabel* label, const char* name)
{
    label->setObjectName(QLatin1String(name));
    return label;
}

// Shows "已复制" on the button for a while, then its own text again.
void flashCopied(TesselButton* button, const QString& restText)
{
    button->setText(QStringLiteral("已复制"));
    // The button is also the timer's context, so the call is dropped if the button is destroyed
    // before the time is up and the captured pointer is not used after that. The resting text is
    // captured by value because the reference ends with this call.
    QTimer::singleShot(LanPage::kCopiedMs, button, [button, restText] { button->setText(restText); });
}

} // namespace

// Two sections share the place under the heading: the port form and the room code. updateRoomPanel
// shows the form with no room and the code to a host; a guest sees neither. The widgets are kept
// as members because createRoom and updateRoomPanel read and change them later.
Card* LanPage::buildCreateCard()
{
    auto* card = new Card;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(9);
    layout->addWidget(makeLabel(QStringLiteral("创建房间"), 14, 75, QStringLiteral("#FFFFFF")));

    m_createSection = new QWidget;
    m_createSection->setObjectName(QStringLiteral("createSection"));
    auto* create = new QVBoxLayout(m_createSection);
    create->setContentsMargins(0, 2, 0, 0);
    create->setSpacing(10);
    QLabel* howTo = makeLabel(QStringLiteral("在游戏里按 ESC → 对局域网开放，然后回到这里建房间"), 11, 50, QStringLiteral("#8A8A8A"));
    howTo->setWordWrap(true);
    create->addWidget(howTo);
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(8);
    portRow->addWidget(makeLabel(QStringLiteral("游戏端口"), 12, 50, QStringLiteral("#B9B9B9")));
    m_portEdit = new QLineEdit;
    m_portEdit->setObjectName(QStringLiteral("lanPort"));
    m_portEdit->setFixedSize(92, 34);
    m_portEdit->setAlignment(Qt::AlignCenter);
    // A style sheet has no property for the hinting preference, so it is set on the font object.
    // Size 13 and weight 63 are given again in the sheet below; change them in both places.
    QFont portFont = uiFont(13, 63);
    portFont.setHintingPreference(QFont::PreferVerticalHinting);
    m_portEdit->setFont(portFont);
    // The field is only 34 px high: no inner padding beyond the sides.
    m_portEdit->setStyleSheet(QStringLiteral("QLineEdit{padding:0px 6px;min-height:0px;%1}").arg(lanui::fontCss(QString(), 13, 63)));
    // A hint and not a default: createRoom takes an empty field as a request to look for the
    // game's port.
    m_portEdit->setPlaceholderText(QStringLiteral("25565"));
    portRow->addWidget(m_portEdit);
    // Starts hidden and without a caption. updateListedPortOffer is called on every change of the
    // port field, and as the signal is textChanged this includes text set by code, such as by this
    // button's own click.
    m_listedPortButton = new TesselButton(QString(), TesselButton::Ghost);
    m_listedPortButton->setObjectName(QStringLiteral("lanUseListedPort"));
    m_listedPortButton->setFixedHeight(34);
    m_listedPortButton->hide();
    connect(m_listedPortButton, &QPushButton::clicked, this, [this] {
        // The port is asked for again at the click, since the game may have closed its world after
        // the offer was made. Zero means none is listed and leaves the field alone.
        if (const int port = listedLoopbackPort())
            m_portEdit->setText(QString::number(port));
    });
    connect(m_portEdit, &QLineEdit::textChanged, this, [this] { updateListedPortOffer(); });
    portRow->addWidget(m_listedPortButton);
    portRow->addStretch(1);
    m_createButton = new TesselButton(QStringLiteral("创建房间"), TesselButton::Primary);
    m_createButton->setObjectName(QStringLiteral("createRoom"));
    m_createButton->setFixedHeight(34);
    m_createButton->setMinimumWidth(124);
    connect(m_createButton, &QPushButton::clicked, this, &LanPage::createRoom);
    portRow->addWidget(m_createButton);
    create->addLayout(portRow);
    layout->addWidget(m_createSection);

    m_codeSection = new QWidget;
    m_codeSection->setObjectName(QStringLiteral("codeSection"));
    auto* code = new QVBoxLayout(m_codeSection);
    code->setContentsMargins(0, 4, 0, 0);
    code->setSpacing(6);
    code->addWidget(makeLabel(QStringLiteral("房间码"), 11, 50, QStringLiteral("#8A8A8A")));
    // Four dashes stand for "no code yet". The copy handler below and updateRoomPanel use the same
    // mark, so it has to be changed in all three places.
    m_codeLabel = named(lanui::makeMonoLabel(QStringLiteral("----"), 26, 75, 2, QStringLiteral("#FFFFFF")), "codeLabel");
    code->addWidget(m_codeLabel);
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(8);
    m_copyCodeButton = new TesselButton(QStringLiteral("复制房间码"), TesselButton::Secondary);
    m_copyCodeButton->setObjectName(QStringLiteral("copyCodeButton"));
    m_copyCodeButton->setFixedSize(116, 32);
    connect(m_copyCodeButton, &QPushButton::clicked, this, [this] {
        // The code is taken from the label, so what is copied is what the user sees. The dashes
        // are refused, or a friend could be sent a placeholder.
        const QString text = m_codeLabel->text();
        if (text.isEmpty() || text == QLatin1String("----"))
            return;
        QApplication::clipboard()->setText(text);
        flashCopied(m_copyCodeButton, QStringLiteral("复制房间码"));
        appendRoomLog(QStringLiteral("房间码已复制到剪贴板"));
    });
    codeRow->addWidget(m_copyCodeButton);
    auto* close = new TesselButton(QStringLiteral("关闭房间"), TesselButton::Ghost);
    close->setObjectName(QStringLiteral("closeRoom"));
    close->setFixedSize(92, 32);
    connect(close, &QPushButton::clicked, this, &LanPage::leaveRoom);
    codeRow->addWidget(close);
    codeRow->addStretch(1);
    code->addLayout(codeRow);
    // Hidden until updateRoomPanel finds this side to be the host.
    m_codeSection->hide();
    layout->addWidget(m_codeSection);

    layout->addStretch(1);
    QLabel* after = makeLabel(QStringLiteral("创建后把房间码发给朋友，对方在右侧输入即可加入"), 11, 50, QStringLiteral("#7C7C7C"));
    after->setWordWrap(true);
    layout->addWidget(after);
    return card;
}

// The join button has two uses, chosen by role, and the code field tidies itself while the user
// types. The hint below it carries three kinds of text: the opening advice, the error of a failed
// join, and the state of the link once joined.
Card* LanPage::buildJoinCard()
{
    auto* card = new Card;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(9);
    layout->addWidget(makeLabel(QStringLiteral("加入房间"), 14, 75, QStringLiteral("#FFFFFF")));
    layout->addWidget(makeLabel(QStringLiteral("输入房主分享的 8 位房间码"), 11, 50, QStringLiteral("#8A8A8A")));
    m_codeEdit = new QLineEdit;
    m_codeEdit->setObjectName(QStringLiteral("codeEdit"));
    m_codeEdit->setFixedHeight(52);
    m_codeEdit->setAlignment(Qt::AlignCenter);
    // The spacing between letters is set on the font object, while family, size 23 and weight 75
    // are repeated in the style sheet; keep the two in step.
    QFont codeFont(monoFontFamily(), 23, 75);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
    m_codeEdit->setFont(codeFont);
    m_codeEdit->setStyleSheet(lanui::fontCss(monoFontFamily(), 23, 75));
    m_codeEdit->setPlaceholderText(QStringLiteral("XXXX-XXXX"));
    // Eight characters and the dash that formatCodeEdit puts in the middle.
    m_codeEdit->setMaxLength(9);
    // textEdited is sent for the user's own edits and not for setText, so the correction that
    // formatCodeEdit writes back does not call it again. With textChanged it would.
    connect(m_codeEdit, &QLineEdit::textEdited, this, &LanPage::formatCodeEdit);
    connect(m_codeEdit, &QLineEdit::returnPressed, this, &LanPage::joinRoom);
    layout->addWidget(m_codeEdit);
    m_joinButton = new TesselButton(QStringLiteral("加入房间"), TesselButton::Primary);
    m_joinButton->setObjectName(QStringLiteral("joinRoom"));
    m_joinButton->setFixedHeight(34);
    // A guest leaves with the same button it joined with.
    connect(m_joinButton, &QPushButton::clicked, this, [this] {
        // The role is asked for at the click and not read from the caption, which shows the state
        // of the last redraw.
        if (RoomManager::instance().role() == RoomManager::Guest)
            leaveRoom();
        else
            joinRoom();
    });
    layout->addWidget(m_joinButton);
    m_joinHint = named(makeLabel(QStringLiteral("双方都不需要公网 IP；若提示穿透失败，可让房主开启路由器 UPnP 后重试"), 11, 50,
                                 QStringLiteral("#7C7C7C")),
                       "joinHint");
    m_joinHint->setWordWrap(true);
    layout->addWidget(m_joinHint);
    layout->addStretch(1);
    return card;
}

// Builds the card in its resting state, with dashes for values and no address on offer. Later
// changes come from updateRoomPanel for role and link, from onTunnelStats for the three measured
// values, and from appendRoomLog for the log.
Card* LanPage::buildStatusCard()
{
    auto* card = new Card;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->setSpacing(9);
    m_statusDot = new StatusDot;
    m_statusDot->setObjectName(QStringLiteral("statusDot"));
    head->addWidget(m_statusDot);
    m_statusLabel = named(makeLabel(QStringLiteral("未联机"), 16, 75, QStringLiteral("#E8E8E8")), "statusLabel");
    head->addWidget(m_statusLabel);
    m_statusDetail = named(makeLabel(QString(), 11, 63, QStringLiteral("#8A8A8A")), "statusDetail");
    // A failed guest reads the tunnel's reason here: it takes the rest of
    // the row, right-aligned, and wraps rather than widening the card.
    m_statusDetail->setWordWrap(true);
    m_statusDetail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    head->addWidget(m_statusDetail, 1);
    layout->addLayout(head);

    auto* stats = new QHBoxLayout;
    stats->setSpacing(26);
    m_latencyValue = named(makeLabel(QStringLiteral("--"), 15, 75, QStringLiteral("#FFFFFF")), "latencyValue");
    m_upValue = named(makeLabel(QStringLiteral("--"), 15, 75, QStringLiteral("#FFFFFF")), "upValue");
    m_downValue = named(makeLabel(QStringLiteral("--"), 15, 75, QStringLiteral("#FFFFFF")), "downValue");
    stats->addLayout(tile(QStringLiteral("延迟"), m_latencyValue));
    stats->addLayout(tile(QStringLiteral("上行"), m_upValue));
    stats->addLayout(tile(QStringLiteral("下行"), m_downValue));
    stats->addStretch(1);
    layout->addLayout(stats);

    auto* info = new QHBoxLayout;
    info->setSpacing(26);
    m_publicValue = named(makeLabel(QStringLiteral("-"), 12, 63, QStringLiteral("#C8C8C8")), "publicValue");
    m_tunnelPortValue = named(makeLabel(QStringLiteral("-"), 12, 63, QStringLiteral("#C8C8C8")), "tunnelPortValue");
    m_signalValue = named(makeLabel(QStringLiteral("-"), 12, 63, QStringLiteral("#C8C8C8")), "signalValue");
    info->addLayout(tile(QStringLiteral("公网映射"), m_publicValue));
    info->addLayout(tile(QStringLiteral("隧道端口"), m_tunnelPortValue));
    info->addLayout(tile(QStringLiteral("信令服务"), m_signalValue));
    info->addStretch(1);
    layout->addLayout(info);

    // Holds the address a guest types into the game. updateRoomPanel fills it with the tunnel's
    // forward port before showing it, so the text given here is not what a player is offered.
    m_localConnectCard = lanui::makeSubcard(40);
    m_localConnectCard->setProperty("lanPart", QStringLiteral("localConnectCard"));
    auto* local = new QHBoxLayout(m_localConnectCard);
    local->setContentsMargins(12, 4, 8, 4);
    local->setSpacing(10);
    local->addWidget(makeLabel(QStringLiteral("在游戏里「直接连接」填"), 11, 50, QStringLiteral("#9E9E9E")));
    m_localConnectAddress =
        named(lanui::makeMonoLabel(QStringLiteral("127.0.0.1:25565"), 13, 75, 0, QStringLiteral("#FFFFFF")), "localConnectAddress");
    local->addWidget(m_localConnectAddress);
    local->addStretch(1);
    auto* copy = new TesselButton(QStringLiteral("复制"), TesselButton::Ghost);
    copy->setObjectName(QStringLiteral("localConnectCopy"));
    copy->setFixedSize(52, 24);
    connect(copy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(m_localConnectAddress->text());
        appendRoomLog(QStringLiteral("已复制本地连接地址"));
    });
    local->addWidget(copy);
    m_localConnectCard->hide();
    layout->addWidget(m_localConnectCard);

    m_roomLog = new QPlainTextEdit;
    m_roomLog->setObjectName(QStringLiteral("roomLog"));
    m_roomLog->setReadOnly(true);
    QFont logFont = uiFont(11, 50);
    logFont.setHintingPreference(QFont::PreferVerticalHinting);
    m_roomLog->setFont(logFont);
    m_roomLog->setFrameShape(QFrame::NoFrame);
    m_roomLog->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;color:%1;border:1px dashed %2;"
                                            "border-radius:6px;padding:8px 10px;%3}")
                                 .arg(QStringLiteral("#5A677D"), QStringLiteral("#D0D4DA"),
                                      lanui::fontCss(QString(), 11, 50)));
    // Beyond 120 lines the text widget drops the oldest, which keeps a long session from growing
    // the log without end.
    m_roomLog->setMaximumBlockCount(120);
    m_roomLog->setPlaceholderText(QStringLiteral("连接建立后，穿透过程与链路状态会逐行记在这里"));
    m_roomLog->setMinimumHeight(72);
    // The log alone has a stretch factor in this column, so spare height goes to it and the rows
    // above keep theirs.
    layout->addWidget(m_roomLog, 1);
    return card;
}

// Rebuilds the whole text after an edit instead of judging the single key, so typing, deleting and
// pasting take the same path. "7k3m9q" becomes "7K3M-9Q".
void LanPage::formatCodeEdit(const QString& edited)
{
    QString code;
    // Letters and digits are kept and the rest is dropped, the dash included; it is put back below
    // where it belongs. The ranges are plain ASCII, so accented letters and full-width digits go
    // as well.
    for (const QChar c : edited.toUpper()) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            code.append(c);
    }
    // Cut before the dash is added, so that the limit counts code characters alone.
    code.truncate(8);
    // The dash comes with the fifth character and not after the fourth. Otherwise, deleting it
    // from "7K3M-" would leave four characters, the dash would return at once and the user could
    // not delete past it.
    if (code.size() > 4)
        code.insert(4, QLatin1Char('-'));
    // The field is written only when the tidy text differs, because setText moves the cursor and
    // clears the undo history. After a correction the cursor goes to the end, even if the edit was
    // in the middle.
    if (code != edited) {
        m_codeEdit->setText(code);
        m_codeEdit->setCursorPosition(code.size());
    }
}

void LanPage::appendRoomLog(const QString& line)
{
    // The log must have been built by now; there is no check here as there is in updateRoomPanel.
    m_roomLog->appendPlainText(line);
}

// The port is typed or found, then the manager is asked to host, and the panel is redrawn on
// success alone. A failure writes its reason to the room log and leaves the form as it was, ready
// for another try.
void LanPage::createRoom()
{
    RoomManager& rooms = RoomManager::instance();
    // The form is hidden while there is a room, but the role is still checked, so a late call
    // cannot host over a room already hosted or joined.
    if (rooms.role() != RoomManager::None)
        return;
    const QString text = m_portEdit->text().trimmed();
    int port = 0;
    if (!text.isEmpty()) {
        // One to five digits and nothing else: signs, inner spaces and letters fail, and the
        // number cannot overflow an int. "99999" passes the pattern and is refused by the range
        // test; "80a" fails, turns into 0 and is refused by the same test.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        port = digits.match(text).hasMatch() ? text.toInt() : 0;
        if (port < 1 || port > 65535) {
            appendRoomLog(QStringLiteral("端口无效：请填 1–65535 之间的数字，或留空自动检测"));
            m_portEdit->setFocus();
            return;
        }
    } else {
        // Looking for the game is left to the empty field. A wrong number is reported and not
        // silently replaced by a port that was found.
        port = detectGamePort();
        if (port == 0) {
            appendRoomLog(QStringLiteral("未检测到游戏端口：请先在游戏里「对局域网开放」，或手动填写端口"));
            m_portEdit->setFocus();
            return;
        }
    }
    QString error;
    if (!rooms.host(QStringLiteral("房间"), quint16(port), &error)) {
        appendRoomLog(QStringLiteral("创建失败：") + error);
        return;
    }
    // Written before the redraw, and updateRoomPanel empties the log when it meets a room it has
    // not shown yet. The line stays because the panel has already been told of the new room while
    // host ran.
    appendRoomLog(QStringLiteral("已在端口 %1 上创建房间").arg(port));
    updateRoomPanel();
}

void LanPage::joinRoom()
{
    RoomManager& rooms = RoomManager::instance();
    // The Return key leads here as well as the button, so the role has to be checked here and not
    // just in the button's handler.
    if (rooms.role() != RoomManager::None)
        return;
    const QString code = m_codeEdit->text().trimmed();
    if (code.size() < 8) {
        m_joinHint->setText(QStringLiteral("房间码应为 8 位，例如 7K3M-9QXA"));
        lanui::tintLabel(m_joinHint, QStringLiteral("#C9736B"));
        return;
    }
    QString error;
    if (rooms.join(code, QString(), &error)) {
        // Set before the redraw, since updateRoomPanel writes the link's state into the hint only
        // under this flag. After a failed join the flag is not set, and the error therefore stays
        // readable.
        m_joinHintFollowsLink = true;
        updateRoomPanel();
    } else {
        m_joinHint->setText(error);
        lanui::tintLabel(m_joinHint, QStringLiteral("#C9736B"));
    }
}

// Shared by the host's close button and the guest's join button. The room is left first, so the
// redraw finds no role, shows the form again and clears a guest's hint.
void LanPage::leaveRoom()
{
    RoomManager::instance().leave();
    appendRoomLog(QStringLiteral("已退出房间"));
    updateRoomPanel();
}

// Redraws the whole panel from the manager and the tunnel, keeping almost nothing of its own, so
// it can be called after any change and as often as needed. Its only memory is the number of the
// room last shown and the flag for the join hint.
void LanPage::updateRoomPanel()
{
    // The status label stands for the finished panel; a call made before the cards are built ends
    // here.
    if (!m_statusLabel)
        return;
    RoomManager& rooms = RoomManager::instance();
    const int r = rooms.role();
    // Used without a null check and also when there is no room, so the manager must have a tunnel
    // object to give at that time too.
    Tunnel* tunnel = rooms.tunnel();
    const int s = tunnel->state();

    // The last room's traffic, delay and log stay on show until the next
    // room begins; the manager counts rooms, and the panel hears of a new
    // one (the tunnel's opening) before any line of it.
    if (r != RoomManager::None && rooms.generation() != m_shownGeneration) {
        // Stored so that the clearing happens once for a room. Later redraws of the same room find
        // the numbers equal and leave its log and traffic in place.
        m_shownGeneration = rooms.generation();
        m_latencyValue->setText(QStringLiteral("--"));
        m_upValue->setText(QStringLiteral("--"));
        m_downValue->setText(QStringLiteral("--"));
        m_roomLog->clear();
    }

    m_createSection->setVisible(r == RoomManager::None);
    m_codeSection->setVisible(r == RoomManager::Host);
    // Both inputs are locked during a room, while the join button stays on for a guest because it
    // is then the way out.
    m_codeEdit->setEnabled(r == RoomManager::None);
    m_portEdit->setEnabled(r == RoomManager::None);
    m_joinButton->setEnabled(r == RoomManager::None || r == RoomManager::Guest);
    const QString joinText = r == RoomManager::Guest ? QStringLiteral("离开房间") : QStringLiteral("加入房间");
    if (m_joinButton->text() != joinText)
        m_joinButton->setText(joinText);
    // A host can be without a code for a while. The dashes fill the gap, and the copy button
    // refuses them.
    if (r == RoomManager::Host)
        m_codeLabel->setText(rooms.roomCode().isEmpty() ? QStringLiteral("----") : rooms.roomCode());

    // A guest is linked to the host yet the host's game did not take its connection.
    const bool gameSilent = r == RoomManager::Guest && s == Tunnel::Connected && !tunnel->hostGameProblem().isEmpty();
    // Two ways of being over, failed and closed. This decides below whether the local address is
    // still offered.
    const bool ended = s == Tunnel::Failed || s == Tunnel::Closed;
    // These four values are the look of having no room: grey, still, normal text. The branches
    // below change just what differs.
    QColor dot(QStringLiteral("#6E6E6E"));
    bool pulsing = false;
    bool bad = false;
    QString status = QStringLiteral("未联机");
    if (r != RoomManager::None) {
        // In a room the dot pulses unless a branch turns it off, as the ones for a failure and for
        // a room closed by the host do.
        pulsing = true;
        // A linked tunnel is not enough for the good state: a guest whose host's game did not
        // answer is sent on to the red branch, which must come before the waiting ones.
        if (s == Tunnel::Connected && !gameSilent) {
            dot = accent();
            status = QStringLiteral("已连接");
        } else if (s == Tunnel::Failed || gameSilent) {
            dot = QColor(QStringLiteral("#B84A42"));
            pulsing = false;
            bad = true;
            status = gameSilent ? QStringLiteral("房主的游戏未响应") : QStringLiteral("连接失败");
        } else if (s == Tunnel::Punching) {
            dot = QColor(QStringLiteral("#4A8FE0"));
            status = QStringLiteral("正在穿透 NAT…");
        } else if (r == RoomManager::Guest && s == Tunnel::Closed) {
            // The host closed the room: the guest waits for nothing more.
            pulsing = false;
            status = tunnel->stateText();
        } else {
            dot = QColor(QStringLiteral("#C9A227"));
            status = r == RoomManager::Host ? QStringLiteral("等待朋友加入…") : QStringLiteral("正在加入房间…");
        }
    }
    m_statusLabel->setText(status);
    lanui::setLabelColour(m_statusLabel, bad ? QStringLiteral("#E08C84") : QStringLiteral("#E8E8E8"));

    // The guest's hint tells the link's state while it is in a room, and
    // goes with the room.
    if (r == RoomManager::Guest && m_joinHintFollowsLink) {
        // The text for a link still being made, kept if no case below applies. The silent game is
        // tested before the connected state, since it occurs only while connected and would
        // otherwise read as a success.
        QString hint = QStringLiteral("正在连接房间…");
        QString colour = QStringLiteral("#8A8A8A");
        if (gameSilent) {
            hint = tunnel->hostGameProblem();
            colour = QStringLiteral("#C9736B");
        } else if (s == Tunnel::Connected) {
            hint = QStringLiteral("已连入房间");
            colour = accent().name();
        } else if (s == Tunnel::Failed) {
            hint = QStringLiteral("连接房间失败，可离开房间后重试");
            colour = QStringLiteral("#C9736B");
        } else if (s == Tunnel::Closed) {
            hint = QStringLiteral("房间已关闭，可离开房间后重新加入");
            colour = QStringLiteral("#C9736B");
        }
        // The colour is set together with a new text and not on its own, so two states that share
        // a wording must also share a colour.
        if (m_joinHint->text() != hint) {
            m_joinHint->setText(hint);
            lanui::tintLabel(m_joinHint, colour);
        }
    } else if (r == RoomManager::None && m_joinHintFollowsLink) {
        // The flag is dropped with the room, so the hint is cleared once. An error that joinRoom
        // writes afterwards, with no room and no flag, is left alone by later redraws.
        m_joinHintFollowsLink = false;
        m_joinHint->clear();
    }

    if (r == RoomManager::None) {
        m_statusDetail->clear();
        m_localConnectCard->hide();
    } else {
        // A peer is named only while there is one: punching towards it or
        // linked with it, not after it left. A guest whose link failed is
        // told the tunnel's reason there instead.
        const QString peer = tunnel->peerText();
        // The tunnel's text for "no peer" is a single dash. The state is tested too, because a
        // name alone does not prove that the peer is still there.
        const bool hasPeer = peer != QLatin1String("-") && (s == Tunnel::Punching || s == Tunnel::Connected);
        QString detail = hasPeer ? QStringLiteral("对端 ") + peer : QString();
        if (r == RoomManager::Guest && s == Tunnel::Failed)
            detail = tunnel->stateText();
        m_statusDetail->setText(detail);
        // An ended link forwards nothing: its address is not offered.
        const bool local = tunnel->forwardPort() != 0 && !ended;
        // The address is rewritten only when it is going to be shown; in the other case the card
        // is hidden and its old text does no harm.
        if (local)
            m_localConnectAddress->setText(QStringLiteral("127.0.0.1:%1").arg(tunnel->forwardPort()));
        m_localConnectCard->setVisible(local);
    }
    m_publicValue->setText(r != RoomManager::None
                               ? QStringLiteral("%1:%2").arg(tunnel->publicAddress().toString()).arg(tunnel->publicPort())
                               : QStringLiteral("-"));
    m_tunnelPortValue->setText(r != RoomManager::None ? QString::number(tunnel->localPort()) : QStringLiteral("-"));
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    const QString relay = rooms.signalServer();
    m_signalValue->setText(relay.isEmpty() ? QStringLiteral("-") : QString(relay).remove(scheme));

    // The dot is touched only when its colour or motion changes, so a redraw with nothing new does
    // not disturb a running pulse.
    if (m_statusDot->colour() != dot || m_statusDot->isPulsing() != pulsing)
        m_statusDot->setState(dot, pulsing);
}

// The two counts are written as amounts and not as speeds; no time enters the calculation. A delay
// of zero or less counts as not measured and gives dashes.
void LanPage::onTunnelStats(qulonglong up, qulonglong down, int rttMs)
{
    m_upValue->setText(formatTraffic(up));
    m_downValue->setText(formatTraffic(down));
    m_latencyValue->setText(rttMs > 0 ? QStringLiteral("%1 ms").arg(rttMs) : QStringLiteral("--"));
}
