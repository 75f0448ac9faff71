// The outside-tool panel of the multiplayer page: download, start and stop
// of Terracotta, hosting and joining through it, and its state document.
#include "lan/LanPage.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "lan/LanPageLabels.h"
#include "lan/Terracotta.h"
#include "ui/Card.h"
#include "ui/SmoothBar.h"
#include "ui/StatusDot.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/Toast.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using lanui::makeLabel;

namespace {

// What the status card shows for one state. lookFor fills it by position, so the order of the
// fields matters: title, subtitle, dot, pulse.
struct TcLook {
    QString title;
    QString subtitle;
    QColor dot;
    bool pulsing = false;
};

// Turns the number in the tool's error document into a sentence. The default is more than a
// fallback for new numbers: lookFor passes -1 for a missing or unusable one and relies on ending
// there.
QString exceptionText(int type)
{
    switch (type) {
    case 0: return QStringLiteral("无法连接房主（房间已关闭或网络不稳定）");
    case 1: return QStringLiteral("与房主的连接中断");
    case 2: return QStringLiteral("加入方陶瓦崩溃");
    case 3: return QStringLiteral("房主陶瓦崩溃");
    case 4: return QStringLiteral("房主的游戏服务器已失联");
    case 5: return QStringLiteral("联机协议错误");
    default: return QStringLiteral("请退出陶瓦后重试");
    }
}

// Picks the look by a chain of questions, each of which makes sense only after the one before:
// installed, running, control port known, then the reported state. The last state document is thus
// not consulted for a process that is gone or not yet ready.
TcLook lookFor(bool installed, bool running, int port, const QString& s, const QJsonObject& doc, const QString& difficulty)
{
    const QColor grey(QStringLiteral("#6E6E6E"));
    const QColor amber(QStringLiteral("#C9A227"));
    // Named because it is used twice: for a tool that is not running, and at the end for a state
    // name that no branch knows.
    const TcLook idle{QStringLiteral("陶瓦未启动"), QStringLiteral("点右侧「启动陶瓦」拉起本地组网进程"), grey, false};
    if (!installed)
        return {QStringLiteral("未安装陶瓦"), QStringLiteral("首次使用需要下载陶瓦（约 8 MB），装到启动器数据目录"), grey, false};
    if (!running)
        return idle;
    // Between the start of the process and its control port there is nothing to ask it yet, so
    // this stage has a look of its own that does not depend on the document.
    if (port < 1)
        return {QStringLiteral("正在启动陶瓦…"), QStringLiteral("等待本地控制端口就绪"), amber, true};
    if (s == QLatin1String("waiting"))
        return {QStringLiteral("待机"), QStringLiteral("可以创建房间，或输入房间码加入"), grey, false};
    if (s == QLatin1String("host-scanning"))
        return {QStringLiteral("等待游戏开放局域网…"), QStringLiteral("在游戏里按 ESC → 对局域网开放，陶瓦会自动发现端口"), amber, true};
    if (s == QLatin1String("host-starting"))
        return {QStringLiteral("正在创建房间…"), QStringLiteral("正在通过公共中继建立虚拟网络"), amber, true};
    if (s == QLatin1String("host-ok"))
        return {QStringLiteral("房间已就绪"), QStringLiteral("把房间码发给朋友，对方在右侧加入即可"), accent(), true};
    // The two joining states look the same to the user. The network difficulty is added in
    // brackets only when the tool has given one.
    if (s == QLatin1String("guest-connecting") || s == QLatin1String("guest-starting"))
        return {QStringLiteral("正在加入房间…"),
                difficulty.isEmpty() ? QStringLiteral("正在连接房主") : QStringLiteral("正在连接房主（网络难度 %1）").arg(difficulty),
                QColor(QStringLiteral("#4A8FE0")), true};
    if (s == QLatin1String("guest-ok"))
        return {QStringLiteral("已加入房间"), QStringLiteral("游戏「多人游戏」列表里会出现房主的房间"), accent(), true};
    if (s == QLatin1String("exception")) {
        // The document comes from another process, so the type is checked before use. A missing
        // value, a string or a fraction such as 2.5 becomes -1 and gets the general advice.
        const QJsonValue type = doc.value(QStringLiteral("type"));
        return {QStringLiteral("连接异常"), exceptionText(type.isDouble() ? type.toInt(-1) : -1),
                QColor(QStringLiteral("#B84A42")), false};
    }
    return idle;
}

// Makes one line from the profile list. A host called A and a guest without a name give "2
// 人在房间：A（房主）、匿名玩家".
QString memberLine(const QJsonArray& profiles)
{
    if (profiles.isEmpty())
        return QStringLiteral("等待朋友加入…");
    QStringList names;
    for (const QJsonValue& v : profiles) {
        // An entry that is not an object turns into an empty one here; it is listed as an
        // anonymous player and still counted.
        const QJsonObject p = v.toObject();
        QString name = p.value(QStringLiteral("name")).toString();
        if (name.isEmpty())
            name = QStringLiteral("匿名玩家");
        if (p.value(QStringLiteral("kind")).toString() == QLatin1String("HOST"))
            name += QStringLiteral("（房主）");
        names.append(name);
    }
    // The names go in last. Were they filled in before the number, a "%2" typed as part of a
    // player's name could be taken for a place to fill.
    return QStringLiteral("%1 人在房间：%2").arg(profiles.size()).arg(names.join(QStringLiteral("、")));
}

QLabel* named(QLabel* label, const char* name)
{
    label->setObjectName(QLatin1String(name));
    return label;
}

// A width of 0 or less means the button is as wide as its text or its layout makes it, and just
// the height is fixed. Otherwise both are fixed.
TesselButton* button(const QString& text, int kind, const char* name, int w, int h)
{
    auto* b = new TesselButton(text, kind);
    b->setObjectName(QLatin1String(name));
    if (w > 0)
        b->setFixedSize(w, h);
    else
        b->setFixedHeight(h);
    return b;
}

} // namespace

