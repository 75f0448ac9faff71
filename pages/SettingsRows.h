#pragma once

#include <QLabel>
#include <QList>
#include <QString>

class Card;
class QVBoxLayout;

// A one-line label that elides its text at the right to its width and can
// shrink to nothing, so a long hint never widens its row; the whole text
// stays readable in the tooltip.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The row builders of the settings page. Each returns a new widget without
// parent; the layout it goes into takes it.
namespace settingsrows {

// A hint label: elided, muted, 10 pt unless said.
ElidedLabel* hintLabel(const QString& text, int pointSize = 10);
// Title, hint and control stacked (object name "settingRow").
QWidget* stackedSettingRow(const QString& title, const QString& hint, QWidget* control);
// Title and hint at the left, the control at the right; stacked when the
// control is or holds a line edit.
QWidget* settingRow(const QString& title, const QString& hint, QWidget* control);
// The title and subtitle at the top of a group.
QWidget* cardHeader(const QString& title, const QString& subtitle);
// A row of the translation group, appended to its layout; the hint label
// goes to *hint when that is not null.
QWidget* translationRow(QVBoxLayout* card, const QString& title, const QString& hint, QWidget* control,
                        QLabel** hintOut = nullptr);

// The widgets side by side without margins, a stretch after them when asked.
QWidget* hbox(const QList<QWidget*>& widgets, int spacing, bool stretch = false);
// A group of the page: a card with its layout (margins 18, 16, 18, 16,
// spacing 6) and header, 4 px of space below it when asked.
QVBoxLayout* newCard(Card** out, const QString& name, const QString& title, const QString& subtitle,
                     bool extraSpace = true);

} // namespace settingsrows
