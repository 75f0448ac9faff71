/*
 * Builds a dialog that mixes leather dyes and searches for dye combinations close to a target
 * colour. Toggling dye buttons edits an ordered list of dye names, m_selection, from which
 * refreshMix derives the mixed colour, the swatch and the text below the buttons. The search reads
 * the target field, lists the best candidates as rows, and applying a row replaces the selection
 * and goes through the same refresh. Button check marks and position numbers mirror m_selection,
 * so code that changes one has to bring the other along.
 */
#include "tools/items/DyeDialog.h"

#include "formats/GameAssets.h"
#include "tools/GameDataFollow.h"
#include "tools/ToolFormWidgets.h"
#include "ui/GameDataNotice.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The id is the item name without its namespace, which paintEvent puts in front; the label is
// drawn under the picture.
struct ArmourSlot {
    const char* id;
    const char* label;
};
// Drawn from left to right in this order. The paint loop and its slot width are written for
// exactly four entries.
const ArmourSlot kArmourSlots[] = {
    {"leather_helmet", "头盔"},
    {"leather_chestplate", "胸甲"},
    {"leather_leggings", "护腿"},
    {"leather_boots", "靴子"},
};

QString mutedName()
{
    return mutedTextColor().name();
}

// A dye button in its dye's colour; `number` adds the style of the number
// shown once the player has toggled it. The dye colour is written so that
// the dark theme's style filter leaves it alone: a white dye stays white.
QString dyeButtonStyle(int dye, bool number)
{
    const QColor colour = dyeRowColor(dye);
    // Digits are white on colours up to lightness 140 and near black above. #F9FFFE, for example,
    // has lightness (255+249)/2 = 252 and gets dark digits.
    const QString text = number ? QStringLiteral("color:%1;font-weight:800;font-size:16px;")
                                      .arg(fixedCssColour(colour.lightness() <= 140 ? QColor(0xFF, 0xFF, 0xFF)
                                                                                    : QColor(0x1A, 0x1A, 0x1A)))
                                : QString();
    // The transparent border reserves its 2 px, so hovering or checking only recolours it and the
    // content does not shift. The checked rule comes after the hover rule so that a checked button
    // keeps the accent border under the mouse.
    return QStringLiteral("QPushButton{background:%1;border:2px solid transparent;border-radius:8px;padding:0px;"
                          "outline:none;%2}QPushButton:hover{border-color:%3;}QPushButton:checked{border-color:%4;}")
        .arg(fixedCssColour(colour), text, themeColor(ThemeRole::TextMuted).name(), accent().name());
}

} // namespace

// The mixed colour on the four leather pieces, with its hex text.
class Swatch : public QWidget {
public:
    using QWidget::QWidget;
    // Written directly by refreshMix, which must call update() afterwards, as assigning these
    // fields does not repaint.
    QColor colour = QColor(kUndyedLeather);
    QString text = QStringLiteral("#A06540");

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Inset by one pixel on each side so that the antialiased outline is not cut off at the
        // widget's edge.
        const QRectF r(1, 1, width() - 2, height() - 2);
        p.setPen(QPen(themeColor(ThemeRole::Border), 1));
        p.setBrush(QColor("#F8FBFF"));
        p.drawRoundedRect(r, 10, 10);