// Builds the status card, the create and join cards and the log, all without live values: titles
// and version are empty until updateTerracottaPanel runs. Widgets that change later are kept in
// members; the rest belong to the panel through their layouts.
QWidget* LanPage::buildTerracottaPanel()
{
    Terracotta& tool = Terracotta::instance();
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    // Status card
    auto* status = new Card;
    auto* sl = new QVBoxLayout(status);
    sl->setContentsMargins(20, 13, 16, 13);
    sl->setSpacing(7);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    m_tcDot = new StatusDot;
    m_tcDot->setObjectName(QStringLiteral("tcDot"));
    head->addWidget(m_tcDot);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(1);
    m_tcTitle = named(makeLabel(QString(), 15, 75, QStringLiteral("#E8E8E8")), "tcTitle");
    m_tcSubtitle = named(makeLabel(QString(), 11, 50, QStringLiteral("#8A8A8A")), "tcSubtitle");
    m_tcSubtitle->setWordWrap(true);
    titles->addWidget(m_tcTitle);
    titles->addWidget(m_tcSubtitle);
    head->addLayout(titles, 1);
    m_tcVersion = named(makeLabel(QString(), 10, 50, QStringLiteral("#6E6E6E")), "tcVersion");
    head->addWidget(m_tcVersion);
    // Explains why a download is not possible. updateTerracottaPanel shows it only when the tool
    // is not installed and cannot be fetched either.
    m_tcDownloadNote = named(makeLabel(QStringLiteral("此版本未配置校验值，无法自动下载"), 10, 50, QStringLiteral("#C9736B")),
                             "tcDownloadNote");
    m_tcDownloadNote->setToolTip(Terracotta::missingDigestText());
    m_tcDownloadNote->hide();
    head->addWidget(m_tcDownloadNote);
    m_tcDownloadButton = button(QStringLiteral("下载陶瓦"), TesselButton::Secondary, "tcDownload", 104, 32);
    connect(m_tcDownloadButton, &QPushButton::clicked, this, &LanPage::downloadTerracotta);
    head->addWidget(m_tcDownloadButton);
    m_tcPowerButton = button(QStringLiteral("启动陶瓦"), TesselButton::Primary, "tcPower", 104, 32);
    // The reference stands for the single tool object and not for a local variable, so it is still
    // good after this function returns. The click asks whether the process runs now and does not
    // go by the caption.
    connect(m_tcPowerButton, &QPushButton::clicked, this, [&tool] {
        if (tool.isRunning())
            tool.stop();
        else
            tool.start();
    });
    head->addWidget(m_tcPowerButton);
    sl->addLayout(head);
    auto* bars = new QHBoxLayout;
    bars->setSpacing(10);
    m_tcBar = new SmoothBar;
    m_tcBar->setObjectName(QStringLiteral("tcBar"));
    // The bar counts in tenths of a percent, which moves more evenly than whole ones.
    // onTerracottaProgress multiplies by the same 1000; change both together.
    m_tcBar->setRange(0, 1000);
    m_tcBar->setValue(0);
    m_tcBar->setFixedHeight(6);
    m_tcBar->setTextVisible(false);
    m_tcBar->hide();
    bars->addWidget(m_tcBar, 1);
    m_tcProgressLabel = named(makeLabel(QString(), 10, 50, QStringLiteral("#8A8A8A")), "tcProgressLabel");
    m_tcProgressLabel->hide();
    bars->addWidget(m_tcProgressLabel);
    sl->addLayout(bars);
    layout->addWidget(status);

    // Create and join cards
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    auto* create = new Card;
    create->setMinimumHeight(196);
    auto* cl = new QVBoxLayout(create);
    cl->setContentsMargins(20, 15, 20, 15);
    cl->setSpacing(9);
    cl->addWidget(makeLabel(QStringLiteral("创建房间"), 14, 75, QStringLiteral("#FFFFFF")));
    // The name form and the room section lie one above the other in the same card.
    // updateTerracottaPanel shows one of them, depending on whether the tool says it is hosting.
    m_tcHostSection = new QWidget;
    m_tcHostSection->setObjectName(QStringLiteral("tcHostSection"));
    auto* hs = new QVBoxLayout(m_tcHostSection);
    hs->setContentsMargins(0, 2, 0, 0);
    hs->setSpacing(9);
    QLabel* hostHow = makeLabel(QStringLiteral("先在游戏里 ESC → 对局域网开放，再回到这里建房"), 11, 50, QStringLiteral("#8A8A8A"));
    hostHow->setWordWrap(true);
    hs->addWidget(hostHow);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(makeLabel(QStringLiteral("玩家名"), 12, 50, QStringLiteral("#B9B9B9")));
    m_tcNameEdit = new QLineEdit;
    m_tcNameEdit->setObjectName(QStringLiteral("tcName"));
    m_tcNameEdit->setFixedHeight(32);
    m_tcNameEdit->setMaximumWidth(160);
    // A sample and not a default: terracottaHost takes the player name from the configuration when
    // the field is empty.
    m_tcNameEdit->setPlaceholderText(QStringLiteral("Steve"));
    nameRow->addWidget(m_tcNameEdit, 1);
    m_tcHostButton = button(QStringLiteral("创建房间"), TesselButton::Primary, "tcHost", 0, 32);
    m_tcHostButton->setMinimumWidth(104);
    // Off until a redraw finds the control port open and the tool idle, as hosting before that
    // could not reach it.
    m_tcHostButton->setEnabled(false);
    connect(m_tcHostButton, &QPushButton::clicked, this, &LanPage::terracottaHost);
    nameRow->addWidget(m_tcHostButton);
    nameRow->addStretch(1);
    hs->addLayout(nameRow);
    hs->addStretch(1);
    cl->addWidget(m_tcHostSection);

    m_tcRoomSection = new QWidget;
    m_tcRoomSection->setObjectName(QStringLiteral("tcRoomSection"));
    auto* rs = new QVBoxLayout(m_tcRoomSection);
    rs->setContentsMargins(0, 2, 0, 0);
    rs->setSpacing(7);
    rs->addWidget(makeLabel(QStringLiteral("房间码"), 11, 50, QStringLiteral("#8A8A8A")));
    m_tcCodeLabel = named(lanui::makeMonoLabel(QStringLiteral("生成中…"), 20, 75, 1.4, QStringLiteral("#6E7375")), "tcCodeLabel");
    m_tcCodeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rs->addWidget(m_tcCodeLabel);
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(8);
    m_tcCopyCodeButton = button(QStringLiteral("复制房间码"), TesselButton::Secondary, "tcCopyCode", 116, 30);
    connect(m_tcCopyCodeButton, &QPushButton::clicked, this, [this] {
        const QString code = m_tcCodeLabel->text();
        // A real code begins with "U/" and the waiting text does not, so a click made before the
        // code has arrived copies nothing.
        if (!code.startsWith(QLatin1String("U/")))
            return;
        QApplication::clipboard()->setText(code);
        m_tcCopyCodeButton->setText(QStringLiteral("已复制"));
        // The button is the timer's context as well as the captured pointer, so the call is
        // dropped if the button is gone by then.
        QTimer::singleShot(kCopiedMs, m_tcCopyCodeButton, [b = m_tcCopyCodeButton] { b->setText(QStringLiteral("复制房间码")); });
        appendTcLog(QStringLiteral("房间码已复制到剪贴板"));
    });
    codeRow->addWidget(m_tcCopyCodeButton);
    TesselButton* close = button(QStringLiteral("关闭房间"), TesselButton::Ghost, "tcLeave", 92, 30);
    connect(close, &QPushButton::clicked, this, &LanPage::terracottaLeave);
    codeRow->addWidget(close);
    codeRow->addStretch(1);
    rs->addLayout(codeRow);
    m_tcMembersLabel = named(makeLabel(QString(), 11, 50, QStringLiteral("#9E9E9E")), "tcMembersLabel");
    m_tcMembersLabel->setWordWrap(true);
    rs->addWidget(m_tcMembersLabel);
    rs->addStretch(1);
    m_tcRoomSection->hide();
    cl->addWidget(m_tcRoomSection);
    QLabel* hostNote = makeLabel(QStringLiteral("陶瓦会在本地虚拟网里把房主的游戏端口暴露出来，朋友用房间码即可加入"), 11, 50,
                                 QStringLiteral("#7C7C7C"));
    hostNote->setWordWrap(true);
    cl->addWidget(hostNote);
    row->addWidget(create, 1);

    auto* join = new Card;
    join->setMinimumHeight(196);
    auto* jl = new QVBoxLayout(join);
    jl->setContentsMargins(20, 15, 20, 15);
    jl->setSpacing(9);
    jl->addWidget(makeLabel(QStringLiteral("加入房间"), 14, 75, QStringLiteral("#FFFFFF")));
    jl->addWidget(makeLabel(QStringLiteral("粘贴房主分享的陶瓦房间码"), 11, 50, QStringLiteral("#8A8A8A")));
    m_tcJoinCodeEdit = new QLineEdit;
    m_tcJoinCodeEdit->setObjectName(QStringLiteral("tcJoinCode"));
    m_tcJoinCodeEdit->setFixedHeight(44);
    m_tcJoinCodeEdit->setAlignment(Qt::AlignCenter);
    QFont codeFont(monoFontFamily(), 15, 75);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    m_tcJoinCodeEdit->setFont(codeFont);
    m_tcJoinCodeEdit->setStyleSheet(lanui::fontCss(monoFontFamily(), 15, 75));
    m_tcJoinCodeEdit->setPlaceholderText(QStringLiteral("U/XXXX-XXXX-XXXX-XXXX"));
    // A full code has 21 characters: "U/", sixteen letters or digits and three dashes. The limit
    // leaves a little room for spaces pasted along with it, which terracottaJoin strips.
    m_tcJoinCodeEdit->setMaxLength(24);
    connect(m_tcJoinCodeEdit, &QLineEdit::returnPressed, this, &LanPage::terracottaJoin);
    jl->addWidget(m_tcJoinCodeEdit);
    m_tcJoinButton = button(QStringLiteral("加入房间"), TesselButton::Primary, "tcJoin", 0, 32);
    connect(m_tcJoinButton, &QPushButton::clicked, this, &LanPage::terracottaJoin);
    jl->addWidget(m_tcJoinButton);
    m_tcConnectCard = lanui::makeSubcard(38);
    m_tcConnectCard->setProperty("lanPart", QStringLiteral("tcConnectCard"));
    auto* cc = new QHBoxLayout(m_tcConnectCard);
    cc->setContentsMargins(12, 4, 8, 4);
    cc->setSpacing(10);
    cc->addWidget(makeLabel(QStringLiteral("游戏内直接连接"), 11, 50, QStringLiteral("#9E9E9E")));
    m_tcConnectAddress = named(lanui::makeMonoLabel(QStringLiteral("127.0.0.1:25565"), 12, 75, 0, QStringLiteral("#FFFFFF")),
                               "tcConnectAddress");
    m_tcConnectAddress->setMinimumWidth(0);
    // An ignored width together with a minimum of 0 lets the label be narrower than its text. A
    // long address is then cut off and does not push the join card wider than the create card
    // beside it.
    m_tcConnectAddress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cc->addWidget(m_tcConnectAddress, 1);
    TesselButton* copy = button(QStringLiteral("复制"), TesselButton::Ghost, "tcConnectCopy", 52, 24);
    connect(copy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(m_tcConnectAddress->text());
        appendTcLog(QStringLiteral("已复制连接地址"));
    });
    cc->addWidget(copy);
    m_tcConnectCard->hide();
    jl->addWidget(m_tcConnectCard);
    m_tcJoinHint = named(makeLabel(QStringLiteral("加入成功后，陶瓦也会在游戏「多人游戏」列表里广播这个房间"), 11, 50,
                                   QStringLiteral("#7C7C7C")),
                         "tcJoinHint");
    m_tcJoinHint->setWordWrap(true);
    jl->addWidget(m_tcJoinHint);
    jl->addStretch(1);
    row->addWidget(join, 1);
    layout->addLayout(row);

    // Log card
    auto* logCard = new Card;
    auto* ll = new QVBoxLayout(logCard);
    ll->setContentsMargins(16, 12, 16, 14);
    ll->setSpacing(8);
    auto* logHead = new QHBoxLayout;
    logHead->addWidget(makeLabel(QStringLiteral("运行日志"), 13, 75, QStringLiteral("#FFFFFF")));
    logHead->addStretch(1);
    TesselButton* clear = button(QStringLiteral("清空"), TesselButton::Ghost, "tcLogClear", 56, 24);
    logHead->addWidget(clear);
    ll->addLayout(logHead);
    m_tcLog = new QPlainTextEdit;
    m_tcLog->setObjectName(QStringLiteral("tcLog"));
    m_tcLog->setReadOnly(true);
    QFont logFont = uiFont(11, 50);
    logFont.setHintingPreference(QFont::PreferVerticalHinting);
    m_tcLog->setFont(logFont);
    m_tcLog->setFrameShape(QFrame::NoFrame);
    // The theme's colours are picked once, as the panel is built, and written into the style sheet
    // as fixed values.
    m_tcLog->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;color:%2;border:1px solid %3;border-radius:6px;"
                                          "padding:7px 9px;%4}")
                               .arg(themePick("#141B24", "#F8FBFF").name(), themePick("#9AA6BA", "#5A677D").name(),
                                    themePick("#2A3442", "#C9D5E8").name(),
                                    lanui::fontCss(QString(), 11, 50)));
    // Old lines fall away beyond 200, so a tool left running for hours does not fill the memory
    // with its log.
    m_tcLog->setMaximumBlockCount(200);
    m_tcLog->setPlaceholderText(QStringLiteral("启动陶瓦后，这里会显示组网过程与房间状态"));
    connect(clear, &QPushButton::clicked, m_tcLog, &QPlainTextEdit::clear);
    ll->addWidget(m_tcLog, 1);
    layout->addWidget(logCard, 1);
    return panel;
}

