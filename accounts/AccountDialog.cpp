/*
 * Lets the player edit a working copy of the accounts and writes it to the configuration in one
 * step. The constructor copies the configured accounts, builds the widgets, then fills the list
 * and the editor from the copy. The selected index ties the two sides together: typed text lives
 * only in the fields until it is committed, so a handler that needs it commits before it changes
 * the selection or reloads the editor. The list rows are thrown away and rebuilt after changes
 * instead of being updated. Confirming checks the offline UUIDs, saves, and restores the
 * configuration's old values if saving fails.
 */
#include "accounts/AccountDialog.h"
#include "foundation/SafeRead.h"

#include "accounts/DialogParts.h"
#include "accounts/MsLoginDialog.h"
#include "foundation/SafePath.h"
#include "foundation/SafeWrite.h"
#include "foundation/Util.h"
#include "ui/SteveAvatar.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

constexpr qint64 kMaxSkinFileBytes = 16LL * 1024 * 1024;   // far above any skin picture

// One entry of the account list.
class AccountRow : public QWidget {
public:
    explicit AccountRow(QWidget* parent)
        : QWidget(parent)
    {
    }
    ~AccountRow() override = default;

    // Set by rebuildList with the row's index baked in; an empty function makes the row inert.
    std::function<void()> onClick;
    // Assigned once before the first paint. A change of selection builds new rows, so no repaint
    // is requested for it, unlike hovered.
    bool selected = false;
    bool hovered = false;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Any button selects the row.
        if (onClick)
            onClick();
        // The callback may have rebuilt the list and called deleteLater on this very row. Deletion
        // waits for the event loop, so the object still exists here; a direct delete in
        // rebuildList would break this call.
        QWidget::mousePressEvent(event);
    }
    void enterEvent(QEvent* event) override
    {
        hovered = true;
        update();
        QWidget::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        hovered = false;
        update();
        QWidget::leaveEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The light fills on a dark card would leave the light texts of the
        // dark theme unreadable, so the dark theme has its own.
        const QColor fill = selected  ? themePick("#22324A", "#E3ECFD")
                            : hovered ? themePick("#222B38", "#EAF0FB")
                                      : themeColor(ThemeRole::CardBackground);
        // Selection wins over hover, so the selected row keeps its fill while the pointer is on
        // it.
        p.setBrush(fill);
        p.setPen(QPen(selected ? accentRef() : themeColor(ThemeRole::Border), 1.0));
        // The half-pixel inset centres the 1 px pen on whole pixels and keeps it inside the
        // widget: a row 232 wide gets an outline from 0.5 to 231.5.
        p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 10, 10);
        // Both corner points of this QRect are inclusive, so x runs from 0 to 2 and the accent bar
        // is 3 px wide; in a 56 px row y runs from 0 to 55.
        if (selected)
            p.fillRect(QRect(QPoint(0, 0), QPoint(2, height() - 1)), accentRef());
    }
};

// Doubles as a marker: showHint compares its colour argument with this value to pick the
// dark-theme handling of the text.
const QString kRed = QStringLiteral("#C96A62");
const QString kGrey = QStringLiteral("#7E7E7E");

QColor mutedColour()
{
    return themeColor(ThemeRole::TextMuted);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    return dialogparts::label(text, 11, 63, QColor(themedTextColor(QStringLiteral("#9A9A9A"))), parent);
}

TesselButton* button(const QString& text, int kind, QWidget* parent)
{
    return new TesselButton(text, kind, parent);
}

// Accepts 32 hex digits with each of the four dashes optional, so both the 36-character and the
// 32-character form pass. Empty passes too, because an offline account may leave the UUID to be
// derived from its name.
bool uuidFormOk(const QString& uuid)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9a-fA-F]{8}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{12}$"));
    return uuid.isEmpty() || form.match(uuid).hasMatch();
}

