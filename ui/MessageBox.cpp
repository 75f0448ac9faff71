/*
 * Builds modal dialogs on the stack, runs each with exec() and turns the way it closed into a
 * return value. confirm() and info() are thin calls of box(), which lays out icon, texts and a row
 * of buttons; askText() builds its own dialog around a line edit. Button handlers write the
 * outcome into a field of the dialog, which is read after exec() returns. Two indexes steer box():
 * one picks the coloured button, the other the result of a dismissal and, unless negative, the
 * button Enter presses.
 */
#include "ui/MessageBox.h"

#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/ToolDialog.h"
#include "ui/WrappableText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace msg {
namespace {

// Any kind other than 2 or 1, unknown values included, falls through to the accent colour. The
// icon glyph in box() makes the same split, so a new kind needs a change in both places.
QColor kindColour(int kind)
{
    if (kind == 2)
        return themeColor(ThemeRole::Danger);
    if (kind == 1)
        return QColor(232, 165, 43);
    return accentRef();
}

// Texts here carry file names and server messages: plain text, wrapping
// anywhere so a long unbroken word cannot widen the box.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set before the text: Qt's default AutoText would render a file name that looks like HTML as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(wrappableText(text));
    return label;
}

class Box : public ToolDialog {
public:
    using ToolDialog::ToolDialog;
    // Index of the clicked button; box() reads it only when exec() reports Accepted, which the
    // button handlers cause through accept().
    int chosen = -1;
};

class TextBox : public ToolDialog {
public:
    using ToolDialog::ToolDialog;
    QLineEdit* edit = nullptr;
    // Tells OK from Cancel, since both handlers end in close() and the result of exec() is not
    // looked at.
    bool accepted = false;
};

} // namespace

int box(QWidget* parent, const QString& title, const QString& text, const QString& detail,
        const QStringList& buttons, int defaultIndex, int escapeIndex, int kind)
{
    const QColor colour = kindColour(kind);
    const QString textColour = textLevelColor().name();
    Box dialog(title, parent);
    dialog.setObjectName(QStringLiteral("msgBox"));
    dialog.setModal(true);
    dialog.removeScrollArea();
    dialog.setMinimumSize(0, 0);
    // 16777215 is Qt's largest widget size, so this lifts any upper limit set earlier.
    dialog.setMaximumSize(16777215, 16777215);
    dialog.setMinimumWidth(440);
    dialog.setMaximumWidth(680);

    auto* layout = new QVBoxLayout(dialog.content());
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* icon = new QLabel(kind == 2 || kind == 1 ? QStringLiteral("!") : QStringLiteral("i"), dialog.content());
    icon->setObjectName(QStringLiteral("msgIcon"));
    icon->setFixedSize(30, 30);
    icon->setAlignment(Qt::AlignCenter);
    // 15px is half of the fixed 30px side, which makes the square label a disc; change the two
    // together.
    icon->setStyleSheet(QStringLiteral("QLabel{background:%1;color:#FFFFFF;border-radius:15px;font-size:17px;"
                                       "font-weight:700;}")
                            .arg(fixedCssColour(colour)));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    const auto addText = [&](const QString& s, const QString& css, const char* name) {
        QLabel* label = plainLabel(s, dialog.content());
        label->setObjectName(QLatin1String(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        label->setMinimumWidth(360);
        label->setStyleSheet(css);
        column->addWidget(label);
    };
    addText(text, QStringLiteral("color:%1;font-size:13.5px;background:transparent;").arg(textColour), "msgText");
    if (!detail.isEmpty())
        addText(detail, QStringLiteral("color:%1;font-size:12px;background:transparent;").arg(mutedTextColor().name()),
                "msgDetail");
    top->addLayout(column, 1);
    layout->addLayout(top);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    // One template for both looks: %1 fill, %2 text, %3 border, %4 border on hover and focus.
    const QString css = QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:8px;"
                                       "padding:0 16px;font-size:12.5px;}QPushButton:hover{border-color:%4;}"
                                       "QPushButton:focus{border-color:%4;}");
    for (int i = 0; i < buttons.size(); ++i) {
        auto* b = new QPushButton(buttons.at(i), dialog.content());
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(32);
        if (i == defaultIndex)
            b->setStyleSheet(css.arg(fixedCssColour(colour), QStringLiteral("#FFFFFF"), fixedCssColour(colour),
                                     fixedCssColour(colour.lighter(112))));
        else
            b->setStyleSheet(css.arg(QStringLiteral("#FFFFFF"), textColour, themeColor(ThemeRole::Border).name(),
                                     themeColor(ThemeRole::BorderStrong).name()));
        // Enter goes to the escape button when there is one, so it takes the same way out as
        // Escape. Only with a negative escapeIndex does the coloured button get it. The rest lose
        // autoDefault, which would otherwise let them take Enter while focused.
        if (i == escapeIndex) {
            b->setDefault(true);
            b->setAutoDefault(true);
        } else if (i == defaultIndex && escapeIndex < 0) {
            b->setDefault(true);
        } else {
            b->setAutoDefault(false);
        }
        // i is copied because the loop moves on; dialog can be held by reference because exec()
        // returns before it goes out of scope.
        QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, i] {
            dialog.chosen = i;
            dialog.accept();
        });
        row->addWidget(b);
    }
    layout->addLayout(row);
    dialog.setFixedWidth(500);
    if (dialog.layout())
        dialog.layout()->setSizeConstraint(QLayout::SetFixedSize);
    return dialog.exec() == QDialog::Accepted ? dialog.chosen : escapeIndex;
}

bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& detail,
             const QString& okText, const QString& cancelText, bool danger)
{
    // Button 0 is okText and 1 is cancelText. Dismissing the box yields 1, so the comparison with
    // 0 gives false.
    return box(parent, title, text, detail, {okText, cancelText}, 0, 1, danger ? 2 : 0) == 0;
}

void info(QWidget* parent, const QString& title, const QString& text, const QString& detail, int kind)
{
    // With -1 as escapeIndex the only button also answers Enter; the result is not needed.
    box(parent, title, text, detail, {QStringLiteral("知道了")}, 0, -1, kind);
}

QString askText(QWidget* parent, const QString& title, const QString& label, const QString& initial, bool* ok)
{
    TextBox dialog(title, parent);
    dialog.setObjectName(QStringLiteral("msgAskText"));
    dialog.setModal(true);
    dialog.removeScrollArea();
    dialog.setMinimumSize(0, 0);
    dialog.setMaximumSize(16777215, 16777215);
    dialog.setMinimumWidth(460);
    const QString text = textLevelColor().name();
    auto* layout = new QVBoxLayout(dialog.content());
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(12);
    QLabel* prompt = plainLabel(label, dialog.content());
    prompt->setMinimumWidth(400);
    prompt->setStyleSheet(QStringLiteral("color:%1;font-size:13px;background:transparent;").arg(text));
    layout->addWidget(prompt);
    dialog.edit = new QLineEdit(initial, dialog.content());
    dialog.edit->setFixedHeight(34);
    dialog.edit->setStyleSheet(QStringLiteral("QLineEdit{background:%1;border:1px solid %2;border-radius:8px;"
                                              "padding:0 10px;color:%3;font-size:13px;}QLineEdit:focus{"
                                              "border-color:%4;}")
                                   .arg(QStringLiteral("#FFFFFF"), themeColor(ThemeRole::Border).name(), text,
                                        accent().name()));
    dialog.edit->selectAll();
    layout->addWidget(dialog.edit);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new TesselButton(QStringLiteral("取消"), TesselButton::Ghost, dialog.content());
    cancel->setFixedSize(80, 32);
    // QDialog may make an autoDefault button its default and click it on Enter. For Cancel that
    // would follow returnPressed and set accepted back to false, so both buttons opt out.
    cancel->setAutoDefault(false);
    auto* okButton = new TesselButton(QStringLiteral("确定"), TesselButton::Primary, dialog.content());
    okButton->setFixedSize(80, 32);
    okButton->setAutoDefault(false);
    row->addWidget(cancel);
    row->addWidget(okButton);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [&dialog] {
        dialog.accepted = false;
        dialog.close();
    });
    const auto confirmIt = [&dialog] {
        dialog.accepted = true;
        dialog.close();
    };
    QObject::connect(okButton, &QPushButton::clicked, &dialog, confirmIt);
    QObject::connect(dialog.edit, &QLineEdit::returnPressed, &dialog, confirmIt);
    dialog.edit->setFocus();
    // Without its scroll area the content decides the size, as for the other boxes.
    dialog.adjustSize();
    dialog.exec();
    // ok lets a caller tell a confirmed empty field from a cancelled one; it may be null.
    if (ok)
        *ok = dialog.accepted;
    return dialog.accepted ? dialog.edit->text() : QString();
}

} // namespace msg