void LanPage::appendTcLog(const QString& line)
{
    m_tcLog->appendPlainText(line);
}

// Redraws the panel from what the tool reports at this moment and can be called at any time. The
// values are read once at the top, so that the parts drawn from them agree with each other.
void LanPage::updateTerracottaPanel()
{
    if (!m_tcTitle)
        return;
    Terracotta& tool = Terracotta::instance();
    const bool installed = Terracotta::isInstalled();
    const bool running = tool.isRunning();
    const int port = tool.controlPort();
    const QJsonObject doc = tool.lastState();
    // A missing document or key gives an empty string and not an error; further down that counts
    // as idle.
    const QString s = doc.value(QStringLiteral("state")).toString();

    m_tcDownloadButton->setVisible(!installed);
    // A build without the release digest refuses every download: the button
    // says so beside it instead of failing on the click.
    const bool fetchable = tool.canDownload();
    m_tcDownloadNote->setVisible(!installed && !fetchable);
    // During a download the button stays as downloadTerracotta left it, switched off. Without this
    // test a state report arriving in the meantime would enable it and allow a second download.
    if (!tool.isDownloading())
        m_tcDownloadButton->setEnabled(fetchable);
    m_tcDownloadButton->setToolTip(fetchable ? QString() : Terracotta::missingDigestText());
    m_tcPowerButton->setVisible(installed);
    m_tcVersion->setText(installed ? QStringLiteral("v%1").arg(Terracotta::version()) : QString());
    m_tcPowerButton->setText(running ? QStringLiteral("退出陶瓦") : QStringLiteral("启动陶瓦"));
    m_tcPowerButton->setKind(running ? TesselButton::Secondary : TesselButton::Primary);
    m_tcPowerButton->update();

    const TcLook look = lookFor(installed, running, port, s, doc, tool.difficulty());
    m_tcTitle->setText(look.title);
    m_tcSubtitle->setText(look.subtitle);
    // Set only on a change, so that repeated reports of the same state leave a running pulse
    // alone.
    if (m_tcDot->colour() != look.dot || m_tcDot->isPulsing() != look.pulsing)
        m_tcDot->setState(look.dot, look.pulsing);
    lanui::tintLabel(m_tcTitle, s == QLatin1String("exception") ? QStringLiteral("#E08C84") : QStringLiteral("#E8E8E8"));

    // The three stages of hosting, from looking for the game to the finished room. The room
    // section is shown from the first of them, so the close button can also call off a search.
    const bool hosting = s == QLatin1String("host-scanning") || s == QLatin1String("host-starting") || s == QLatin1String("host-ok");
    m_tcHostSection->setVisible(!hosting);
    m_tcRoomSection->setVisible(hosting);
    if (hosting) {
        const QString room = doc.value(QStringLiteral("room")).toString();
        // While the tool is still scanning or starting there may be no code yet. The waiting text
        // set here has to differ from "U/…", which the copy button looks for.
        m_tcCodeLabel->setText(room.isEmpty() ? QStringLiteral("生成中…") : room);
        lanui::tintLabel(m_tcCodeLabel, room.isEmpty() ? QStringLiteral("#6E7375") : QStringLiteral("#FFFFFF"));
        m_tcMembersLabel->setText(memberLine(doc.value(QStringLiteral("profiles")).toArray()));
    }

    // An empty state counts as idle because the control port can be open before a first document
    // has been read. The port is required separately on the next line, so a stopped tool does not
    // pass as ready.
    const bool idle = s == QLatin1String("waiting") || s.isEmpty();
    const bool open = idle && port > 0;
    m_tcHostButton->setEnabled(open);
    m_tcJoinButton->setEnabled(open);
    m_tcJoinCodeEdit->setEnabled(open);

    const QString url = doc.value(QStringLiteral("url")).toString();
    // Inside this function the name hides QObject's connect, so a signal connection added here
    // would need the qualified call.
    const bool connect = s == QLatin1String("guest-ok") && !url.isEmpty();
    // An address that has no colon gets the port 25565; one that has a colon is kept as the tool
    // sent it.
    if (connect)
        m_tcConnectAddress->setText(url.contains(QLatin1Char(':')) ? url : url + QStringLiteral(":25565"));
    m_tcConnectCard->setVisible(connect);

    // The hint is set anew on every redraw. A message that terracottaJoin puts there lasts until
    // the next one, and a caller who wants a text to stay must write it after calling this.
    if (port > 0 && s == QLatin1String("guest-ok"))
        m_tcJoinHint->setText(QStringLiteral("已加入。若游戏里没看到房间，可手动「直接连接」上面的地址"));
    else if (s == QLatin1String("exception"))
        m_tcJoinHint->setText(QStringLiteral("连接失败，确认房主仍在房间内，然后重新加入"));
    else
        m_tcJoinHint->setText(QStringLiteral("加入成功后，陶瓦也会在游戏「多人游戏」列表里广播这个房间"));
}

