/*
 * Turns a chosen command template and the values entered in its form into the text of a game
 * command, shown together with its syntax, a note and the reason when it is refused. Picking a
 * list row sets currentTemplate and rebuilds the form; edits to the fields, a new target version
 * and arriving game data lead to regenerate(), which reads the fields back, checks them and calls
 * the template's builder. paramWidgets runs parallel to the template's params, so one position
 * means the same parameter in the widgets, the params and the value list. List rows and catalogue
 * indexes differ because category headings take up rows, so each row carries its catalogue index,
 * or -1 for a heading.
 */
#include "tools/commands/CommandDialog.h"

#include "formats/GameAssets.h"
#include "tools/GameDataFollow.h"
#include "tools/ToolFormWidgets.h"
#include "tools/commands/CommandBuilders.h"
#include "tools/commands/CommandCatalogue.h"
#include "tools/commands/ItemPicker.h"
#include "ui/Card.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

QString borderColour() { return themeColor(ThemeRole::Border).name(); }

// A decimal integer within the 32-bit signed range: an optional sign, then
// digits ("-0", "00" and "+5" pass; a lone sign does not).
bool isInt32(const QString& value)
{
    // toInt alone ignores surrounding whitespace, so the pattern settles the form and toInt is
    // left to settle the range.
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]+$"));
    if (!shape.match(value).hasMatch())
        return false;
    bool ok = false;
    // The number itself is dropped; what counts is ok. "2147483648" fits the pattern but fails
    // here, being one above the 32-bit maximum.
    value.toInt(&ok, 10);
    return ok;
}

// What a combo row hands to the builder: the picked entry's value, or the
// shown text when the value is empty ("无|" gives "无"). In an editable
// combo, text typed over a picked entry wins over that entry, unless it is
// the text of another entry exactly.
QString comboValue(const QComboBox* combo)
{
    // Typing in an editable combo can leave currentIndex on the entry picked before, so a shown
    // text that differs from that entry's text is the sign of typed input.
    int index = combo->currentIndex();
    if (combo->isEditable() && (index < 0 || combo->currentText() != combo->itemText(index))) {
        index = combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0)
            return combo->currentText();
    }
    // An index of -1, as in an empty combo, yields an invalid variant and so an empty string; the
    // fallback below then returns whatever text is shown.
    const QString data = combo->itemData(index, Qt::UserRole).toString();
    if (!data.isEmpty())
        return data;
    return combo->isEditable() ? combo->currentText() : combo->itemText(index);
}

// The block a value names: its states "[...]" and data "{...}" are not part
// of the id.
QString blockIdOf(const QString& value)
{
    // The earliest of the two brackets ends the id, whichever is found first. In "chest{Items:[]}"
    // the '[' at 12 sets end to 12, then the '{' at 5 lowers it to 5, which leaves "chest".
    // Without a bracket the whole value is kept.
    int end = value.size();
    for (const QChar stop : {QLatin1Char('['), QLatin1Char('{')}) {
        const int at = value.indexOf(stop);
        if (at >= 0)
            end = qMin(end, at);
    }
    return value.left(end).trimmed();
}

// "锋利（sharpness）" for an id of the form's list, the id alone otherwise.
QString enchantmentName(const QString& id)
{
    // The comparison is exact and the table's ids have no namespace, so "minecraft:sharpness"
    // finds no entry and comes back as typed. The space added in that case separates the id from
    // the message text that follows it.
    for (int i = 0; i < enchantmentChoiceCount; ++i) {
        if (id == QLatin1String(enchantmentChoices[i].id))
            return QStringLiteral("%1（%2）").arg(QString::fromUtf8(enchantmentChoices[i].name), id);
    }
    return id + QLatin1Char(' ');
}

// Fills a fixed list with the shown part of each preset as text and its value part as user data,
// the role from which comboValue later reads the result.
QComboBox* choiceCombo(const CommandParam& param)
{
    auto* combo = new QComboBox;
    for (const QString& preset : param.presets)
        combo->addItem(presetLabel(preset), presetValue(preset));
    // An empty initial value leaves the combo on its first entry, which became current when it was
    // added.
    if (!param.value.isEmpty()) {
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemData(i, Qt::UserRole).toString() == param.value) {
                combo->setCurrentIndex(i);
                // With duplicate values the first one wins.
                break;
            }
        }
    }
    styleFormCombo(combo);
    return combo;
}

} // namespace

