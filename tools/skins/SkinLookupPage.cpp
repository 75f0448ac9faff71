/*
 * Runs lookups from the page's input and shows the player found. lookup() starts the blocking
 * fetch on a pool thread, and its result returns through the event loop to onLookupFinished, which
 * leads to showError or applyResult. applyResult stores the skin, name, UUID and model that the
 * save, apply and copy buttons work from, then starts a separate cape download that ends in
 * showCape. Widgets are touched on the GUI thread only; late results are recognised by a serial
 * number for lookups and by the UUID for capes.
 */
#include "tools/skins/SkinLookupPage.h"

#include "foundation/EnvSwitches.h"
#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "net/Http.h"
#include "tools/skins/SkinFigure.h"
#include "tools/skins/SkinFiles.h"
#include "tools/skins/SkinLookup.h"
#include "ui/Card.h"
#include "ui/FlowRow.h"
#include "ui/LabelMaker.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Toast.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace {

constexpr int kToastMs = 2800;
constexpr int kRecentMax = 8;
constexpr int kCapeTimeoutMs = 12000;
// Capes are a few kilobytes; nothing larger is kept.
constexpr qint64 kMaxCapeBytes = 1024 * 1024;

QColor mutedColour() { return themeColor(ThemeRole::TextMuted); }
QColor stageColour() { return themeColor(ThemeRole::HoverFill); }

// The application sheet gives every widget its font size, so a label's own
// sheet carries its font.
QString labelStyle(const QColor& colour, int pointSize, int weight)
{
    return QStringLiteral("color:%1;background:transparent;").arg(colour.name()) + cssFont(pointSize, weight);
}

QLabel* addInfoRow(QVBoxLayout* card, const QString& key)
{
    // The row layout passes to the card's layout. The returned value label belongs to the card
    // too, and the page keeps the pointer to fill it in later.
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    QLabel* keyLabel = makeLabel(key, 11, 50, mutedColour().name(), LabelPlainText | LabelTransparent | LabelSheetFont);
    // One fixed key width lines the values up across all rows.
    keyLabel->setFixedWidth(72);
    keyLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(keyLabel, 0, Qt::AlignTop);
    QLabel* value = makeLabel(QStringLiteral("—"), 12, 63, textLevelColor().name(), LabelPlainText | LabelTransparent | LabelSheetFont);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    row->addWidget(value, 1);
    card->addLayout(row);
    return value;
}

QString dashedUuid(const QString& uuid)
{
    // Accepts either form: dashes are removed first, then 32 characters are cut into 8-4-4-4-12 at
    // offsets 0, 8, 12, 16 and 20. Text of another length is returned as it came.
    QString plain = uuid;
    plain.remove(QLatin1Char('-'));
    if (plain.size() != 32)
        return uuid;
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(plain.mid(0, 8), plain.mid(8, 4), plain.mid(12, 4), plain.mid(16, 4), plain.mid(20, 12));
}

// Hands a result to the GUI thread; the receiver checks whether anyone still wants it.
void postToGui(std::function<void()> call)
{
    // The application object lives on the GUI thread, so a call queued on it runs in that thread's
    // event loop. Without an application object the call is dropped.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

} // namespace

SkinLookupPage::SkinLookupPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page"));
    // Has to come first: renderPreview and the status line use labels that are created here.
    buildUi();
    renderPreview();
    m_status->setText(QStringLiteral("提示：离线账户没有官方皮肤，只能查到正版档案"));
    // A name given in the environment starts a lookup by itself, 400 ms after construction. The
    // timer is tied to the page and does not fire once the page is gone.
    const QString preset = qEnvironmentVariable(envswitch::kSkinName);
    if (!preset.isEmpty()) {
        m_input->setText(preset);
        QTimer::singleShot(400, this, &SkinLookupPage::lookup);
    }
}