// One opener for the whole process, created empty on first use. Being local to the function, it
// exists whenever another static initialiser or start-up code first reaches for it.
AccountDialog::SkinLibraryOpener& skinLibraryOpener()
{
    static AccountDialog::SkinLibraryOpener opener;
    return opener;
}

// Overwrites identity and tokens but leaves the skin alone. relogin therefore keeps the skin by
// itself, while addMicrosoftAccount, which starts from a blank Account, has to carry it over.
void takeProfile(Account& a, const ms::Profile& p)
{
    a.name = p.name;
    a.uuid = p.id;
    a.offline = false;
    a.accessToken = p.accessToken;
    a.refreshToken = p.refreshToken;
    a.xuid = p.xuid;
    a.expiresAt = p.expiresAt;
}

} // namespace

AccountDialog::AccountDialog(QWidget* parent)
    : TesselDialog(parent)
{
    setModal(true);
    baseW = 640;
    baseH = 500;
    setMinimumSize(baseW + 2 * shadowMargin, baseH + 2 * shadowMargin);
    resize(baseW + 2 * shadowMargin, baseH + 2 * shadowMargin);
    RiviviziConfig& config = RiviviziConfig::instance();
    // Must run before the copy is taken, so that the list and the index read below already include
    // what it sets up.
    config.ensureAccount();
    m_accounts = config.accounts.toVector();
    m_selectedIndex = config.currentAccountIndex;
    // The widgets have to exist before the next two calls, which write into them without null
    // checks.
    buildUi();
    rebuildList();
    loadEditor();
}

AccountDialog::~AccountDialog() = default;

bool AccountDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The label already has its new geometry when the resize event is delivered, so the name can
    // be fitted to the new width at once. The event is not consumed.
    if (watched == m_skinLabel && event->type() == QEvent::Resize)
        elideSkinName();
    return QDialog::eventFilter(watched, event);
}

