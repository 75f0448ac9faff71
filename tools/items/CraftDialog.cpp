/*
 * A recipe browser in two panes: the item list on the left decides which recipe cards stand on the
 * right. Typing and changing the filter both run refreshList, which rebuilds the list through
 * craftrules::listed and then shows its first row; showItem swaps the right pane and has
 * recipeCard build one card per recipe. Items, names, icons and recipes are read from the one
 * GameAssets store, by item id or recipe index. m_shownId remembers the id on show, so that
 * choosing it again does not rebuild its cards. If the store is empty at the start, a notice
 * covers the window until followData finds the data ready.
 */
#include "tools/items/CraftDialog.h"

#include "formats/GameAssets.h"
#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "tools/GameDataFollow.h"
#include "tools/ToolFormWidgets.h"
#include "tools/items/CraftRecipeRules.h"
#include "ui/GameDataNotice.h"
#include "ui/LabelMaker.h"
#include "ui/Motion.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

GameAssets& assets()
{
    return *GameAssets::instance();
}

// QColor::name() gives the #rrggbb form, without alpha, which style sheets and makeLabel's raw
// colour both take.
QString muted()
{
    return mutedTextColor().name();
}

// Slots and cards share this colour, so their outlines match.
QString divider()
{
    return themeColor(ThemeRole::Border).name();
}

} // namespace

// The parent owns the slot. The style rule names the object because QLabel is itself a QFrame: a
// plain QFrame rule would draw the border around the picture as well. recipeCard relies on the
// same object name when it restyles empty cells.
QWidget* makeCraftSlot(const QString& id, QWidget* parent)
{
    auto* slot = new QFrame(parent);
    slot->setObjectName(QStringLiteral("craftSlot"));
    slot->setFixedSize(48, 48);
    slot->setStyleSheet(QStringLiteral("QFrame#craftSlot{background:%1;border:1px solid %2;border-radius:8px;}")
                            .arg(QStringLiteral("#F8FBFF"), divider()));
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel(slot);
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("background:transparent;border:none;"));
    layout->addWidget(picture, 0, Qt::AlignCenter);
    // An empty id leaves a bare frame of the same size, without picture or tooltip, so unused
    // cells still hold their place in a grid.
    if (!id.isEmpty()) {
        picture->setPixmap(assets().icon(id, 34));
        // An id with a leading '#' is a tag, which several items can satisfy, so the tooltip gives
        // the tag's name and how many items it holds instead of one item's name.
        if (id.startsWith(QLatin1Char('#'))) {
            int count = 0;
            const QString name = craftrules::tagShownName(assets(), id, &count);
            slot->setToolTip(QStringLiteral("任意%1（%2 种）").arg(name).arg(count));
        } else {
            slot->setToolTip(assets().displayName(id));
        }
    }
    return slot;
}