        const QColor c = colour.isValid() ? colour : QColor(kUndyedLeather);
        // The 34 is two side margins of 8 plus three gaps of 6. At the fixed width of 300, r is
        // 298 wide, each slot is (298 − 34)/4 = 66 and the icon is 60.
        const double slotWidth = (r.width() - 34) / 4;
        const int iconSize = std::clamp(int(slotWidth) - 6, 40, 64);
        const int iconTop = int(r.top()) + 10;
        GameAssets* assets = GameAssets::instance();
        QFont labelFont(uiFontFamily());
        labelFont.setPointSize(9);
        labelFont.setWeight(50);
        labelFont.setHintingPreference(QFont::PreferVerticalHinting);
        for (int s = 0; s < 4; ++s) {
            const QString id = QStringLiteral("minecraft:") + QLatin1String(kArmourSlots[s].id);
            // A missing icon stays a null image through the conversion; the slot then shows its
            // label without a picture.
            const QImage base = assets->icon(id, 64).toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage overlay =
                assets->icon(id + QStringLiteral("_overlay"), 64).toImage().convertToFormat(QImage::Format_ARGB32);
            QPixmap icon;
            if (!base.isNull()) {
                const QColor hsv = c.toHsv();
                QImage tinted = tintIcon(base, hsv.hsvHueF(), hsv.hsvSaturationF(), hsv.valueF());
                // The overlay is drawn unscaled from the top left corner, so one of a different
                // size would not line up and is left out.
                if (!overlay.isNull() && overlay.size() == tinted.size()) {
                    // This painter lives only inside the block, so it has finished with the image
                    // before the image is turned into a pixmap below.
                    QPainter over(&tinted);
                    over.setCompositionMode(QPainter::CompositionMode_SourceOver);
                    over.drawImage(0, 0, tintIcon(overlay, hsv.hsvHueF(), hsv.hsvSaturationF(), hsv.valueF()));
                }
                // Scaling without smoothing keeps the hard pixel edges of the item art.
                icon = QPixmap::fromImage(tinted).scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::FastTransformation);
            }
            // Slots start every slotWidth + 6 pixels after a margin of 8: at width 300 that is 9,
            // 81, 153 and 225, and the last one ends 8 short of the right edge.
            const double slotLeft = r.left() + 8 + s * (slotWidth + 6);
            if (!icon.isNull())
                p.drawPixmap(int((slotWidth - icon.width()) * 0.5 + slotLeft), iconTop, icon);
            p.setPen(themeColor(ThemeRole::TextMuted));
            p.setFont(labelFont);
            p.drawText(QRectF(slotLeft, iconTop + iconSize + 3, slotWidth, 14), Qt::AlignCenter,
                       QString::fromUtf8(kArmourSlots[s].label));
        }
        if (!text.isEmpty()) {
            p.setPen(QColor("#5A677D"));
            p.setFont(uiFont(11, 75));
            // At the fixed height of 116 this line covers 91 to 109, just below the piece labels,
            // which end at 88.
            p.drawText(QRectF(r.left(), r.top() + r.height() - 24, r.width(), 18), Qt::AlignCenter, text);
        }
    }
};

