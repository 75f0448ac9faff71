#include "tools/commands/ItemPicker.h"

#include "formats/GameAssets.h"
#include "tools/GameDataFollow.h"
#include "tools/ToolFormWidgets.h"
#include "ui/GameDataNotice.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QList>
#include <QListView>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStandardItem>
#include <QStandardItemModel>

namespace {

void addPickerEntries(QComboBox* combo, const QVector<ItemPickerEntry>& entries)
{
    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model())) {
        // One insertion for the whole list: a game's worth of items one
        // addItem at a time would notify the view and completer per row.
        QList<QStandardItem*> rows;
        rows.reserve(entries.size());
        for (const ItemPickerEntry& entry : entries) {
            auto* item = new QStandardItem(entry.text);
            item->setData(entry.id, Qt::UserRole);
            item->setEditable(false);
            rows.append(item);
        }
        if (!rows.isEmpty())
            model->invisibleRootItem()->appendRows(rows);
    } else {
        for (const ItemPickerEntry& entry : entries)
            combo->addItem(entry.text, entry.id);
    }
}

const QString kSearchHint = QStringLiteral("搜索物品，如 diamond / 钻石");

} // namespace

QComboBox* makeItemPicker(const QVector<ItemPickerEntry>& entries, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The field stretches in its row anyway: measuring every entry's text
    // for a size hint would cost more than building the whole list.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    if (auto* view = qobject_cast<QListView*>(combo->view()))
        view->setUniformItemSizes(true);
    // Styled before the entries arrive, so the restyle walks no rows.
    styleFormCombo(combo);
    addPickerEntries(combo, entries);
    combo->setCurrentIndex(-1);
    if (QLineEdit* edit = combo->lineEdit()) {
        edit->setPlaceholderText(kSearchHint);
        edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;font-size:12px;padding:0px;}"
                                           "QLineEdit::placeholder{color:#98A5BA;}"));
    }
    if (QCompleter* completer = combo->completer()) {
        completer->setFilterMode(Qt::MatchContains);
        // A list of every match: inline completion can only extend a prefix.
        completer->setCompletionMode(QCompleter::PopupCompletion);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setMaxVisibleItems(10);
        if (auto* list = qobject_cast<QListView*>(completer->popup()))
            list->setUniformItemSizes(true);
        // The list in the look of the form's own drop-downs.
        completer->popup()->setStyleSheet(
            QStringLiteral("QAbstractItemView{background:#FFFFFF;color:%1;border:1px solid %2;font-size:12px;"
                           "selection-background-color:%3;selection-color:%4;outline:none;padding:2px;}"
                           "QAbstractItemView::item{padding:5px 8px;}")
                .arg(textLevelColor().name(), themeColor(ThemeRole::Border).name(), tonalFill().name(),
                     tonalText().name()));
        // A row taken from the list makes that entry current, so its id is
        // what the field holds.
        QObject::connect(completer, QOverload<const QString&>::of(&QCompleter::activated), combo,
                         [combo](const QString& text) {
                             const int row = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
                             if (row >= 0 && row != combo->currentIndex())
                                 combo->setCurrentIndex(row);
                         });
    }
    return combo;
}

QComboBox* makeItemPicker(QWidget* parent)
{
    GameAssets* assets = GameAssets::instance();
    const QVector<ItemPickerEntry> entries = assets ? itemPickerEntries(*assets) : QVector<ItemPickerEntry>();
    QComboBox* combo = makeItemPicker(entries, parent);
    QLineEdit* edit = combo->lineEdit();
    if (!entries.isEmpty() || !edit)
        return combo;
    // No names to search: the field says why (or that the data is being
    // read) and takes only a game id, so a typed name never becomes an item
    // id; its button leads to the versions page.
    edit->setPlaceholderText(gameDataState(false) == GameDataNotice::DataState::Building ? GameDataNotice::buildingText()
                                                                                         : GameDataNotice::text());
    combo->setToolTip(GameDataNotice::text() + QStringLiteral("；现在只能直接填物品 ID，如 minecraft:diamond_sword"));
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-z0-9_.\\-/:]*")), edit));
    QAction* open = edit->addAction(lineIcon(LineIcon::Download, themeColor(ThemeRole::TextDim), 14),
                                    QLineEdit::TrailingPosition);
    open->setObjectName(QStringLiteral("itemPickerOpenVersions"));
    open->setToolTip(QStringLiteral("去版本页安装原版"));
    QObject::connect(open, &QAction::triggered, combo, [combo] { GameDataNotice::leaveForVersionsPage(combo); });
    // The names arrive once the data does; what is typed stays.
    followGameData(combo, [combo, edit, open] {
        const QVector<ItemPickerEntry> arrived = itemPickerEntries(*GameAssets::instance());
        if (arrived.isEmpty()) {
            edit->setPlaceholderText(gameDataState(false) == GameDataNotice::DataState::Building
                                         ? GameDataNotice::buildingText()
                                         : GameDataNotice::text());
            return;
        }
        if (combo->count() > 0)
            return;
        const QString typed = edit->text();
        {
            const QSignalBlocker quiet(combo);
            addPickerEntries(combo, arrived);
            combo->setCurrentIndex(-1);
        }
        edit->setValidator(nullptr);
        edit->removeAction(open);
        open->deleteLater();
        edit->setPlaceholderText(kSearchHint);
        combo->setToolTip(QString());
        edit->setText(typed);
    });
    return combo;
}

QString itemPickerValue(const QComboBox* picker)
{
    const QString typed = picker->currentText().trimmed();
    const int current = picker->currentIndex();
    if (current >= 0 && picker->itemText(current) == picker->currentText())
        return picker->itemData(current, Qt::UserRole).toString();
    if (typed.isEmpty())
        return typed;
    QString byName;
    int nameMatches = 0;
    for (int row = 0; row < picker->count(); ++row) {
        const QString text = picker->itemText(row);
        const QString id = picker->itemData(row, Qt::UserRole).toString();
        if (text == typed || id == typed)
            return id;
        const int dot = text.indexOf(QStringLiteral(" · "));
        if (dot > 0 && QString::compare(text.left(dot), typed, Qt::CaseInsensitive) == 0) {
            byName = id;
            ++nameMatches;
        }
    }
    return nameMatches == 1 ? byName : typed;
}