// Builds the widgets, connects them, fills the list and last of all starts following the store.
// refreshList and showItem use the search, filter, count, list and detail widgets, so those must
// exist before the first call.
CraftDialog::CraftDialog(QWidget* parent)
    : ToolDialog(QStringLiteral("合成表"), parent)
{
    resize(1040, 700);
    setMinimumSize(860, 580);
    // Comes before anything is read from the store. The store may still be empty afterwards, which
    // the end of the constructor deals with.
    assets().ensureLoaded();

    auto* root = new QVBoxLayout(content());
    root->setContentsMargins(0, 4, 0, 0);
    root->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    m_search = styledLineEdit(QStringLiteral("搜索物品或材料，例如：活塞 / 钻石 / 木板"), content());
    m_search->setObjectName(QStringLiteral("craftSearch"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedHeight(34);
    // The keyboard starts in the search, not in the dialog's scroll area:
    // typing at once filters the list, and Escape from there closes.
    m_search->setFocus();
    top->addWidget(m_search, 1);
    m_filter = new TesselComboBox(content());
    // The position of an entry is the filter number craftrules::listed receives: 0 lists
    // everything, and 1 to 4 must stay in step with the values stationFilter returns.
    m_filter->addItems({QStringLiteral("全部类型"), QStringLiteral("工作台"), QStringLiteral("熔炉"),
                        QStringLiteral("切石机"), QStringLiteral("锻造台")});
    m_filter->setFixedSize(120, 34);
    top->addWidget(m_filter);
    m_count = makeLabel(QStringLiteral("-"), 10, 50, muted(), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, content());
    top->addWidget(m_count);
    root->addLayout(top, 0);

    auto* main = new QHBoxLayout;
    main->setSpacing(14);
    m_list = new QListWidget(content());
    m_list->setFixedWidth(300);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(26, 26));
    m_list->setUniformItemSizes(true); // every row is one icon and one line; keeps long lists quick
    m_list->setStyleSheet(
        QStringLiteral("QListWidget{background:transparent;border:none;outline:none;}"
                       "QListWidget::item{padding:7px 8px;border-radius:8px;color:%1;}"
                       "QListWidget::item:selected{background:%2;color:%3;}"
                       "QListWidget::item:hover{background:%4;}")
            .arg(dimTextColor().name(), QStringLiteral("#E3ECFD"), QStringLiteral("#1D5BD6"), QStringLiteral("#EAF0FB")));
    main->addWidget(m_list, 0);
    m_scroll = new QScrollArea(content());
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"));
    // Made without a parent, because setWidget below hands it to the scroll area, which owns it
    // from then on.
    m_detail = new QWidget;
    m_detail->setStyleSheet(QStringLiteral("background:transparent;"));
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 8, 0);
    m_detailLayout->setSpacing(12);
    // The stretch takes the free height below the cards and so keeps them at the top. showItem
    // empties this layout and has to add it again.
    m_detailLayout->addStretch();
    m_scroll->setWidget(m_detail);
    main->addWidget(m_scroll, 1);
    root->addLayout(main, 1);

    // Both handlers read the search text afresh instead of using the signal's argument, so
    // whichever control changed, the list follows the two together.
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshList(m_search->text()); });
    connect(m_filter, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { refreshList(m_search->text()); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current row, and there is no item to read an id from.
        if (row < 0)
            return;
        const QString id = m_list->item(row)->data(Qt::UserRole).toString();
        // Without this check, a row change to the item already on show would rebuild its cards.
        // refreshList clears m_shownId to get past it.
        if (id != m_shownId)
            showItem(id);
    });

    // The environment can preset the search. The connections are already in place, so setText
    // refills the list by itself; the call to refreshList below is what fills it when the variable
    // is empty.
    const QString wanted = qEnvironmentVariable(envswitch::kCraftItem);
    if (!wanted.isEmpty())
        m_search->setText(wanted);
    refreshList(m_search->text());
    if (m_list->count() > 0) {
        int row = 0;
        if (!wanted.isEmpty()) {
            // This compares the text of the rows, so the variable has to hold the shown name, not
            // the id. If the search lists a longer name at row 0 and the exact one at row 3, row 3
            // is chosen; without an exact match row 0 stays.
            const QList<QListWidgetItem*> exact = m_list->findItems(wanted, Qt::MatchExactly);
            if (!exact.isEmpty())
                row = m_list->row(exact.first());
        }
        m_list->setCurrentRow(row);
    }
    // Has to come after refreshList, which writes its own text into m_count and would replace the
    // error.
    if (!assets().ready)
        m_count->setText(QStringLiteral("数据缺失：%1").arg(assets().lastError));
    // Without the game data there is nothing to browse: say where it comes
    // from (or that it is being read) instead of "没有匹配的物品".
    if (assets().items.isEmpty()) {
        // A set m_notice also tells followData that this window opened with nothing to browse.
        m_notice = GameDataNotice::cover(content());
        m_notice->showState(gameDataState(false));
    }
    // Registered last, so that followData cannot meet a half-built window.
    followGameData(this, [this] { followData(); });
}