// Creates the widgets without any account data; loadEditor and rebuildList fill them. The signals
// are connected at the end, when every widget they use exists.
void AccountDialog::buildUi()
{
    using dialogparts::label;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    TesselButton* close = nullptr;
    QWidget* head = dialogparts::header(QStringLiteral("账户"), QStringLiteral("离线自己起名字，正版跟着微软账号走"),
                                        cornerRadius, this, &close);
    head->installEventFilter(this);
    root->addWidget(head);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* body = new QWidget(this);
    auto* bodyRow = new QHBoxLayout(body);
    // A little room above the footer, so the lowest buttons do not touch its border.
    bodyRow->setContentsMargins(18, 14, 18, 12);
    bodyRow->setSpacing(16);

    auto* left = new QWidget(body);
    left->setFixedWidth(232);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(8);
    auto* scroll = new QScrollArea(left);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listWidget = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_listWidget);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(6);
    // Stays the last item of the layout and pushes the rows to the top; rebuildList inserts in
    // front of it.
    m_listLayout->addStretch();
    scroll->setWidget(m_listWidget);
    leftColumn->addWidget(scroll, 1);
    auto* addMs = button(QStringLiteral("添加微软账号"), TesselButton::Primary, left);
    addMs->setFixedHeight(34);
    leftColumn->addWidget(addMs);
    auto* addOffline = button(QStringLiteral("新建离线账户"), TesselButton::Secondary, left);
    addOffline->setFixedHeight(34);
    leftColumn->addWidget(addOffline);
    bodyRow->addWidget(left);

    auto* right = new QWidget(body);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4); // the editor's rows fill the card's height
    m_avatar = new SteveAvatar(88, right);
    m_avatar->setFixedSize(88, 88);
    column->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_kindLabel = label(QString(), 10, 50, dimTextColor(), right);
    m_kindLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(m_kindLabel);
    column->addWidget(caption(QStringLiteral("玩家名"), right));
    m_nameEdit = new QLineEdit(right);
    m_nameEdit->setFixedHeight(34);
    // The application sheet's taller fields would not fit the card.
    m_nameEdit->setStyleSheet(QStringLiteral("min-height:24px;"));
    m_nameEdit->setPlaceholderText(QStringLiteral("游戏内显示的名字"));
    m_nameEdit->setMaxLength(16);
    column->addWidget(m_nameEdit);
    column->addWidget(caption(QStringLiteral("UUID"), right));
    auto* uuidRow = new QHBoxLayout;
    uuidRow->setSpacing(8);
    m_uuidEdit = new QLineEdit(right);
    m_uuidEdit->setFixedHeight(34);
    m_uuidEdit->setStyleSheet(QStringLiteral("min-height:24px;"));
    m_uuidEdit->setPlaceholderText(QStringLiteral("留空则按玩家名生成"));
    uuidRow->addWidget(m_uuidEdit, 1);
    m_genUuidButton = button(QStringLiteral("按名字生成"), TesselButton::Secondary, right);
    m_genUuidButton->setFixedHeight(34);
    m_genUuidButton->setFixedWidth(96);
    uuidRow->addWidget(m_genUuidButton);
    column->addLayout(uuidRow);
    m_hintLabel = label(QString(), 10, 50, QColor(themedTextColor(kGrey)), right);
    m_hintLabel->setObjectName(QStringLiteral("accountHint"));
    column->addWidget(m_hintLabel);
    // The skin's file name stands beside its caption, where it has the
    // column's width: beside the three buttons it had 80 px and skin names
    // ("skin_1227_215930.png") were cut. A name longer still is elided in
    // the middle, whole in the tool tip.
    auto* skinCaptionRow = new QHBoxLayout;
    skinCaptionRow->setSpacing(10);
    skinCaptionRow->addWidget(caption(QStringLiteral("皮肤"), right));
    m_skinLabel = label(QStringLiteral("默认皮肤"), 12, 50, textLevelColor(), right);
    m_skinLabel->setObjectName(QStringLiteral("accountSkinName"));
    // With the Ignored policy the text's own width has no say in the layout. Otherwise a long file
    // name would widen the column, and each elision would change the size hint that the elision
    // depends on.
    m_skinLabel->setSizePolicy(QSizePolicy::Ignored, m_skinLabel->sizePolicy().verticalPolicy());
    m_skinLabel->installEventFilter(this);
    // Gives elideSkinName a full name to work from if a resize arrives before an account is
    // loaded.
    m_skinName = m_skinLabel->text();
    skinCaptionRow->addWidget(m_skinLabel, 1);
    column->addLayout(skinCaptionRow);
    auto* skinRow = new QHBoxLayout;
    skinRow->setSpacing(8);
    auto* choose = button(QStringLiteral("选择图片"), TesselButton::Secondary, right);
    choose->setFixedSize(88, 32);
    skinRow->addWidget(choose);
    auto* library = button(QStringLiteral("皮肤库"), TesselButton::Secondary, right);
    library->setFixedSize(76, 32);
    // Tested once, while the dialog is built: an opener registered later does not enable the
    // button of a dialog that already exists.
    if (!skinLibraryOpener()) {
        library->setEnabled(false);
        library->setToolTip(QStringLiteral("皮肤库尚未提供"));
    }
    skinRow->addWidget(library);
    auto* restore = button(QStringLiteral("恢复默认"), TesselButton::Ghost, right);
    restore->setFixedSize(88, 32);
    skinRow->addWidget(restore);
    skinRow->addStretch(1);
    column->addLayout(skinRow);
    column->addStretch();
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_reloginButton = button(QStringLiteral("重新登录"), TesselButton::Secondary, right);
    m_reloginButton->setFixedSize(96, 32);
    m_reloginButton->hide();
    actions->addWidget(m_reloginButton);
    actions->addStretch();
    auto* remove = button(QStringLiteral("删除此账户"), TesselButton::Danger, right);
    remove->setFixedSize(104, 32);
    actions->addWidget(remove);
    column->addLayout(actions);
    bodyRow->addWidget(right, 1);
    root->addWidget(body, 1);

    QWidget* footer = dialogparts::footer(64, cornerRadius, this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(18, 0, 18, 0);
    footerRow->addStretch();
    auto* cancel = button(QStringLiteral("取消"), TesselButton::Secondary, footer);
    cancel->setFixedSize(88, 36);
    footerRow->addWidget(cancel);
    auto* use = button(QStringLiteral("使用此账户"), TesselButton::Primary, footer);
    use->setFixedSize(120, 36);
    footerRow->addWidget(use);
    root->addWidget(footer);

    connect(addMs, &QPushButton::clicked, this, &AccountDialog::addMicrosoftAccount);
    connect(addOffline, &QPushButton::clicked, this, &AccountDialog::addOfflineAccount);
    connect(m_genUuidButton, &QPushButton::clicked, this, &AccountDialog::generateUuid);
    // While the UUID field is empty the hint shows the UUID the name being
    // typed will get, not the one of the name stored before.
    connect(m_nameEdit, &QLineEdit::textEdited, this, &AccountDialog::refreshUuidHint);
    // textEdited fires for typing but not for setText. loadEditor can thus fill the fields without
    // setting off these slots, and generateUuid can show a hint of its own.
    connect(m_nameEdit, &QLineEdit::textEdited, this, &AccountDialog::showTypedNameInList);
    connect(m_uuidEdit, &QLineEdit::textEdited, this, &AccountDialog::refreshUuidHint);
    connect(choose, &QPushButton::clicked, this, &AccountDialog::chooseSkinImage);
    connect(restore, &QPushButton::clicked, this, &AccountDialog::restoreDefaultSkin);
    connect(library, &QPushButton::clicked, this, &AccountDialog::openSkinLibrary);
    connect(m_reloginButton, &QPushButton::clicked, this, &AccountDialog::relogin);
    connect(remove, &QPushButton::clicked, this, &AccountDialog::deleteAccount);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(use, &QPushButton::clicked, this, &AccountDialog::useThisAccount);
}