// Lays out the search box and template list on the left, the parameter card and the output card on
// the right, then wires the signals and selects the first template. The widgets have to exist
// before that selection, because it runs through rebuildForm() and regenerate(), which fill them.
CommandDialog::CommandDialog(QWidget* parent)
    : ToolDialog(QStringLiteral("命令生成器"), parent)
{
    resize(1020, 680);
    const QString text = textLevelColor().name();
    const QString muted = mutedTextColor().name();
    const QString border = borderColour();

    auto* main = new QHBoxLayout(content());
    main->setContentsMargins(0, 4, 0, 0);
    main->setSpacing(16);

    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    searchEdit = styledLineEdit(QStringLiteral("搜索命令，如 give / 传送 / 附魔"), content());
    left->addWidget(searchEdit, 0);
    templateList = new QListWidget(content());
    templateList->setFixedWidth(196);
    // Long titles are elided; the column never scrolls sideways.
    templateList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    templateList->setTextElideMode(Qt::ElideRight);
    templateList->setStyleSheet(
        QStringLiteral("QListWidget{background:transparent;border:none;font-size:12px;color:%1;outline:none;}"
                       "QListWidget::item{padding:7px 11px;border-radius:9px;margin:1px 0;}"
                       "QListWidget::item:selected{background:%2;color:%3;font-weight:600;}"
                       "QListWidget::item:disabled{color:%4;font-size:10px;font-weight:700;}")
            .arg(text, tonalFill().name(), tonalText().name(), muted));
    left->addWidget(templateList, 1);
    main->addLayout(left, 0);

    const QVector<CommandTemplate>& catalogue = commandCatalogue();
    QString category;
    for (int i = 0; i < catalogue.size(); ++i) {
        const CommandTemplate& t = catalogue.at(i);
        // Headings come from a change of category between neighbours, so templates of one category
        // must stand together in the catalogue or its heading would appear twice. The test for i
        // == 0 gives the first template a heading even if its category is empty.
        if (i == 0 || t.category != category) {
            category = t.category;
            auto* heading = new QListWidgetItem(category, templateList);
            // Without flags a heading can't be selected, and it takes the ":disabled" style set
            // above. The -1 is what selectTemplate() and filterTemplates() recognise it by.
            heading->setFlags(Qt::NoItemFlags);
            heading->setData(Qt::UserRole, -1);
        }
        auto* item = new QListWidgetItem(t.title, templateList);
        // The catalogue index goes with the row because the two numbers drift apart by one with
        // each heading: row 1 holds index 0.
        item->setData(Qt::UserRole, i);
        item->setToolTip(t.syntax);
    }

    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    main->addLayout(right, 1);

    auto* paramCard = new Card(content());
    auto* paramLayout = cardColumn(paramCard, 16, 14, 16, 14, 8);
    auto* paramHeader = new QHBoxLayout;
    paramHeader->addWidget(sectionLabel(QStringLiteral("参数")));
    paramHeader->addStretch();
    errorLabel = new QLabel;
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(themeColor(ThemeRole::Warning).name()));
    paramHeader->addWidget(errorLabel);
    paramHeader->addSpacing(12);
    paramHeader->addWidget(sectionLabel(QStringLiteral("游戏版本")));
    versionCombo = targetVersionCombo(paramCard);
    paramHeader->addWidget(versionCombo);
    paramLayout->addLayout(paramHeader);
    // The host and its layout stay in place; rebuildForm() exchanges just the rows inside them.
    formHost = new QWidget(paramCard);
    formLayout = new QVBoxLayout(formHost);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(7);
    paramLayout->addWidget(formHost, 1);
    right->addWidget(paramCard, 1);

    auto* outputCard = new Card(content());
    auto* outputLayout = cardColumn(outputCard, 16, 12, 16, 12, 8);
    auto* outputHeader = new QHBoxLayout;
    outputHeader->addWidget(sectionLabel(QStringLiteral("生成的命令")));
    outputHeader->addStretch();
    auto* copy = new QPushButton(QStringLiteral("复制"), outputCard);
    copy->setObjectName(QStringLiteral("copyCommand"));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setFixedHeight(30);
    copy->setMinimumWidth(76);
    copy->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:8px;"
                                       "font-size:12px;}")
                            .arg(QStringLiteral("#FFFFFF"), text, border));
    outputHeader->addWidget(copy);
    outputLayout->addLayout(outputHeader);
    output = new QLabel(outputCard);
    output->setObjectName(QStringLiteral("cmdOutput"));
    // Typed values reach the command unchanged, so they must never be read
    // as markup.
    output->setTextFormat(Qt::PlainText);
    output->setWordWrap(true);
    output->setTextInteractionFlags(Qt::TextSelectableByMouse);
    output->setMinimumHeight(56);
    output->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    output->setStyleSheet(QStringLiteral("background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:10px;"
                                         "font-family:Consolas,'DejaVu Sans Mono',monospace;font-size:12px;")
                              .arg(QStringLiteral("#F4F7FD"), text, border));
    outputLayout->addWidget(output);
    infoLabel = new QLabel(outputCard);
    infoLabel->setTextFormat(Qt::PlainText);
    infoLabel->setWordWrap(true);
    infoLabel->setStyleSheet(QStringLiteral("color:%1;font-size:11px;line-height:1.6;").arg(muted));
    outputLayout->addWidget(infoLabel);
    right->addWidget(outputCard, 0);

    // These connections must precede setCurrentRow() below, since the first form is built by the
    // signal it sends.
    connect(searchEdit, &QLineEdit::textChanged, this, &CommandDialog::filterTemplates);
    connect(templateList, &QListWidget::currentRowChanged, this, &CommandDialog::selectTemplate);
    connect(copy, &QPushButton::clicked, this, &CommandDialog::copyCommand);
    connect(versionCombo, &QComboBox::currentTextChanged, this, &CommandDialog::regenerate);
    // The ids a version knows may arrive while the dialog is open.
    followGameData(this, [this] { regenerate(); });

    // Row 0 is the first category heading, so row 1 is the first template.
    templateList->setCurrentRow(1);
    if (paramWidgets.isEmpty())
        rebuildForm();
    regenerate();
}