DyeDialog::DyeDialog(QWidget* parent)
    : ToolDialog(QStringLiteral("皮革染色计算器"), parent)
{
    // Requested before anything else because the ready check below decides whether the notice is
    // built.
    GameAssets::instance()->ensureLoaded();
    resize(1100, 680);
    const QString muted = mutedName();
    const QString accentName = accent().name();

    // Three columns share the width 2:2:4: dye buttons, mixed result, search.
    auto* root = new QHBoxLayout(content());
    root->setContentsMargins(0, 4, 0, 0);
    root->setSpacing(18);

    // Dyes.
    auto* dyes = new QVBoxLayout;
    dyes->setSpacing(6);
    root->addLayout(dyes, 2);
    auto* hint = new QLabel(QStringLiteral("点击染料加入序列（再点取消）"), content());
    hint->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(muted));
    dyes->addWidget(hint);
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    for (int i = 0; i < kDyeCount; ++i) {
        auto* button = new QPushButton(content());
        button->setCheckable(true);
        button->setFixedSize(42, 42);
        button->setCursor(Qt::PointingHandCursor);
        button->setObjectName(QStringLiteral("dye%1").arg(i));
        button->setToolTip(QString::fromUtf8(dyeTable()[i].name));
        // Marks the dye buttons. onDyeToggled and applyCombination walk through all buttons of the
        // dialog and recognise these by the property, which the other buttons lack.
        button->setProperty("dyeIndex", i);
        button->setStyleSheet(dyeButtonStyle(i, false));
        // toggled also fires when code calls setChecked, which is why applyCombination blocks the
        // signals while it sets the buttons.
        connect(button, &QPushButton::toggled, this, [this, i, button](bool checked) { onDyeToggled(i, button, checked); });
        grid->addWidget(button, i / 4, i % 4);
    }
    dyes->addLayout(grid);
    auto* sequence = new QLabel(QStringLiteral("染料序列"), content());
    sequence->setStyleSheet(QStringLiteral("color:%1;font-size:11px;margin-top:6px;").arg(muted));
    dyes->addWidget(sequence);
    m_selectionLabel = new QLabel(QStringLiteral("尚未选择染料"), content());
    m_selectionLabel->setWordWrap(true);
    m_selectionLabel->setMinimumHeight(36);
    m_selectionLabel->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(dimTextColor().name()));
    dyes->addWidget(m_selectionLabel);
    dyes->addStretch(1);

    // The mix.
    auto* result = new QVBoxLayout;
    result->setSpacing(8);
    root->addLayout(result, 2);
    auto* resultTitle = new QLabel(QStringLiteral("染色结果"), content());
    resultTitle->setFont(uiFont(13, 75));
    resultTitle->setStyleSheet(QStringLiteral("font-size:13pt;font-weight:700;"));
    result->addWidget(resultTitle);
    m_swatch = new Swatch(content());
    m_swatch->setMinimumHeight(86);
    m_swatch->setFixedSize(300, 116);
    result->addWidget(m_swatch, 0, Qt::AlignHCenter);
    // The armour pictures come from the game data: without it the swatches
    // stay blank, and the notice says where the data comes from.
    if (!GameAssets::instance()->ready) {
        auto* notice = new GameDataNotice(content());
        notice->showState(gameDataState());
        result->addWidget(notice);
        // A repaint is enough to bring the pictures in, because paintEvent asks for the icons each
        // time and keeps none.
        followGameData(notice, [this, notice] {
            notice->showState(gameDataState());
            m_swatch->update();
        });
    }
    auto* rule = new QLabel(QStringLiteral("按游戏的整数算法：各染料 RGB 取整数平均，再乘「平均最大分量 ÷ 平均值最大分量」并舍去小数。\n"
                                           "结果不会比输入更深，也不会超过 255。"),
                            content());
    rule->setWordWrap(true);
    rule->setStyleSheet(QStringLiteral("color:%1;font-size:11px;line-height:150%;").arg(muted));
    result->addWidget(rule);
    result->addStretch(1);

    // The search.
    auto* search = new QVBoxLayout;
    search->setSpacing(8);
    root->addLayout(search, 4);
    auto* searchTitle = new QLabel(QStringLiteral("目标颜色 → 找染料组合"), content());
    searchTitle->setFont(uiFont(13, 75));
    searchTitle->setStyleSheet(QStringLiteral("font-size:13pt;font-weight:700;"));
    search->addWidget(searchTitle);
    auto* targetRow = new QHBoxLayout;
    m_target = styledLineEdit(QStringLiteral("#RRGGBB"), content());
    // Set before the findCombinations call at the end of the constructor, so the dialog opens with
    // results for this colour.
    m_target->setText(QStringLiteral("#F9FFFE"));
    targetRow->addWidget(m_target, 1);
    auto* pick = new QPushButton(QStringLiteral("取色"), content());
    pick->setFixedWidth(56);
    pick->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:6px;padding:0px;"
                                       "font-size:12px;color:%3;}QPushButton:hover{border-color:%4;color:#FFFFFF;}")
                            .arg(QStringLiteral("#EAF0FB"), themeColor(ThemeRole::Border).name(),
                                 dimTextColor().name(), themeColor(ThemeRole::BorderStrong).name()));
    targetRow->addWidget(pick);
    search->addLayout(targetRow);
    auto* compute = new QPushButton(QStringLiteral("计算最接近的组合"), content());
    compute->setMinimumHeight(34);
    compute->setCursor(Qt::PointingHandCursor);
    compute->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:8px;"
                                          "font-weight:600;}QPushButton:hover{background:%2;}")
                               .arg(accentName, accent().lighter(115).name()));
    search->addWidget(compute);
    // The rows get a container of their own, so findCombinations can empty its whole layout
    // without touching the rest of the column.
    m_results = new QWidget(content());
    auto* resultsLayout = new QVBoxLayout(m_results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->setSpacing(6);
    search->addWidget(m_results, 1);
    // The count is fixed text and matches 16 dyes taken one, two or three at a time: 16 + 120 +
    // 560 = 696. It has to be edited by hand if the table or the search limit changes.
    auto* note = new QLabel(QStringLiteral("最多枚举 3 种染料的全部组合（共 696 种），按近似色差排序。"), content());
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(muted));
    search->addWidget(note);

    connect(pick, &QPushButton::clicked, this, [this] { pickTarget(); });
    connect(compute, &QPushButton::clicked, this, [this] { findCombinations(); });

    // Both calls use widgets created above, so they have to come last.
    refreshMix();
    findCombinations();
}