// Takes the window from the notice to the filled list once. After that m_notice is null and later
// changes of the store return early.
void CraftDialog::followData()
{
    const GameDataNotice::DataState state = gameDataState(!assets().items.isEmpty());
    if (!m_notice)
        return;   // the list was full from the start; new data waits for the next window
    m_notice->showState(state);
    if (state != GameDataNotice::DataState::Ready)
        return;
    // deleteLater leaves the notice alive until control is back in the event loop, in case an
    // event for it is still being handled. The pointer is cleared now, so a further call does not
    // touch the old object.
    m_notice->deleteLater();
    m_notice = nullptr;
    // Uses the text in the search box at this moment, which may have been typed or preset while
    // the data was missing.
    refreshList(m_search->text());
}

// Puts each item of the store to craftrules::listed, adds a row for those that pass, and shows the
// first of them, or the empty state when none is left.
void CraftDialog::refreshList(const QString& query)
{
    // Clearing and adding rows can change the current row, and each change would reach showItem
    // with the list half filled. The earlier blocking state is kept and put back below, so a block
    // set by a caller survives.
    const bool wasBlocked = m_list->blockSignals(true);
    m_list->clear();
    const int filter = m_filter->currentIndex();
    GameAssets& store = assets();
    // qAsConst keeps the loop from detaching the store's shared list, which could copy it.
    for (const QString& id : qAsConst(store.items)) {
        if (!craftrules::listed(store, id, query, filter))
            continue;
        const QString name = store.displayName(id);
        auto* row = new QListWidgetItem(store.icon(id, 26), name);
        // The row shows a name but carries the id, since showItem and the recipe lookup work by
        // id.
        row->setData(Qt::UserRole, id);
        // Counts all the item's recipes, not just those of the chosen station: with a crafting and
        // a furnace recipe it says 2 under either filter.
        row->setToolTip(QStringLiteral("%1　·　%2 个配方").arg(name).arg(store.recipesFor(id).size()));
        m_list->addItem(row);
    }
    m_list->blockSignals(wasBlocked);
    // The first number is the rows now listed; the second is the recipes of the whole store and
    // does not change with the search.
    m_count->setText(QStringLiteral("%1 个物品　·　%2 条配方").arg(m_list->count()).arg(store.recipes.size()));
    // Forgets the shown item, so that setCurrentRow below draws the first row even when it is the
    // item that was on show before.
    m_shownId.clear();
    if (m_list->count() > 0) {
        // The current row may already be 0 after the clear; show it anyway.
        if (m_list->currentRow() == 0)
            showItem(m_list->item(0)->data(Qt::UserRole).toString());
        else
            m_list->setCurrentRow(0);
    } else {
        // The empty id replaces the last item's cards with the no-match text.
        showItem(QString());
    }
}