void SkinLookupPage::buildUi()
{
    const QColor title = textLevelColor();
    // Below the page's full height (the smallest window) the page scrolls
    // instead of pressing its cards over each other.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The sheet follows the viewport's width, so the labels wrap and no horizontal scroll bar is
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* sheet = new QWidget(scroll);
    auto* root = new QVBoxLayout(sheet);
    root->setContentsMargins(24, 20, 24, 18);
    root->setSpacing(12);

    // The cards are created with the page as parent; the sheet's layouts move them into the sheet,
    // so they scroll with it.
    auto* search = new Card(this);
    setElevated(search, true);
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(16, 12, 16, 12);
    searchRow->setSpacing(10);
    m_input = new QLineEdit(search);
    m_input->setFixedHeight(38);
    m_input->setClearButtonEnabled(true);
    m_input->setPlaceholderText(
        QStringLiteral("玩家名，例如 Notch    或    UUID，例如 069a79f4-44e9-4726-a5be-fca90e38aaf5"));
    searchRow->addWidget(m_input, 1);
    m_queryButton = new TesselButton(QStringLiteral("查询"), TesselButton::Primary, search);
    m_queryButton->setFixedSize(96, 38);
    searchRow->addWidget(m_queryButton);
    root->addWidget(search);

    m_status = makeLabel(QString(), 11, 50, mutedColour().name(), LabelPlainText | LabelTransparent | LabelSheetFont);
    // One line of its font at least, more where a long message wraps.
    m_status->setWordWrap(true);
    m_status->setMinimumHeight(std::max(16, m_status->fontMetrics().height()));
    root->addWidget(m_status);

    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    root->addLayout(body, 1);

    auto* preview = new Card(this);
    setElevated(preview, true);
    preview->setFixedWidth(270);
    auto* previewColumn = new QVBoxLayout(preview);
    previewColumn->setContentsMargins(16, 14, 16, 14);
    previewColumn->setSpacing(8);
    previewColumn->addWidget(makeLabel(QStringLiteral("外观预览"), 12, 63, title.name(), LabelPlainText | LabelTransparent | LabelSheetFont));
    auto* stage = new QWidget(preview);
    stage->setObjectName(QStringLiteral("skinStage"));
    stage->setAttribute(Qt::WA_StyledBackground, true);
    stage->setFixedHeight(330);
    stage->setStyleSheet(QStringLiteral("background:%1;border-radius:12px;").arg(stageColour().name()));
    auto* stageColumn = new QVBoxLayout(stage);
    stageColumn->setContentsMargins(8, 8, 8, 8);
    m_figure = new QLabel(stage);
    m_figure->setTextFormat(Qt::PlainText);
    m_figure->setAlignment(Qt::AlignCenter);
    // The stage's style sheet has no selector and therefore reaches its children as well. Without
    // a sheet of its own the figure would paint the stage's rounded background again.
    m_figure->setStyleSheet(QStringLiteral("background:transparent;"));
    stageColumn->addWidget(m_figure, 1);
    previewColumn->addWidget(stage);
    auto* avatarRow = new QHBoxLayout;
    avatarRow->setSpacing(10);
    m_avatar = new QLabel(preview);
    // 72 less 6 of padding on both sides leaves 60, enough for the 56×56 avatar.
    m_avatar->setFixedSize(72, 72);
    m_avatar->setAlignment(Qt::AlignCenter);
    m_avatar->setStyleSheet(
        QStringLiteral("background:%1;border-radius:10px;padding:6px;").arg(stageColour().name()));
    avatarRow->addWidget(m_avatar);
    m_cape = new QLabel(preview);
    m_cape->setFixedSize(46, 72);
    m_cape->setAlignment(Qt::AlignCenter);
    m_cape->setStyleSheet(QStringLiteral("background:%1;border-radius:10px;").arg(stageColour().name()));
    // Stays hidden until showCape has a picture for it.
    m_cape->hide();
    avatarRow->addWidget(m_cape);
    auto* avatarText = new QVBoxLayout;
    avatarText->setSpacing(1);
    avatarText->addWidget(makeLabel(QStringLiteral("头像"), 11, 63, title.name(), LabelPlainText | LabelTransparent | LabelSheetFont));
    m_pixelSize = makeLabel(QStringLiteral("原始像素"), 10, 50, mutedColour().name(), LabelPlainText | LabelTransparent | LabelSheetFont);
    m_pixelSize->setWordWrap(true);
    avatarText->addWidget(m_pixelSize);
    avatarText->addStretch();
    avatarRow->addLayout(avatarText, 1);
    previewColumn->addLayout(avatarRow);
    previewColumn->addStretch();
    body->addWidget(preview);

    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    auto* profile = new Card(this);
    setElevated(profile, true);
    profile->setMinimumHeight(232);
    auto* profileColumn = new QVBoxLayout(profile);
    profileColumn->setContentsMargins(18, 14, 18, 14);
    profileColumn->setSpacing(10);
    profileColumn->addWidget(makeLabel(QStringLiteral("玩家资料"), 12, 63, title.name(), LabelPlainText | LabelTransparent | LabelSheetFont));
    m_nameValue = addInfoRow(profileColumn, QStringLiteral("玩家名"));
    m_uuidValue = addInfoRow(profileColumn, QStringLiteral("UUID"));
    m_modelValue = addInfoRow(profileColumn, QStringLiteral("模型"));
    m_capeValue = addInfoRow(profileColumn, QStringLiteral("披风"));
    m_sourceValue = addInfoRow(profileColumn, QStringLiteral("皮肤源"));
    // On a narrow page the buttons break onto further lines.
    auto* buttons = new FlowRow(nullptr, 8, 8);
    m_applyButton = new TesselButton(QStringLiteral("应用到当前账户"), TesselButton::Primary, profile);
    m_saveButton = new TesselButton(QStringLiteral("下载到皮肤库"), TesselButton::Secondary, profile);
    m_copyButton = new TesselButton(QStringLiteral("复制 UUID"), TesselButton::Ghost, profile);
    for (TesselButton* b : {m_applyButton, m_saveButton, m_copyButton}) {
        b->setFixedHeight(32);
        // The three actions need a result; applyResult enables them and showError disables them
        // again.
        b->setEnabled(false);
        buttons->addLeading(b);
    }
    profileColumn->addLayout(buttons);
    right->addWidget(profile);

    auto* recent = new Card(this);
    setElevated(recent, true);
    auto* recentColumn = new QVBoxLayout(recent);
    recentColumn->setContentsMargins(18, 14, 18, 14);
    recentColumn->setSpacing(8);
    recentColumn->addWidget(makeLabel(QStringLiteral("最近查询"), 12, 63, title.name(), LabelPlainText | LabelTransparent | LabelSheetFont));
    m_recent = new QListWidget(recent);
    m_recent->setFrameShape(QFrame::NoFrame);
    m_recent->setStyleSheet(QStringLiteral("QListWidget{background:transparent;border:none;outline:none;}"
                                           "QListWidget::item{padding:6px 4px;border-radius:8px;color:%1;}"
                                           "QListWidget::item:hover{background:%2;}")
                                .arg(dimTextColor().name(), themeColor(ThemeRole::RowHover).name()));
    recentColumn->addWidget(m_recent, 1);
    right->addWidget(recent, 1);
    body->addLayout(right, 1);
    // QScrollArea needs the sheet to have its layout before it is handed over, so this follows the
    // building of the content.
    scroll->setWidget(sheet);

    connect(m_input, &QLineEdit::returnPressed, this, &SkinLookupPage::lookup);
    connect(m_queryButton, &QPushButton::clicked, this, &SkinLookupPage::lookup);
    // The item's stored query goes back into the input, not its visible text, which also carries
    // the model. The click then takes the same path as typed text, with the same checks.
    connect(m_recent, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_input->setText(item->data(Qt::UserRole).toString());
        lookup();
    });
    connect(m_saveButton, &QPushButton::clicked, this, &SkinLookupPage::saveToLibrary);
    connect(m_applyButton, &QPushButton::clicked, this, &SkinLookupPage::applyToAccount);
    connect(m_copyButton, &QPushButton::clicked, this, &SkinLookupPage::copyUuid);
}