// Turns the selected names back into table indices, in selection order. The first row with a
// matching name wins, so names in the table must be unique, and a name without a row is left out
// of the mix.
void DyeDialog::refreshMix()
{
    QVector<int> indices;
    for (const QString& name : qAsConst(m_selection)) {
        for (int i = 0; i < kDyeCount; ++i) {
            if (name == QString::fromUtf8(dyeTable()[i].name)) {
                indices << i;
                break;
            }
        }
    }
    const QColor mix = mixDyes(indices);
    m_swatch->colour = mix;
    m_swatch->text = mix.name().toUpper();
    m_swatch->update();
    if (m_selection.isEmpty())
        m_selectionLabel->setText(QStringLiteral("尚未选择染料"));
    else
        m_selectionLabel->setText(QStringLiteral("序列：%1\n结果：RGB(%2, %3, %4)")
                                      .arg(m_selection.join(QStringLiteral(" → ")))
                                      .arg(mix.red())
                                      .arg(mix.green())
                                      .arg(mix.blue()));
}

// Rebuilds the result list from the text in the target field: old entries go first, then come
// either an error message or up to six candidate rows.
void DyeDialog::findCombinations()
{
    QLayout* layout = m_results->layout();
    // takeAt hands over the layout item but not the widget inside it, so each is disposed of
    // separately. The spacer of an earlier error has no widget, and deleting the item is all it
    // needs.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    QColor target;
    if (!dyeTarget(m_target->text(), &target)) {
        // The typed text is escaped because a label detects rich text by itself and would
        // otherwise render tags entered by the user.
        auto* error = new QLabel(QStringLiteral("「%1」不是有效的颜色，请输入 #RRGGBB 形式的颜色（例如 #B02E26）。")
                                     .arg(m_target->text().trimmed().toHtmlEscaped()),
                                 m_results);
        error->setObjectName(QStringLiteral("dyeTargetError"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(themeColor(ThemeRole::Danger).name()));
        layout->addWidget(error);
        // Takes up the remaining height so that the message stays at the top. The layout owns it
        // until the next search clears it.
        layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
        return;
    }
    const QVector<DyeCandidate> ranked = dyeCombinations(target);
    const QString border = themeColor(ThemeRole::Border).name();
    // The list is taken in the order it arrives, so the first six are the closest; a shorter list
    // simply gives fewer rows.
    for (int i = 0; i < std::min(int(ranked.size()), 6); ++i) {
        const DyeCandidate& candidate = ranked[i];
        auto* row = new QFrame(m_results);
        row->setStyleSheet(QStringLiteral("QFrame{background:%1;border:1px solid %2;border-radius:8px;}")
                               .arg(QStringLiteral("#F8FBFF"), border));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 6, 8, 6);
        rowLayout->setSpacing(8);
        auto* chip = new QWidget(row);
        chip->setFixedSize(30, 30);
        chip->setStyleSheet(QStringLiteral("background:%1;border-radius:7px;border:1px solid %2;")
                                .arg(fixedCssColour(candidate.color), fixedCssColour(candidate.color.darker(140))));
        rowLayout->addWidget(chip);
        auto* label = new QLabel(QStringLiteral("%1\nΔE≈%2")
                                     .arg(dyeCandidateNames(candidate))
                                     .arg(candidate.distance, 0, 'f', 2),
                                 row);
        label->setStyleSheet(
            // A label is a frame too: without its own border it would take the row's.
            QStringLiteral("color:%1;font-size:11.5px;background:transparent;border:none;").arg(textLevelColor().name()));
        rowLayout->addWidget(label, 1);
        auto* apply = new QPushButton(QStringLiteral("应用"), row);
        apply->setFixedSize(50, 26);
        apply->setCursor(Qt::PointingHandCursor);
        apply->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:6px;"
                                            "padding:0px;font-size:11px;}QPushButton:hover{background:%2;}")
                                 .arg(border, QStringLiteral("#E3ECFD")));
        // The candidate is captured by value: the ranked list is gone when this function returns,
        // while the button can be clicked long after.
        connect(apply, &QPushButton::clicked, this, [this, candidate] { applyCombination(candidate); });
        rowLayout->addWidget(apply);
        layout->addWidget(row);
    }
}