// Replaces every row with a fresh one made from m_accounts. It has to follow each insertion or
// removal, because the rows carry fixed indexes.
void AccountDialog::rebuildList()
{
    for (QWidget* row : qAsConst(m_rows)) {
        m_listLayout->removeWidget(row);
        // Hidden at once because the deletion is deferred; until then the old row would remain
        // visible over or under its replacement. Deferring matters as this may run inside that
        // row's own mouse handler.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    // The "in use" text follows the configuration, not the selection, so clicking another row
    // moves the highlight but leaves this mark where it is.
    const int current = RiviviziConfig::instance().currentAccountIndex;
    for (int i = 0; i < m_accounts.size(); ++i) {
        const Account& a = m_accounts.at(i);
        auto* row = new AccountRow(m_listWidget);
        row->setObjectName(QStringLiteral("accountRow"));
        row->selected = i == m_selectedIndex;
        row->setProperty("selected", row->selected);
        row->setFixedHeight(56);
        row->setCursor(Qt::PointingHandCursor);
        row->setAttribute(Qt::WA_Hover);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 8, 10, 8);
        layout->setSpacing(10);
        auto* head = new SteveAvatar(32, row);
        head->setSkin(a.skin);
        // Clicks on the head select the row too.
        head->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(head);
        auto* text = new QVBoxLayout;
        text->setSpacing(1);
        QLabel* name = dialogparts::label(a.name, 13, 63, textLevelColor(), row);
        // showTypedNameInList finds the label by this object name; the two strings must stay
        // equal.
        name->setObjectName(QStringLiteral("accountRowName"));
        text->addWidget(name);
        const QString kind = a.offline ? QStringLiteral("离线账户") : QStringLiteral("微软正版");
        const bool inUse = i == current;
        QLabel* kindLine = dialogparts::label(inUse ? QStringLiteral("%1 · 当前使用").arg(kind) : kind, 10, 50,
                                              mutedColour(), row);
        if (inUse)
            dialogparts::setColour(kindLine, accentRef(), true);
        text->addWidget(kindLine);
        layout->addLayout(text, 1);
        // The index is captured by value and stays right only until the vector changes length,
        // which is why adding and deleting both end in rebuildList.
        row->onClick = [this, i] { selectAccount(i); };
        // The old rows are gone from the layout, so account i lands at position i: with three
        // accounts the rows take 0 to 2 and the stretch moves to 3.
        m_listLayout->insertWidget(i, row);
        m_rows.append(row);
    }
}