CommandDialog::~CommandDialog() = default;

// Row -1 (no current row) and headings are ignored, which leaves the last chosen template and its
// form as they are.
void CommandDialog::selectTemplate(int row)
{
    if (row < 0)
        return;
    const QListWidgetItem* item = templateList->item(row);
    if (!item)
        return;
    const int index = item->data(Qt::UserRole).toInt();
    if (index < 0)
        return;
    // Selecting the template already shown keeps the values typed into its form. A template
    // without parameters passes the second test each time, but its rebuild has no input to lose.
    if (index != currentTemplate || paramWidgets.isEmpty()) {
        currentTemplate = index;
        rebuildForm();
    }
}

// Replaces the rows with one field per parameter of currentTemplate, in parameter order, and then
// regenerates the command. An index outside the catalogue leaves the form empty.
void CommandDialog::rebuildForm()
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of here.
    // deleteLater() waits for the event loop, hence the hide(): the old row would otherwise stay
    // visible until then. The closing stretch has no widget.
    while (QLayoutItem* item = formLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old fields are about to be deleted, and formValues() would follow these pointers.
    paramWidgets.clear();

    const QVector<CommandTemplate>& catalogue = commandCatalogue();
    if (currentTemplate < 0 || currentTemplate >= catalogue.size())
        return;
    const CommandTemplate& t = catalogue.at(currentTemplate);
    for (const CommandParam& param : t.params) {
        QWidget* field = nullptr;
        switch (param.kind) {
        case KindText:
        case KindBlock:
        case KindInteger: {
            QLineEdit* edit = styledLineEdit(param.placeholder, formHost);
            edit->setText(param.value);
            // The validator still lets unfinished input such as a lone "-" stand in the field,
            // which is why regenerate() checks the text again with isInt32().
            if (param.kind == KindInteger)
                edit->setValidator(new QIntValidator(-2147483647, 2147483647, edit));
            field = edit;
            break;
        }
        case KindChoice:
            field = choiceCombo(param);
            break;
        case KindItem:
            field = makeItemPicker(this);
            break;
        case KindEntity:
            field = tableCombo(entityChoices, entityChoiceCount);
            break;
        case KindEffect:
            field = tableCombo(effectChoices, effectChoiceCount);
            break;
        case KindEnchantment:
            field = tableCombo(enchantmentChoices, enchantmentChoiceCount);
            break;
        case KindGameRule:
            field = tableCombo(gameRuleChoices, gameRuleChoiceCount);
            break;
        // An unknown kind gets a field too, so that paramWidgets keeps one entry per parameter and
        // later positions do not shift.
        default:
            field = styledLineEdit(param.placeholder, formHost);
            break;
        }
        formLayout->addWidget(labelledRow(param.label, field));
        paramWidgets.append(field);
        // Connected after the initial text or preset is set, so filling in those defaults does not
        // run regenerate() on a half-built form; the call after the loop does it once.
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            connect(edit, &QLineEdit::textChanged, this, &CommandDialog::regenerate);
        else if (auto* combo = qobject_cast<QComboBox*>(field))
            connect(combo, &QComboBox::currentTextChanged, this, &CommandDialog::regenerate);
    }
    formLayout->addStretch(1);
    regenerate();
}