void SkinLookupPage::setStatusColour(const QColor& colour)
{
    // Background and font go along with the colour so that the label keeps the look it was created
    // with.
    Motion::tint(m_status, colour, QStringLiteral("background:transparent;") + cssFont(11, 50));
}

void SkinLookupPage::setActionsEnabled(bool on)
{
    for (TesselButton* b : {m_applyButton, m_saveButton, m_copyButton})
        b->setEnabled(on);
}

void SkinLookupPage::lookup()
{
    // The button is disabled during a lookup, but the Return key and the recent list still lead
    // here.
    if (m_busy)
        return;
    QString text = m_input->text().trimmed();
    // A pasted https link is reduced to what follows its last slash, so one ending in
    // "/profile/Steve" gives "Steve". A link that ends in a slash leaves nothing and is answered
    // like empty input.
    if (text.startsWith(QLatin1String("https://")))
        text = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    if (text.isEmpty()) {
        m_status->setText(QStringLiteral("先输入玩家名或 UUID"));
        return;
    }
    // A dashed UUID has 36 characters and fits.
    if (text.size() > 40) {
        m_status->setText(QStringLiteral("这串不像玩家名也不像 UUID"));
        return;
    }
    m_busy = true;
    m_queryButton->setEnabled(false);
    m_queryButton->setText(QStringLiteral("查询中…"));
    m_status->setText(QStringLiteral("正在向 Mojang 查询…"));
    // Removes the network detail that an earlier error may have left as tool tip.
    m_status->setToolTip(QString());
    // The number travels with the request, and onLookupFinished accepts only the latest one.
    const int serial = ++m_lookupSerial;
    // The worker only carries this pointer. It is tested on the GUI thread, where the page is also
    // destroyed, so the page cannot vanish between the test and the call.
    QPointer<SkinLookupPage> page(this);
    // mutable lets the inner lambda take the pointer by move; captures are const otherwise.
    QtConcurrent::run(QThreadPool::globalInstance(), [page, text, serial]() mutable {
        const QMap<QString, QVariant> result = skinlookup::fetchSkinProfile(text);
        postToGui([page = std::move(page), result, serial] {
            if (page)
                page->onLookupFinished(result, serial);
        });
    });
}

