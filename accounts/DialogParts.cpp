#include "accounts/DialogParts.h"

#include "ui/LabelMaker.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeStyleSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVariant>
#include <QVBoxLayout>

namespace dialogparts {

QLabel* label(const QString& text, int pointSize, int weight, const QColor& colour, QWidget* parent)
{
    QLabel* l = makeLabel(text, pointSize, weight, QString(), LabelPlainText, parent);
    // setColour reads the font as made, not as the sheets resolved it.
    setFont(l, uiFont(pointSize, weight));
    setColour(l, colour);
    return l;
}

void setColour(QLabel* label, const QColor& colour, bool keepInDark)
{
    // The application style sheet gives every widget its font family and
    // size, which would override the label's own font; the label's sheet
    // states them again, the size as pixels two above the point size: in
    // line with the sheet's 14 px body text, where true points would not
    // fit the dialog's card.
    // font() already reads back the style sheet's font: the label keeps its
    // own in a property.
    const QFont f = label->property("designFont").value<QFont>();
    const int cssWeight = f.weight() >= 75 ? 700 : f.weight() >= 63 ? 600 : 400;
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;font-family:\"%2\";"
                                        "font-size:%3px;font-weight:%4;")
                             .arg(keepInDark ? fixedCssColour(colour) : colour.name(), f.family())
                             .arg(f.pointSize() + 2)
                             .arg(cssWeight));
}

void setFont(QLabel* label, const QFont& font)
{
    label->setProperty("designFont", font);
    label->setFont(font);
}

QWidget* footer(int height, int cornerRadius, QWidget* parent)
{
    auto* foot = new QWidget(parent);
    foot->setObjectName(QStringLiteral("dialogFooter"));
    foot->setAttribute(Qt::WA_StyledBackground);
    foot->setFixedHeight(height);
    foot->setStyleSheet(QStringLiteral("QWidget#dialogFooter{background:%1;border-top:1px solid %2;"
                                       "border-bottom-left-radius:%3px;border-bottom-right-radius:%3px;}")
                            .arg(QStringLiteral("#F8FBFF"), QStringLiteral("#C9D5E8"))
                            .arg(cornerRadius));
    return foot;
}

QWidget* header(const QString& title, const QString& subtitle, int cornerRadius, QWidget* parent, TesselButton** close)
{
    auto* head = new QWidget(parent);
    head->setFixedHeight(56);
    // Scoped to the header itself, so that its border does not repeat
    // under every label inside.
    head->setObjectName(QStringLiteral("dialogHeader"));
    head->setAttribute(Qt::WA_StyledBackground);
    head->setStyleSheet(QStringLiteral("QWidget#dialogHeader{background:#F8FBFF;border-bottom:1px solid #C9D5E8;"
                                       "border-top-left-radius:%1px;border-top-right-radius:%1px;}")
                            .arg(cornerRadius));
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(20, 0, 12, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(label(title, 17, 75, textLevelColor(), head));
    column->addWidget(label(subtitle, 11, 50, dimTextColor(), head));
    row->addLayout(column, 1);
    auto* x = new TesselButton(QStringLiteral("✕"), TesselButton::Ghost, head);
    x->setFixedSize(30, 30);
    row->addWidget(x);
    *close = x;
    return head;
}

} // namespace dialogparts