// Overwrites the fields with the stored values of the selected account. Uncommitted typing is lost
// here, so callers that want to keep it run commitEditor first.
void AccountDialog::loadEditor()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_accounts.size())
        return;
    const Account& a = m_accounts.at(m_selectedIndex);
    const bool off = a.offline;
    m_nameEdit->setText(a.name);
    m_nameEdit->setCursorPosition(a.name.size());
    m_uuidEdit->setText(a.uuid);
    // Setting the text leaves the cursor at the end; moving it to 0 shows the start of a UUID too
    // long for the field.
    m_uuidEdit->setCursorPosition(0);
    m_avatar->setSkin(a.skin);
    showSkinName(a.skin);
    // Microsoft accounts take name and UUID from the signed-in profile, so the fields are locked;
    // commitEditor skips such accounts as well.
    m_nameEdit->setReadOnly(!off);
    m_uuidEdit->setReadOnly(!off);
    m_genUuidButton->setEnabled(off);
    m_reloginButton->setVisible(!off);
    m_kindLabel->setText(off ? QStringLiteral("离线账户 · 名字和 UUID 都能自己改")
                             : QStringLiteral("微软正版 · 名字和 UUID 跟账号同步"));
    dialogparts::setColour(m_kindLabel, QColor(themedTextColor(off ? kGrey : QStringLiteral("#4C9A24"))), !off);
    if (!off)
        showHint(QStringLiteral("正版 UUID 由微软档案同步，改不了"), kGrey);
    else
        refreshUuidHint();
}

// Only previews the UUID; the field itself stays empty and so does the stored value. With
// "Player1" stored, typing "Alex" previews the UUID for "Alex", and clearing the name goes back to
// the one for "Player1".
void AccountDialog::refreshUuidHint()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_accounts.size() || !m_accounts.at(m_selectedIndex).offline)
        return;
    // The name an empty field keeps is the stored one, as the editor saves it.
    const QString typed = m_nameEdit->text().trimmed();
    const QString name = typed.isEmpty() ? m_accounts.at(m_selectedIndex).name : typed;
    if (m_uuidEdit->text().trimmed().isEmpty())
        showHint(QStringLiteral("自动生成：%1").arg(util::offlineUuid(name)), kGrey);
    else
        showHint(QStringLiteral("使用自定义 UUID"), kGrey);
}

// Changes just the label in the existing row on each keystroke. m_accounts is untouched until
// commitEditor, so a rebuildList without a commit would bring back the old name.
void AccountDialog::showTypedNameInList()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_accounts.size() || m_selectedIndex >= m_rows.size()
        || !m_accounts.at(m_selectedIndex).offline)
        return;
    // The row shows the name the editor would keep: an empty field keeps
    // the stored one.
    const QString typed = m_nameEdit->text().trimmed();
    if (auto* name = m_rows.at(m_selectedIndex)->findChild<QLabel*>(QStringLiteral("accountRowName")))
        name->setText(typed.isEmpty() ? m_accounts.at(m_selectedIndex).name : typed);
}

// The only route by which typed text reaches m_accounts. It writes to whichever account
// m_selectedIndex names, so it must run before that index changes. The UUID is stored unchecked;
// useThisAccount tests its form.
void AccountDialog::commitEditor()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_accounts.size())
        return;
    Account& a = m_accounts[m_selectedIndex];
    if (!a.offline)
        return;
    const QString name = m_nameEdit->text().trimmed();
    // A blank name is dropped and the stored one kept, whereas a blank UUID below is stored, since
    // empty has a meaning there.
    if (!name.isEmpty())
        a.name = name;
    a.uuid = m_uuidEdit->text().trimmed();
}