void SkinLookupPage::onLookupFinished(const QMap<QString, QVariant>& result, int serial)
{
    if (serial != m_lookupSerial)
        return;
    // Released before the outcome is examined, so a failed lookup can be repeated at once.
    m_busy = false;
    m_queryButton->setEnabled(true);
    m_queryButton->setText(QStringLiteral("查询"));
    if (result.contains(QStringLiteral("error")))
        showError(result.value(QStringLiteral("error")).toString(), result.value(QStringLiteral("detail")).toString());
    else
        applyResult(result);
}

void SkinLookupPage::showError(const QString& text, const QString& detail)
{
    // The preview and the fields of an earlier result stay on screen; only the buttons are
    // switched off. The detail is empty for errors found on the page itself, which clears the tool
    // tip.
    m_status->setText(text);
    m_status->setToolTip(detail);
    setStatusColour(themeColor(ThemeRole::Danger));
    setActionsEnabled(false);
}

void SkinLookupPage::applyResult(const QMap<QString, QVariant>& result)
{
    // The header's size first, so a huge picture is never decoded.
    const skinfiles::Picture picture = skinfiles::decodePng(result.value(QStringLiteral("pixels")).toByteArray());
    const QSize size = picture.declared;
    // An oversized picture has a null image too, so tooLarge is tested along with it; a 5000×5000
    // skin then reaches the message that names its size. Both checks come before any member
    // changes, so a refused skin leaves the previous result whole.
    if (!picture.tooLarge && picture.image.isNull()) {
        showError(QStringLiteral("皮肤不是有效的 PNG"));
        return;
    }
    if (picture.tooLarge || (size != QSize(64, 64) && size != QSize(64, 32))) {
        showError(QStringLiteral("皮肤尺寸异常（%1×%2），应为 64×64 或 64×32").arg(size.width()).arg(size.height()));
        return;
    }
    m_skinImage = picture.image;
    // Any model other than "slim" is shown with wide arms.
    m_isSlim = result.value(QStringLiteral("model")).toString() == QLatin1String("slim");
    m_resultName = result.value(QStringLiteral("name")).toString();
    // The dashed form is what the page shows and copies, and it is also the key a cape is matched
    // by.
    m_resultUuid = dashedUuid(result.value(QStringLiteral("uuid")).toString());

    const QString capeAddress = result.value(QStringLiteral("capeUrl")).toString();
    m_nameValue->setText(m_resultName);
    m_uuidValue->setText(m_resultUuid);
    m_modelValue->setText(m_isSlim ? QStringLiteral("Slim（Alex 细臂）") : QStringLiteral("Classic（Steve 宽臂）"));
    // Tells what the profile says, whether or not the cape picture can be fetched afterwards.
    m_capeValue->setText(capeAddress.isEmpty() ? QStringLiteral("无") : QStringLiteral("有（官方档案）"));
    m_sourceValue->setText(QStringLiteral("Mojang 官方材质服务器（%1）")
                               .arg(QUrl(services::base(services::Service::TextureHost)).host()));

    // The previous player's cape goes at once, because the new one comes later or not at all.
    m_cape->hide();
    m_cape->clear();
    // Only addresses on the texture host are fetched; any other shows no cape.
    const QUrl capeUrl = capeAddress.isEmpty() ? QUrl() : skinlookup::textureUrl(capeAddress);
    if (!capeUrl.isEmpty()) {
        QPointer<SkinLookupPage> page(this);
        // The worker takes its own copy, since m_resultUuid may belong to another player when the
        // download ends.
        const QString uuid = m_resultUuid;
        QtConcurrent::run(QThreadPool::globalInstance(), [page, capeUrl, uuid]() mutable {
            const net::Reply reply = net::get(capeUrl, kCapeTimeoutMs, 1, kMaxCapeBytes);
            // A cape that fails to download or decode is left out without a message; the skin
            // result stands on its own.
            if (!reply.ok || reply.body.isEmpty())
                return;
            // Decoding stays on the pool thread and yields a QImage. The QPixmap is made in
            // showCape, as pixmaps belong to the GUI thread.
            const QImage cape = skinfiles::decodePng(reply.body).image;
            if (cape.isNull())
                return;
            postToGui([page = std::move(page), cape, uuid] {
                if (page)
                    page->showCape(cape, uuid);
            });
        });
    }

    // Reads m_skinImage and m_isSlim, so both are set by now.
    renderPreview();
    m_status->setText(QStringLiteral("查到了 · %1").arg(m_clock().toString(QStringLiteral("hh:mm:ss"))));
    showToast(this, QStringLiteral("皮肤找到了"), ToastSuccess, 2600);
    setActionsEnabled(true);

    // The list keeps the input's text as it stands here. A pasted link is stored whole, and
    // lookup() shortens it again when the entry is clicked.
    const QString query = m_input->text().trimmed();
    // Runs from the last row up, because removing a row shifts those below it. An equal query in
    // any letter case is removed first, so a repeated lookup moves to the top instead of appearing
    // twice.
    for (int row = m_recent->count() - 1; row >= 0; --row) {
        // takeItem gives up ownership, so the item has to be deleted here.
        if (m_recent->item(row)->data(Qt::UserRole).toString().compare(query, Qt::CaseInsensitive) == 0)
            delete m_recent->takeItem(row);
    }
    auto* entry = new QListWidgetItem(
        QStringLiteral("%1    %2").arg(m_resultName, m_isSlim ? QStringLiteral("Slim") : QStringLiteral("Classic")));
    entry->setData(Qt::UserRole, query);
    entry->setToolTip(m_resultUuid);
    m_recent->insertItem(0, entry);
    // The newest entry is in row 0, so a ninth one pushes out the oldest at the bottom.
    while (m_recent->count() > kRecentMax)
        delete m_recent->takeItem(m_recent->count() - 1);
    // The dark sheet transform would grey the accent as a text colour; its
    // tonal form is the accent text of the dark theme.
    setStatusColour(themeDark ? tonalText() : accentRef());
}