void LanPage::downloadTerracotta()
{
    // The button is hidden once the tool is installed, but the disk is asked again in case the
    // tool arrived since the last redraw.
    if (Terracotta::isInstalled())
        return;
    m_tcDownloadButton->setEnabled(false);
    m_tcDownloadButton->setText(QStringLiteral("下载中…"));
    m_tcBar->jumpTo(0);
    m_tcBar->show();
    m_tcProgressLabel->setText(QStringLiteral("0%"));
    m_tcProgressLabel->show();
    // Matches the "0%" just written, so reports that still round down to 0 do not rewrite the
    // label.
    m_tcLastPercent = 0;
    m_tcLastBytes = 0;
    // Zero means that no speed sample has been taken yet; onTerracottaProgress then uses its first
    // report as the starting point.
    m_tcLastTime = 0;
    // Comes last, so if the download ends inside the call, the clean-up in onTerracottaDownloaded
    // is not undone by the preparations above.
    Terracotta::instance().downloadBinary();
}

void LanPage::onTerracottaProgress(qlonglong got, qlonglong total)
{
    // Without a known total there is no share to work out, and a total of zero would be a division
    // by zero. Such reports leave bar and label as they are.
    if (total <= 0)
        return;
    m_tcBar->show();
    m_tcProgressLabel->show();
    // Multiplied before dividing, in 64 bits, or the whole-number division would give 0 until the
    // end. With 1500000 of 8000000 bytes the label says 18 and the bar goes to 187.
    const int percent = int(got * 100 / total);
    m_tcBar->setTarget(int(qMin<qlonglong>(got * 1000 / total, 1000)));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A first report has nothing to be compared with. It becomes the base of the measurement, and
    // a speed follows once kSpeedSampleMs has passed.
    if (m_tcLastTime == 0) {
        m_tcLastBytes = got;
        m_tcLastTime = now;
    } else if (now - m_tcLastTime >= kSpeedSampleMs) {
        // Bytes since the last sample, times 1000, over the milliseconds between: 600000 bytes in
        // 500 ms are 1200000 a second. It is the speed of the latest stretch and not the average
        // of the whole download.
        const qint64 speed = (got - m_tcLastBytes) * 1000 / (now - m_tcLastTime);
        m_tcProgressLabel->setText(QStringLiteral("%1%  ·  %2/s").arg(percent).arg(util::formatBytes(speed)));
        m_tcLastBytes = got;
        m_tcLastTime = now;
        m_tcLastPercent = percent;
        // Leaves here so that the plain percentage below does not overwrite the speed just
        // written.
        return;
    }
    if (percent != m_tcLastPercent) {
        m_tcProgressLabel->setText(QStringLiteral("%1%").arg(percent));
        m_tcLastPercent = percent;
    }
}