// The order matters: with the index changed first, the text typed for the old account would be
// written into the new one. Choosing the row already selected does nothing and leaves the typing
// in place.
void AccountDialog::selectAccount(int index)
{
    if (index == m_selectedIndex)
        return;
    commitEditor();
    m_selectedIndex = index;
    loadEditor();
    rebuildList();
}

void AccountDialog::showHint(const QString& text, const QString& colour)
{
    m_hintLabel->setText(text);
    dialogparts::setColour(m_hintLabel, QColor(themedTextColor(colour)), colour == kRed);
}

void AccountDialog::generateUuid()
{
    QString name = m_nameEdit->text().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Steve");
    // From here on the field holds a fixed UUID. Later edits of the name no longer alter it, in
    // contrast to an empty field, whose preview follows the name.
    m_uuidEdit->setText(util::offlineUuid(name));
    showHint(QStringLiteral("已按当前名字生成"), kGrey);
}

void AccountDialog::addOfflineAccount()
{
    // Beyond keeping the edit, this lets a name typed a moment ago count as taken in the search
    // below.
    commitEditor();
    QString name;
    // Takes the lowest free number, ignoring case and including Microsoft accounts: with "player1"
    // and "Player3" present the result is "Player2". It ends because the list is finite.
    for (int n = 1;; ++n) {
        name = QStringLiteral("%1%2").arg(QStringLiteral("Player")).arg(n);
        const bool taken = std::any_of(m_accounts.cbegin(), m_accounts.cend(), [&name](const Account& a) {
            return a.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!taken)
            break;
    }
    Account a;
    a.name = name;
    a.offline = true;
    // The UUID is left empty, so the editor opens with the preview derived from the new name.
    m_accounts.append(a);
    m_selectedIndex = m_accounts.size() - 1;
    loadEditor();
    rebuildList();
    // Focus plus a full selection means the first key typed replaces the suggested name.
    m_nameEdit->setFocus(Qt::OtherFocusReason);
    m_nameEdit->selectAll();
}

// Expects the child to be a window, since move is given screen coordinates. With this dialog at x
// 100 and 700 wide, a child 400 wide goes to 100 + 150 = 250. Call it once the child has its size.
void AccountDialog::placeOnThis(QWidget* child) const
{
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    child->move(origin.x() + (width() - child->width()) / 2, origin.y() + (height() - child->height()) / 2);
}

void AccountDialog::addMicrosoftAccount()
{
    commitEditor();
    MsLoginDialog login(this, QString());
    placeOnThis(&login);
    if (login.exec() != QDialog::Accepted || !login.succeeded())
        return;
    // The login object lives until the function returns, so this reference is still valid for the
    // hint at the end.
    const ms::Profile& p = login.profile();
    Account fresh;
    takeProfile(fresh, p);
    int found = -1;
    for (int i = 0; i < m_accounts.size(); ++i) {
        // Signing in again with a known account updates its entry instead of adding a duplicate.
        // Offline entries are passed over, even one that carries the same UUID.
        if (!m_accounts.at(i).offline && m_accounts.at(i).uuid.compare(p.id, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        // A fresh profile brings no skin, so the old choice is copied before the entry is
        // replaced.
        fresh.skin = m_accounts.at(found).skin;
        m_accounts[found] = fresh;
        m_selectedIndex = found;
    } else {
        m_accounts.append(fresh);
        m_selectedIndex = m_accounts.size() - 1;
    }
    loadEditor();
    rebuildList();
    // Comes after loadEditor, which writes its own hint and would overwrite this one. showHint is
    // bypassed because the accent colour is passed as a QColor and must be kept as it is in the
    // dark theme.
    m_hintLabel->setText(QStringLiteral("%1 已加进来了，点「使用此账户」切过去。").arg(p.name));
    dialogparts::setColour(m_hintLabel, accentRef(), true);
}

void AccountDialog::relogin()
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_accounts.size())
        return;
    commitEditor();
    MsLoginDialog login(this, m_accounts.at(m_selectedIndex).refreshToken);
    placeOnThis(&login);
    if (login.exec() != QDialog::Accepted || !login.succeeded())
        return;
    // Updates the entry in place, so its position and skin survive. Cancelling or failing returns
    // earlier and leaves the old tokens as they were.
    takeProfile(m_accounts[m_selectedIndex], login.profile());
    loadEditor();
    rebuildList();
}

// Checks the picture, copies the file into the launcher's skin folder and points the account at
// that copy, so moving the original later does no harm. The account is not touched until the copy
// has succeeded.
void AccountDialog::chooseSkinImage()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择皮肤图片"), QDir::homePath(),
                                                      QStringLiteral("皮肤图片 (*.png)"));
    if (path.isEmpty())
        return;
    const QString invalid = QStringLiteral("这张图不是有效的皮肤（需要 64×64 或 64×32）");
    // The header's size first, so that a huge picture is never decoded.
    QImageReader reader(path);
    // A reader that cannot tell the size returns -1 by -1, which passes this test; the decoded
    // image is therefore measured again below.
    const QSize declared = reader.size();
    if (declared.width() > 4096 || declared.height() > 4096) {
        showHint(invalid, kRed);
        return;
    }
    const QImage image = reader.read();
    // Passes widths from 64 to 4096 and heights from 32 to 4096: 64×32 and 128×128 are accepted,
    // 32×32 is not.
    if (image.isNull() || image.width() < 64 || image.height() < 32 || image.width() > 4096 || image.height() > 4096) {
        showHint(invalid, kRed);
        return;
    }
    const QString skins = QFileInfo(RiviviziConfig::configPath()).absolutePath() + QStringLiteral("/skins");
    QDir().mkpath(skins);
    // The file name is kept, so a different picture with the same name replaces the earlier copy.
    // An empty result counts as failure below.
    const QString target = safepath::join(skins, QFileInfo(path).fileName());
    // Canonical paths resolve links, so the same file is recognised by whatever route it was
    // picked. They are empty for a missing file, hence the extra test that keeps two empty paths
    // from matching.
    const QString chosenCanonical = QFileInfo(path).canonicalFilePath();
    const bool alreadyThere = !chosenCanonical.isEmpty() && chosenCanonical == QFileInfo(target).canonicalFilePath();
    if (!alreadyThere) {
        // Written beside the target and moved over it, so a failed copy
        // leaves the old skin as it was.
        QByteArray bytes;
        // The original bytes are copied, not the decoded image. The target is tested first, so
        // nothing is read when there is nowhere to write.
        const bool read = !target.isEmpty() && util::readRegularFile(path, kMaxSkinFileBytes, &bytes);
        if (!read || bytes.isEmpty() ||
            !util::writeFileAtomically(target, bytes,
                                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ReadOther)
                 .ok) {
            showHint(QStringLiteral("皮肤保存失败，请检查目标目录权限"), kRed);
            return;
        }
    }
    // setSkin rebuilds the list from the stored names; without this commit the row would fall back
    // from the typed name to the old one.
    commitEditor();
    setSkin(target);
    showHint(alreadyThere ? QStringLiteral("皮肤已在启动器目录") : QStringLiteral("皮肤已保存到启动器目录"), kGrey);
}