void SkinLookupPage::renderPreview()
{
    if (m_skinImage.isNull()) {
        // The order matters: a QLabel holds either a picture or text, and setting the pixmap after
        // the text would clear the text.
        m_figure->setPixmap(QPixmap());
        m_figure->setText(QStringLiteral("还没有查询结果\n\n上面输入玩家名或 UUID"));
        m_figure->setStyleSheet(
            QStringLiteral("color:%1;font-size:12px;background:transparent;").arg(mutedColour().name()));
        m_avatar->setPixmap(QPixmap());
        return;
    }
    // Replaces the placeholder's text styling before the picture goes in.
    m_figure->setStyleSheet(QStringLiteral("background:transparent;"));
    m_figure->setPixmap(QPixmap::fromImage(skinfigure::figure(m_skinImage, m_isSlim)));
    m_avatar->setPixmap(QPixmap::fromImage(skinfigure::avatar(m_skinImage)));
    // Gives the size of the downloaded file, so an old skin reads 64×32 although the figure is
    // drawn from its 64×64 form.
    m_pixelSize->setText(QStringLiteral("%1×%2 原始像素").arg(m_skinImage.width()).arg(m_skinImage.height()));
}

void SkinLookupPage::showCape(const QImage& cape, const QString& uuid)
{
    // Drops a cape that arrives after another player's result has taken over the page.
    if (uuid != m_resultUuid)
        return;
    m_cape->setPixmap(QPixmap::fromImage(skinfigure::capeFront(cape)));
    m_cape->show();
}

