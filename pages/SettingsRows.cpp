/*
 * Builds the labels, rows and cards the settings page is put together from. The row builders
 * create a parentless widget, fill its layout with title, hint and control, and return it;
 * translationRow also appends the row to the layout it is given. Hints are mostly ElidedLabels,
 * which give up width before the control does. newCard makes the surrounding card and returns the
 * layout that further rows are added to.
 */
#include "pages/SettingsRows.h"

#include "ui/Card.h"
#include "ui/LabelMaker.h"
#include "ui/Theme.h"
#include "ui/ThemeStyleSheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // Ignored makes the layout disregard the text's width: the label takes whatever width is left.
    // The height stays that of one line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Set once for the initial text; whoever calls setText later must set the tooltip too.
    setToolTip(text);
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    // QLabel's own minimum would be the width of the unwrapped text, which would keep the row from
    // getting narrower.
    hint.setWidth(1);
    return hint;
}

// Draws the text itself instead of calling QLabel, so text() keeps the full string and the cut is
// worked out afresh for the current width at each paint. The text is centred vertically whatever
// the label's alignment says.
void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::Current, QPalette::WindowText));
    p.setFont(font());
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    p.drawText(area, int((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), shown);
}

namespace settingsrows {

namespace {

QString labelStyle(const QString& colour, int pointSize, int weight)
{
    return QStringLiteral("color:%1;").arg(themedTextColor(colour)) + cssFont(pointSize, weight);
}

bool holdsLineEdit(QWidget* control)
{
    // findChild searches all levels, so an edit placed beside a button with hbox also makes
    // settingRow stack its parts.
    return qobject_cast<QLineEdit*>(control) || control->findChild<QLineEdit*>();
}

QWidget* newRow()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("settingRow"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    return row;
}

} // namespace

ElidedLabel* hintLabel(const QString& text, int pointSize)
{
    auto* label = new ElidedLabel(text);
    // The style sheet below sets size and weight as well, but it has no property for the hinting
    // preference, so a QFont is needed too.
    QFont font = uiFont(pointSize, 50);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    label->setFont(font);
    label->setStyleSheet(labelStyle(QStringLiteral("#8A8A8A"), pointSize, 50));
    return label;
}

QWidget* stackedSettingRow(const QString& title, const QString& hint, QWidget* control)
{
    QWidget* row = newRow();
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(7);
    layout->addWidget(makeLabel(title, 12, 63, QStringLiteral("#E8E8E8"), LabelSheetFont));
    // Without a hint no label is added, as an empty one would still take up height and spacing.
    // Here the hint wraps instead of being elided.
    if (!hint.isEmpty()) {
        QLabel* hintText = makeLabel(hint, 10, 50, QStringLiteral("#8A8A8A"), LabelSheetFont);
        hintText->setWordWrap(true);
        layout->addWidget(hintText);
    }
    layout->addWidget(control);
    return row;
}

QWidget* settingRow(const QString& title, const QString& hint, QWidget* control)
{
    QWidget* row = newRow();
    if (holdsLineEdit(control)) {
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(7);
        layout->addWidget(makeLabel(title, 12, 63, QStringLiteral("#E8E8E8"), LabelSheetFont));
        if (!hint.isEmpty())
            layout->addWidget(hintLabel(hint));
        // Drops a minimum width set earlier, so that the stacked control can shrink with the page.
        control->setMinimumWidth(0);
        layout->addWidget(control);
        return row;
    }
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeLabel(title, 12, 63, QStringLiteral("#E8E8E8"), LabelSheetFont));
    if (!hint.isEmpty())
        texts->addWidget(hintLabel(hint));
    // The stretch gives spare width to the texts, while the control keeps its own size at the
    // right edge.
    layout->addLayout(texts, 1);
    layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

QWidget* cardHeader(const QString& title, const QString& subtitle)
{
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(makeLabel(title, 14, 75, QStringLiteral("#FFFFFF"), LabelSheetFont));
    layout->addWidget(hintLabel(subtitle, 11));
    return header;
}

QWidget* translationRow(QVBoxLayout* card, const QString& title, const QString& hint, QWidget* control,
                        QLabel** hintOut)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* titleLabel = new QLabel(title);
    titleLabel->setStyleSheet(QStringLiteral("color:%1;font-size:13px;").arg(textLevelColor().name()));
    texts->addWidget(titleLabel);
    ElidedLabel* hintText = hintLabel(hint, 11);
    texts->addWidget(hintText);
    layout->addLayout(texts, 1);
    // Replaces width limits set earlier on the control; a caller that wants others must set them
    // after this call, as buildTranslationCard does.
    control->setMinimumWidth(180);
    control->setMaximumWidth(380);
    // Lets a combo box follow its longest item, still within the 180 to 380 set above.
    if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    card->addWidget(row);
    // The label stays owned by the row; the caller gets it only to change its text later.
    if (hintOut)
        *hintOut = hintText;
    return row;
}

QWidget* hbox(const QList<QWidget*>& widgets, int spacing, bool stretch)
{
    auto* w = new QWidget;
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : widgets)
        layout->addWidget(child);
    if (stretch)
        layout->addStretch(1);
    return w;
}

// The returned layout is already installed on the card, so widgets added to it become the card's
// children. out is written without a check and must not be null.
QVBoxLayout* newCard(Card** out, const QString& name, const QString& title, const QString& subtitle,
                     bool extraSpace)
{
    auto* card = new Card;
    if (!name.isEmpty())
        card->setObjectName(name);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(6);
    layout->addWidget(cardHeader(title, subtitle));
    if (extraSpace)
        layout->addSpacing(4);
    *out = card;
    return layout;
}

} // namespace settingsrows