// Checks the form values and writes the command, the message and the info text. Two kinds of
// finding are kept apart: an error is shown while the command is still built, a refusal leaves the
// output empty.
void CommandDialog::regenerate()
{
    const QVector<CommandTemplate>& catalogue = commandCatalogue();
    if (!output || currentTemplate < 0 || currentTemplate >= catalogue.size())
        return;
    const CommandTemplate& t = catalogue.at(currentTemplate);
    const QStringList values = formValues();
    const GameVersion version = targetVersion();
    QString error;
    // What the game would refuse gives no command at all.
    QString refusal;
    // The version is judged first. Later checks set a refusal only while there is none, so the
    // first reason found is the one shown.
    if (!t.range.contains(version))
        refusal = QStringLiteral("此模板适用于 %1，所选的 %2 没有这种写法")
                      .arg(t.range.text(), versionCombo ? versionCombo->currentText() : version.text());
    QString enchantment;
    for (int i = 0; i < values.size() && i < t.params.size(); ++i) {
        const QString& value = values.at(i);
        switch (t.params.at(i).kind) {
        case KindInteger:
            // An empty integer is let through to the builder. A bad one such as "-" sets error
            // without stopping the command, and a later bad row overwrites the message of an
            // earlier one.
            if (!value.isEmpty() && !isInt32(value))
                error = QStringLiteral("第 %1 项不是整数").arg(i + 1);
            else if (!value.isEmpty() && !enchantment.isEmpty() && refusal.isEmpty()) {
                // A result of 0 or less is taken as no known limit. With a limit of 5, level 5
                // passes and level 6 is refused.
                const int most = commandbuilders::enchantmentMaxLevel(enchantment);
                if (most > 0 && value.toInt() > most)
                    refusal = QStringLiteral("%1最高 %2 级，游戏不接受 %3 级").arg(enchantmentName(enchantment)).arg(most).arg(value);
            }
            break;
        case KindItem:
            // The shape of the id comes first, because missingIdReason() is silent about text that
            // is not an id.
            if (!value.isEmpty() && !commandbuilders::isGameId(value) && refusal.isEmpty())
                refusal = QStringLiteral("第 %1 项不是物品 ID：%2（请从列表选取，或写 minecraft:diamond_sword 这样的 ID）")
                              .arg(i + 1)
                              .arg(value);
            else if (refusal.isEmpty())
                refusal = missingIdReason(gamedata::IdKind::Item, value, i);
            break;
        case KindBlock:
            if (refusal.isEmpty())
                refusal = missingIdReason(gamedata::IdKind::Block, blockIdOf(value), i);
            break;
        case KindEntity:
            if (refusal.isEmpty())
                refusal = missingIdReason(gamedata::IdKind::Entity, value, i);
            break;
        case KindEffect:
            if (refusal.isEmpty())
                refusal = missingIdReason(gamedata::IdKind::Effect, value, i);
            break;
        case KindEnchantment:
            // Kept for the integer rows that follow, so a template must list the enchantment
            // before its level for the limit to be checked.
            enchantment = value;
            break;
        default:
            break;
        }
    }
    // Calling an empty std::function would throw, hence the test of build. On a refusal the label
    // is cleared, so no earlier command stays behind to be copied.
    output->setText(!refusal.isEmpty() || !t.build ? QString() : t.build(values, version));
    errorLabel->setText(refusal.isEmpty() ? error : refusal);
    QString versions = t.version;
    // A release newer than the tools' tables speaks, as far as they know,
    // the newest forms they have.
    const GameVersion known = newestKnownFormsVersion();
    if (known < version)
        versions += QStringLiteral("（%1 比工具已知写法的最新版本 %2 更新，按 %2 的写法生成）").arg(version.text(), known.text());
    // The three texts go in through a single arg() call, so a "%1" inside the syntax or the note
    // would not be taken for a placeholder.
    infoLabel->setText(QStringLiteral("语法：%1\n说明：%2\n版本：%3").arg(t.syntaxFor(version), t.note, versions));
}