// An empty path stands for the default skin. The name and UUID fields are not reloaded, so their
// text stays as it is.
void AccountDialog::setSkin(const QString& path)
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_accounts.size())
        return;
    m_accounts[m_selectedIndex].skin = path;
    if (path.isEmpty())
        m_avatar->clearSkin();
    else
        m_avatar->setSkin(path);
    showSkinName(path);
    rebuildList();
}

void AccountDialog::showSkinName(const QString& path)
{
    m_skinName = path.isEmpty() ? QStringLiteral("默认皮肤") : QFileInfo(path).fileName();
    elideSkinName();
}

// Skin names from the library are long ("skin_1227_215930.png"); the middle
// goes, so the start and the extension stay readable.
void AccountDialog::elideSkinName()
{
    // The width can still be zero before the first layout; the minimum of 1 keeps the request
    // positive, and the later resize event fits the name again.
    const int room = m_skinLabel->contentsRect().width();
    // Starts from the full m_skinName, not from the label's text, so widening the label brings
    // back letters cut earlier.
    const QString shown = m_skinLabel->fontMetrics().elidedText(m_skinName, Qt::ElideMiddle, std::max(room, 1));
    m_skinLabel->setText(shown);
    m_skinLabel->setToolTip(shown == m_skinName ? QString() : m_skinName);
}