// Keeps m_selection in click order, then renumbers the buttons and refreshes the mix.
void DyeDialog::onDyeToggled(int dye, QAbstractButton* button, bool checked)
{
    const QString name = QString::fromUtf8(dyeTable()[dye].name);
    if (checked) {
        // Keeps a name from appearing twice, which would count the dye twice in the mix.
        if (!m_selection.contains(name))
            m_selection.append(name);
    } else {
        m_selection.removeAll(name);
    }
    // All dye buttons are renumbered, not just the clicked one, because removing a dye moves the
    // later ones up: with 1, 2, 3 chosen, dropping the first turns 2 and 3 into 1 and 2.
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        const QVariant index = b->property("dyeIndex");
        if (!index.isValid())
            continue;
        // Positions start at 0 and are shown from 1; a dye that is not selected gives -1 and an
        // empty text.
        const int position = m_selection.indexOf(QString::fromUtf8(dyeTable()[index.toInt()].name));
        b->setText(position < 0 ? QString() : QString::number(position + 1));
    }
    button->setStyleSheet(dyeButtonStyle(dye, true));
    refreshMix();
}

void DyeDialog::pickTarget()
{
    const QColor picked = QColorDialog::getColor(QColor(m_target->text()), this, QStringLiteral("选择目标颜色"));
    // Cancelling the colour dialog returns an invalid colour, and the target and its results then
    // stay as they are.
    if (!picked.isValid())
        return;
    // The field is written first because findCombinations reads the target from there.
    m_target->setText(picked.name().toUpper());
    findCombinations();
}

// Replaces the whole selection with the candidate's dyes. Their order in the candidate sets the
// numbers: for dyes 4 and 1, button 4 shows 1 and button 1 shows 2.
void DyeDialog::applyCombination(const DyeCandidate& candidate)
{
    m_selection.clear();
    for (int index : candidate.dyes)
        m_selection << QString::fromUtf8(dyeTable()[index].name);
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        const QVariant index = b->property("dyeIndex");
        if (!index.isValid())
            continue;
        const int position = candidate.dyes.indexOf(index.toInt());
        // With signals on, onDyeToggled would run for every button that changes and redo the
        // numbering and the mix each time. Here the text is set directly, and one refresh follows
        // after the loop.
        const bool wasBlocked = b->blockSignals(true);
        b->setChecked(position >= 0);
        b->setText(position < 0 ? QString() : QString::number(position + 1));
        // Puts back the earlier blocking state instead of simply unblocking, so a block set
        // elsewhere would survive.
        b->blockSignals(wasBlocked);
    }
    refreshMix();
}