// Notes the id first, so the row handler already counts it as shown, then passes the rebuild to
// contentSwap as a function. That function captures the id by value and does not depend on how
// long the caller's string lives.
void CraftDialog::showItem(const QString& id)
{
    m_shownId = id;
    Motion::contentSwap(
        m_detail,
        [this, id] {
            // takeAt gives up the layout item but leaves its widget a child of m_detail. The
            // widget is hidden at once, or it would stay visible among the new cards until
            // deleteLater takes effect; the item is no longer owned by the layout and is deleted
            // here.
            while (QLayoutItem* item = m_detailLayout->takeAt(0)) {
                if (QWidget* w = item->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete item;
            }
            // Added first and kept last: everything below is inserted in front of it.
            m_detailLayout->addStretch();
            if (id.isEmpty()) {
                QLabel* none = makeLabel(QStringLiteral("没有匹配的物品"), 13, 63, muted(), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, m_detail);
                none->setAlignment(Qt::AlignCenter);
                // The factor 1 outweighs the trailing stretch's 0, so the label gets the free
                // height and its text sits in the middle.
                m_detailLayout->insertWidget(0, none, 1, Qt::AlignCenter);
                return;
            }
            GameAssets& store = assets();
            // These are positions in store.recipes, which recipeCard looks up again.
            const QVector<int> recipes = store.recipesFor(id);
            auto* header = new QWidget(m_detail);
            auto* headerLayout = new QHBoxLayout(header);
            headerLayout->setContentsMargins(2, 2, 2, 4);
            headerLayout->setSpacing(10);
            auto* icon = new QLabel(header);
            icon->setFixedSize(40, 40);
            icon->setStyleSheet(QStringLiteral("background:transparent;"));
            icon->setPixmap(store.icon(id, 40));
            headerLayout->addWidget(icon);
            auto* titles = new QVBoxLayout;
            titles->setSpacing(1);
            titles->addWidget(makeLabel(store.displayName(id), 17, 75, textLevelColor().name(), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, header));
            titles->addWidget(makeLabel(QStringLiteral("%1 条配方　·　%2").arg(recipes.size()).arg(id), 10, 50,
                                            muted(), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, header));
            headerLayout->addLayout(titles, 1);
            // The next insert position: the header takes 0 and the cards 1, 2 and so on. With
            // three recipes it ends at 4, where the stretch now is.
            int at = 0;
            m_detailLayout->insertWidget(at++, header);
            for (int index : recipes)
                m_detailLayout->insertWidget(at++, recipeCard(index));
        },
        QColor(QStringLiteral("#FFFFFF")), 220);
}

// Builds a card from the top down: station and yield, the inputs with an arrow to the result, then
// notes. The index must be a valid position in the store's recipes, as those from recipesFor are.
// The card is a child of m_detail, and the caller puts it into the layout.
QWidget* CraftDialog::recipeCard(int recipeIndex)
{
    const GameAssets::Recipe& recipe = assets().recipes.at(recipeIndex);
    const QString text = textLevelColor().name();
    auto* card = new QFrame(m_detail);
    card->setObjectName(QStringLiteral("craftCard"));
    card->setStyleSheet(QStringLiteral("QFrame#craftCard{background:%1;border:1px solid %2;border-radius:12px;}")
                            .arg(QStringLiteral("#F8FBFF"), divider()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 14);
    layout->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->addWidget(makeLabel(craftrules::stationText(recipe.type), 11, 63, fixedCssColour(accent()), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, card));
    // Only cooking recipes show a time and experience. The time is in game ticks, 20 to the
    // second, so 200 reads as 10.0 秒.
    if (craftrules::isCooking(recipe.type))
        head->addWidget(makeLabel(QStringLiteral("　%1 秒　·　%2 经验")
                                          .arg(recipe.time / 20.0, 0, 'f', 1)
                                          .arg(recipe.xp, 0, 'f', 1),
                                      10, 50, muted(), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, card));
    head->addStretch();
    head->addWidget(makeLabel(QStringLiteral("产出 ×%1").arg(recipe.count), 11, 63, dimTextColor().name(), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, card));
    layout->addLayout(head);

    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    auto* area = new QWidget(card);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    // The type decides how the inputs are laid out; each case fills the same grid layout and sizes
    // the area to suit.
    switch (craftrules::slotsOf(recipe.type)) {
    case craftrules::Slots::One:
        grid->addWidget(makeCraftSlot(recipe.grid[0], area), 0, 0, Qt::AlignCenter);
        area->setFixedSize(56, 56);
        break;
    // Smithing takes the first three entries in order, and an empty one still gets its slot. Only
    // the height is fixed, so the width follows from the slots.
    case craftrules::Slots::Row:
        for (int c = 0; c < 3; ++c)
            grid->addWidget(makeCraftSlot(recipe.grid[size_t(c)], area), 0, c, Qt::AlignCenter);
        area->setFixedHeight(56);
        break;
    case craftrules::Slots::Special: {
        QLabel* free = makeLabel(QStringLiteral("这类配方没有固定摆法，\n按游戏内规则合成"), 11, 50, muted(), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, area);
        free->setAlignment(Qt::AlignCenter);
        grid->addWidget(free, 0, 0, Qt::AlignCenter);
        break;
    }
    case craftrules::Slots::Grid: {
        // The cells are in reading order, so i / 3 is the row and i % 3 the column: cell 5 goes to
        // row 1, column 2.
        const std::array<QString, 9> cells = craftrules::gridCells(recipe);
        for (int i = 0; i < 9; ++i) {
            QWidget* slot = makeCraftSlot(cells[size_t(i)], area);
            // Replaces the sheet makeCraftSlot set, so that unused cells of a 3 × 3 grid step back
            // behind the filled ones. The single slot and the smithing row keep the normal look
            // when empty.
            if (cells[size_t(i)].isEmpty())
                slot->setStyleSheet(QStringLiteral("QFrame#craftSlot{background:transparent;border:1px dashed %1;"
                                                   "border-radius:8px;}")
                                        .arg(QStringLiteral("#C9D5E8")));
            grid->addWidget(slot, i / 3, i % 3, Qt::AlignCenter);
        }
        // Three slots of 48 and two gaps of 4 make exactly 152.
        area->setFixedSize(152, 152);
        break;
    }
    }
    body->addWidget(area, 0, Qt::AlignVCenter);
    body->addWidget(makeLabel(QStringLiteral("→"), 22, 75, muted(), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, card), 0, Qt::AlignVCenter);
    auto* output = new QVBoxLayout;
    output->setSpacing(4);
    auto* resultIcon = new QLabel(card);
    resultIcon->setStyleSheet(QStringLiteral("background:transparent;"));
    resultIcon->setPixmap(assets().icon(recipe.result, 48));
    output->addWidget(resultIcon, 0, Qt::AlignHCenter);
    output->addWidget(makeLabel(assets().displayName(recipe.result), 11, 63, text, LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, card), 0, Qt::AlignHCenter);
    body->addLayout(output);
    // addLayout takes no alignment, so it is set afterwards; setAlignment finds the inner layout
    // only once it is part of body.
    body->setAlignment(output, Qt::AlignVCenter);
    body->addStretch();
    layout->addLayout(body);

    // A slot can only picture a tag, so these lines say how many items fit it. A recipe without
    // tags gets no line at all.
    const QStringList notes = craftrules::groupNotes(recipe, assets());
    if (!notes.isEmpty()) {
        QLabel* groups = makeLabel(notes.join(QStringLiteral("　·　")), 10, 50, muted(), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, card);
        // The scroll area never shows a horizontal bar, so a long line has to wrap to stay
        // readable.
        groups->setWordWrap(true);
        layout->addWidget(groups);
    }
    if (recipe.type == QLatin1String("special"))
        layout->addWidget(makeLabel(QStringLiteral("特殊配方：") + recipe.note, 10, 50, muted(), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, card));
    // A trim keeps the armour that was put in, which the result picture cannot tell, so the card
    // says it in words.
    if (recipe.type == QLatin1String("smithing_trim")) {
        QLabel* trim = makeLabel(QStringLiteral("把纹饰锻造模板 + 盔甲 + 材料放进锻造台，保留原盔甲并加上纹饰"), 10, 50,
                                     muted(), LabelPlainText | LabelRawColour | LabelTransparent | LabelSheetFont, card);
        trim->setWordWrap(true);
        layout->addWidget(trim);
    }
    // Tracing depends on the variable being set, whatever its value. It runs last, when the input
    // area has its slots and sizes.
    if (qEnvironmentVariableIsSet(envswitch::kShowDebug)) {
        QStringList grid5;
        for (int i = 0; i < 5; ++i)
            grid5 << recipe.grid[size_t(i)];
        util::trace("recipe %s %s %d %d grid %s inSize %dx%d inMin %dx%d slots %d\n",
                     qPrintable(recipe.result), qPrintable(recipe.type), recipe.width, recipe.height,
                     qPrintable(grid5.join(QLatin1Char(' '))), area->width(), area->height(),
                     area->minimumWidth(), area->minimumHeight(), int(area->findChildren<QFrame*>().size()));
    }
    return card;
}