void LanPage::onTerracottaDownloaded(bool ok, const QString& message)
{
    // Set here directly for the end of the download, for success and failure alike, and by the
    // tool's ability to download, so a build that cannot fetch does not get its button back.
    m_tcDownloadButton->setEnabled(Terracotta::instance().canDownload());
    m_tcDownloadButton->setText(QStringLiteral("下载陶瓦"));
    m_tcBar->hide();
    m_tcProgressLabel->hide();
    m_tcLastBytes = 0;
    m_tcLastTime = 0;
    // No real percentage is -1, so with this value the next whole percent reported counts as new
    // and is written.
    m_tcLastPercent = -1;
    appendTcLog(message);
    updateTerracottaPanel();
    // After the redraw, which would put the hint's resting text back.
    if (ok) {
        showToast(window(), message, ToastSuccess, kToastMs);
    } else {
        m_tcJoinHint->setText(message);
        showToast(window(), message, ToastError, kToastMs);
    }
}

void LanPage::terracottaHost()
{
    Terracotta& tool = Terracotta::instance();
    // The button's state dates from the last redraw and the tool may have stopped since, so the
    // port is checked again before a request is sent to it.
    if (tool.controlPort() <= 0) {
        appendTcLog(QStringLiteral("请先启动陶瓦"));
        return;
    }
    QString name = m_tcNameEdit->text().trimmed();
    if (name.isEmpty())
        name = RiviviziConfig::instance().playerName;
    tool.hostRoom(name);
}