// Returns one value per field in form order, with an empty string for a widget of another type, so
// that positions keep matching the template's params.
QStringList CommandDialog::formValues() const
{
    QStringList values;
    values.reserve(paramWidgets.size());
    const QVector<CommandTemplate>& catalogue = commandCatalogue();
    const bool known = currentTemplate >= 0 && currentTemplate < catalogue.size();
    for (int i = 0; i < paramWidgets.size(); ++i) {
        QWidget* w = paramWidgets.at(i);
        // An item picker can be a combo as well, so the widget type alone does not tell how to
        // read it; the parameter's kind decides between itemPickerValue() and comboValue().
        const bool item = known && i < catalogue.at(currentTemplate).params.size()
                          && catalogue.at(currentTemplate).params.at(i).kind == KindItem;
        if (auto* combo = qobject_cast<QComboBox*>(w))
            values << (item ? itemPickerValue(combo) : comboValue(combo));
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            values << edit->text().trimmed();
        else
            values << QString();
    }
    return values;
}

// Works in two passes: the first hides templates whose title and newest syntax both lack the
// query, the second reads that visibility to decide about the headings. An empty query shows
// everything again.
void CommandDialog::filterTemplates(const QString& text)
{
    const QString query = text.trimmed();
    const QVector<CommandTemplate>& catalogue = commandCatalogue();
    for (int row = 0; row < templateList->count(); ++row) {
        QListWidgetItem* item = templateList->item(row);
        const int index = item->data(Qt::UserRole).toInt();
        if (index < 0 || index >= catalogue.size())
            continue;
        const CommandTemplate& t = catalogue.at(index);
        item->setHidden(!query.isEmpty() && !t.title.contains(query, Qt::CaseInsensitive)
                        && !t.syntax.contains(query, Qt::CaseInsensitive));
    }
    // A heading stays while a visible template follows it before the next one.
    QListWidgetItem* heading = nullptr;
    bool anyVisible = false;
    // Settles the heading collected so far. It captures by reference, so it sees the current
    // heading and flag, and it does nothing before the first heading is met.
    const auto closeHeading = [&] {
        if (heading)
            heading->setHidden(!query.isEmpty() && !anyVisible);
    };
    for (int row = 0; row < templateList->count(); ++row) {
        QListWidgetItem* item = templateList->item(row);
        // A new heading ends the previous group. With heading A, a hidden template, heading B and
        // a visible one, reaching B hides A, and the call after the loop keeps B.
        if (item->data(Qt::UserRole).toInt() < 0) {
            closeHeading();
            heading = item;
            anyVisible = false;
        } else if (!item->isHidden()) {
            anyVisible = true;
        }
    }
    // No further heading follows the last group, so it has to be settled here.
    closeHeading();
}

// Returns the message for an id that the game data lacks, or an empty string when there is no
// objection, which includes having no data to judge by. The row counts from 0 and is shown from 1.
QString CommandDialog::missingIdReason(gamedata::IdKind kind, const QString& id, int row) const
{
    // Without game data only the shape of an id can be checked.
    if (id.isEmpty() || !commandbuilders::isGameId(id))
        return QString();
    const QString target = versionCombo && !versionCombo->currentData().toString().isEmpty()
                               ? versionCombo->currentData().toString()
                               : targetVersion().text();
    // The ids returned may belong to another version than the one asked for; ids->version names
    // their source, and the message below says so when the two differ.
    const gamedata::VersionIds* ids = GameAssets::instance()->idsFor(target);
    if (!ids || ids->has(kind, id))
        return QString();
    // The last branch stands for every remaining kind, so passing a new kind here needs its own
    // name added first.
    const QString kindName = kind == gamedata::IdKind::Item    ? QStringLiteral("物品")
                             : kind == gamedata::IdKind::Block ? QStringLiteral("方块")
                             : kind == gamedata::IdKind::Entity ? QStringLiteral("实体")
                                                                : QStringLiteral("状态效果");
    QString reason = QStringLiteral("第 %1 项：%2 的游戏数据里没有%3 %4，游戏会拒绝这条命令")
                         .arg(row + 1)
                         .arg(ids->version, kindName, id);
    if (ids->version != target)
        reason += QStringLiteral("（所选的 %1 未安装，按已安装的最新版本 %2 判断）").arg(target, ids->version);
    return reason;
}

GameVersion CommandDialog::targetVersion() const
{
    return chosenTargetVersion(versionCombo);
}

// Takes the text from the label instead of building it again, so the clipboard gets exactly what
// is shown.
void CommandDialog::copyCommand()
{
    QApplication::clipboard()->setText(output->text());
}