void AccountDialog::setSkinLibraryOpener(SkinLibraryOpener opener)
{
    skinLibraryOpener() = std::move(opener);
}

void AccountDialog::openSkinLibrary()
{
    // The callback may run more than once, each time setting the skin of the account selected at
    // that moment. It holds a bare pointer to this dialog, so it must not be called after the
    // dialog is gone.
    if (skinLibraryOpener())
        skinLibraryOpener()(this, [this](const QString& path) { onSkinApplied(path); });
}

// The library has already written the path into the configuration's
// current account; the working copy follows with the selected one.
void AccountDialog::onSkinApplied(const QString& path)
{
    setSkin(path);
}

void AccountDialog::restoreDefaultSkin()
{
    commitEditor();
    setSkin(QString());
}

void AccountDialog::deleteAccount()
{
    if (m_accounts.size() < 2) {
        showHint(QStringLiteral("至少要保留一个账户"), kRed);
        return;
    }
    // No commit beforehand: the text in the fields belongs to the account being removed.
    m_accounts.removeAt(m_selectedIndex);
    // Moves to the entry before the removed one: deleting index 2 of three selects 1. Deleting
    // index 0 keeps 0, which is now the former second account.
    m_selectedIndex = std::max(0, m_selectedIndex - 1);
    loadEditor();
    rebuildList();
}

// Commits, validates, writes to the configuration and saves, in that order. Each failure returns
// with the dialog open and the working copy intact.
void AccountDialog::useThisAccount()
{
    commitEditor();
    // Every offline account of the copy, not only the one shown.
    for (int i = 0; i < m_accounts.size(); ++i) {
        const Account& a = m_accounts.at(i);
        if (!a.offline || uuidFormOk(a.uuid.trimmed()))
            continue;
        // Copied out because selectAccount can write to m_accounts, after which the reference
        // should not be relied on.
        const QString name = a.name;
        // Brings the faulty entry into the editor. The hint must follow, as loading the editor
        // sets a hint too; if the entry is already selected, this call does nothing and only the
        // hint appears.
        selectAccount(i);
        showHint(QStringLiteral("%1 的 UUID 格式不对，应为 8-4-4-4-12 的十六进制").arg(name), kRed);
        return;
    }
    RiviviziConfig& config = RiviviziConfig::instance();
    // Snapshots of the three values changed below, which belong together: the index is meaningful
    // only for its own list, and the player name repeats the chosen account's name.
    const QList<Account> oldAccounts = config.accounts;
    const int oldIndex = config.currentAccountIndex;
    const QString oldName = config.playerName;
    config.accounts = m_accounts.toList();
    config.currentAccountIndex = m_selectedIndex;
    config.playerName = m_accounts.at(m_selectedIndex).name;
    if (!config.save()) {
        // Put the record back, so that a later save elsewhere does not write
        // the change after all.
        config.accounts = oldAccounts;
        config.currentAccountIndex = oldIndex;
        config.playerName = oldName;
        showHint(QStringLiteral("账户没能保存，请检查配置目录权限"), kRed);
        return;
    }
    // Set before the signal, so a slot that looks at the dialog already sees the final state.
    saved = true;
    emit accountsChanged();
    accept();
}