// Takes the code in whatever form it was pasted, brings it down to its sixteen characters, checks
// that number and builds the one spelling that is sent to the tool. Both the button and the Return
// key end here.
void LanPage::terracottaJoin()
{
    Terracotta& tool = Terracotta::instance();
    if (tool.controlPort() <= 0) {
        appendTcLog(QStringLiteral("请先启动陶瓦"));
        return;
    }
    QString code;
    // Spaces, dashes and the slash are dropped and lower case is raised, so a code copied with odd
    // spacing or typed without dashes still works.
    for (const QChar c : m_tcJoinCodeEdit->text().trimmed().toUpper()) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            code.append(c);
    }
    // "U/ABCD-1234-EFGH-5678" has become seventeen characters by now, the first of them the
    // prefix. The length is tested along with the letter because a code typed without its prefix
    // may itself begin with U; it has sixteen and must stay whole.
    if (code.size() == 17 && code.startsWith(QLatin1Char('U')))
        code.remove(0, 1);
    if (code.size() != 16) {
        m_tcJoinHint->setText(QStringLiteral("房间码格式形如 U/ABCD-1234-EFGH-5678，请检查后重试"));
        lanui::tintLabel(m_tcJoinHint, QStringLiteral("#C9736B"));
        return;
    }
    // The slices are safe because the length is exactly sixteen here. The result has the prefix
    // and the dashes in place, however the user wrote them.
    const QString room = QStringLiteral("U/%1-%2-%3-%4").arg(code.mid(0, 4), code.mid(4, 4), code.mid(8, 4), code.mid(12, 4));
    // Hint and colour are set before the request, so that an answer or a redraw caused by joinRoom
    // has the last word. The colour also takes back the red of an earlier refusal.
    m_tcJoinHint->setText(QStringLiteral("正在加入房间…"));
    lanui::tintLabel(m_tcJoinHint, QStringLiteral("#8A8A8A"));
    // A guest goes by the configured player name; the name field in the create card is read for
    // hosting alone.
    tool.joinRoom(room, RiviviziConfig::instance().playerName);
}

// Asks the tool to reset its state without calling stop, so leaving a room is kept apart from
// quitting the tool. The redraw comes after the reset, since it reads the tool's last state.
void LanPage::terracottaLeave()
{
    Terracotta::instance().resetState();
    appendTcLog(QStringLiteral("已离开房间"));
    updateTerracottaPanel();
}