QString SkinLookupPage::writeToLibrary()
{
    // The name comes from the profile service, so characters that file names refuse are replaced.
    // An empty name becomes "skin".
    const QString stem = m_resultName.isEmpty() ? QStringLiteral("skin") : skinfiles::fileStem(m_resultName);
    // Month, day and time keep repeated saves of one player apart, as in "Steve-MMdd-hhmmss.png";
    // two saves within the same second get the same name.
    const QString fileName =
        QStringLiteral("%1-%2.png").arg(stem, m_clock().toString(QStringLiteral("MMdd-hhmmss")));
    const QString path = safepath::join(skinfiles::skinsDir(), fileName);
    // An empty string tells both callers that nothing was written. writePng also refuses an empty
    // path, so that case ends the same way.
    return skinfiles::writePng(path, m_skinImage) ? path : QString();
}

void SkinLookupPage::saveToLibrary()
{
    if (m_skinImage.isNull())
        return;
    const QString path = writeToLibrary();
    if (path.isEmpty()) {
        showToast(this, QStringLiteral("保存失败"), ToastError, kToastMs);
        return;
    }
    showToast(this, QStringLiteral("已存入皮肤库：") + QFileInfo(path).fileName(), ToastSuccess, kToastMs);
}

void SkinLookupPage::applyToAccount()
{
    if (m_skinImage.isNull())
        return;
    RiviviziConfig& config = RiviviziConfig::instance();
    // Checked before writing, so no file is left in the library when there is no account to use
    // it. The clamp below also relies on at least one account, as its upper bound would otherwise
    // be -1.
    if (config.accounts.isEmpty()) {
        showToast(this, QStringLiteral("还没有账户，先在首页建一个"), ToastWarning, kToastMs);
        return;
    }
    const QString path = writeToLibrary();
    if (path.isEmpty()) {
        showToast(this, QStringLiteral("保存失败"), ToastError, kToastMs);
        return;
    }
    // A stored index out of range falls to the nearest account: with three accounts, 5 becomes 2
    // and -1 becomes 0.
    const int index = std::clamp(config.currentAccountIndex, 0, int(config.accounts.size()) - 1);
    // setAccountSkin restores the account's old skin on failure; the picture just written stays in
    // the library.
    if (!skinfiles::setAccountSkin(index, path)) {
        showToast(this, QStringLiteral("保存失败"), ToastError, kToastMs);
        return;
    }
    showToast(this, QStringLiteral("已应用到账户「%1」").arg(config.accounts.at(index).name), ToastSuccess, kToastMs);
    // Sent only after the configuration is saved, so a listener that reads the account finds the
    // new path.
    emit skinApplied(path);
}

void SkinLookupPage::copyUuid()
{
    // Has no check of its own: the button is enabled only after applyResult has set the UUID.
    QApplication::clipboard()->setText(m_resultUuid);
    showToast(this, QStringLiteral("UUID 已复制"), ToastSuccess, kToastMs);
}
