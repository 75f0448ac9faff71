/*
 * Builds and styles the controls that the tool dialogs share, so that their forms look alike. The
 * builders return plain Qt widgets whose style sheets are filled with theme colours at the time of
 * the call; a widget does not pick up later colour changes from here. The two version functions
 * form a pair: one stores version ids as combo data, the other parses the chosen id back into a
 * version.
 */
#include "tools/ToolFormWidgets.h"

#include "tools/commands/CommandCatalogue.h"
#include "tools/commands/GameVersion.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

QString fieldBackground() { return QStringLiteral("#FFFFFF"); }
QString formText() { return textLevelColor().name(); }
QString formBorder() { return themeColor(ThemeRole::Border).name(); }

} // namespace

QLabel* sectionLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(mutedTextColor().name()));
    return label;
}

// The field moves into the row through the layout, so deleting the row deletes the field too. The
// row itself has no parent and belongs to the caller until it is placed in a layout or given one.
QWidget* labelledRow(const QString& label, QWidget* field)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel* caption = sectionLabel(label);
    caption->setFixedWidth(72);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A caption longer than the column wraps instead of losing its start.
    caption->setWordWrap(true);
    layout->addWidget(caption, 0);
    layout->addWidget(field, 1);
    return row;
}

QLineEdit* styledLineEdit(const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(32);
    // All five values go into one arg call, so the placeholders are matched by number: %5, the
    // selection colour, may appear before %4, the focus border.
    edit->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;"
                                       "padding:0 10px;font-size:12px;selection-background-color:%5;}"
                                       "QLineEdit:focus{border-color:%4;}")
                            .arg(fieldBackground(), formText(), formBorder(), accent().name(), tonalFill().name()));
    return edit;
}

void styleFormCombo(QComboBox* combo)
{
    if (!combo)
        return;
    combo->setMinimumHeight(32);
    combo->setStyleSheet(
        QStringLiteral("QComboBox{background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:0 10px;"
                       "font-size:12px;}QComboBox:focus{border-color:%4;}QComboBox QAbstractItemView{background:%1;"
                       "color:%2;border:1px solid %3;selection-background-color:%5;selection-color:%6;outline:none;}")
            .arg(fieldBackground(), formText(), formBorder(), accent().name(), tonalFill().name(), tonalText().name()));
}

QComboBox* tableCombo(const ChoicePair* entries, int count)
{
    auto* combo = new QComboBox;
    // A null table gives an empty combo, whatever the count; otherwise count must not exceed the
    // array length.
    for (int i = 0; entries && i < count; ++i) {
        const QString value = QString::fromLatin1(entries[i].id);
        // The visible text joins name and id, but the id alone is the user data, so code reading
        // the choice should use currentData and not the text.
        combo->addItem(QStringLiteral("%1 · %2").arg(QString::fromUtf8(entries[i].name), value), value);
    }
    styleFormCombo(combo);
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
    return combo;
}

void styleSwatchButton(QAbstractButton* button, const QColor& colour)
{
    if (!button)
        return;
    // Lightness runs from 0 to 255 and is the mean of the largest and smallest channel. #2E7DE0
    // gives (224 + 46) / 2 = 135 and gets white text; #9B5CF0 gives (240 + 92) / 2 = 166 and gets
    // dark text.
    const QString text = colour.lightness() <= 140 ? QStringLiteral("#FFFFFF") : QStringLiteral("#1B2635");
    // Written so that the dark theme's style-sheet transform leaves the
    // swatch its own colour.
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:8px;"
                                         "font-size:11px;}")
                              .arg(fixedCssColour(colour), fixedCssColour(QColor(text)), fixedCssColour(colour.darker(140))));
    button->setText(colour.name().toUpper());
}

QVBoxLayout* cardColumn(QWidget* card, int left, int top, int right, int bottom, int spacing)
{
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(spacing);
    return layout;
}

QTextBrowser* darkPreview(int padding, int fontPx, QWidget* parent)
{
    auto* view = new QTextBrowser(parent);
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    QPalette palette = view->palette();
    // The palette carries the same two colours as the style sheet, in all three groups, so they
    // also hold while the window is inactive or the view disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, QBrush(QColor(QStringLiteral("#141414"))));
        palette.setBrush(group, QPalette::Text, QBrush(QColor(QStringLiteral("#F2F2F2"))));
    }
    view->setPalette(palette);
    view->setStyleSheet(QStringLiteral("QTextBrowser{background:#141414;border:1px solid #3A3A3A;border-radius:10px;"
                                       "padding:%1px;color:#F2F2F2;font-size:%2px;}")
                            .arg(padding)
                            .arg(fontPx));
    return view;
}

GameVersion chosenTargetVersion(const QComboBox* combo)
{
    // A null combo, or one without a current entry, leads to an invalid version and so to the
    // fallback below.
    const GameVersion chosen = combo ? GameVersion::parse(combo->currentData().toString()) : GameVersion();
    return chosen.isValid() ? chosen.syntaxRelease() : newestKnownFormsVersion();
}

QComboBox* targetVersionCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("targetVersion"));
    combo->setFixedWidth(112);
    QStringList versions = targetVersionIds();
    const GameVersion launch = launchGameVersion();
    if (!versions.contains(launch.text())) {
        // A launch version outside the list (newer, or older than the
        // syntax the tools speak) still takes its place in order.
        int at = 0;
        // The list runs from newest to oldest, so this skips the releases newer than the launch
        // version. With 1.21, 1.20, 1.19 and a launch version of 1.20.4 it stops at index 1,
        // before 1.20; a version older than the whole list ends up last.
        while (at < versions.size() && launch < GameVersion::parse(versions.at(at)))
            ++at;
        versions.insert(at, launch.text());
    }
    for (const QString& id : versions)
        combo->addItem(id, id);
    combo->setCurrentIndex(qMax(0, versions.indexOf(launch.text())));
    styleFormCombo(combo);
    return combo;
}
