#include "accounts/DialogParts.h"

#include "ui/TesselButton.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace dialogparts {

QLabel* label(const QString& text, int pointSize, int weight, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(uiFont(pointSize, weight));
    l->setTextFormat(Qt::PlainText);
    setColour(l, colour);
    return l;
}

void setColour(QLabel* label, const QColor& colour)
{
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(colour.name()));
}

QWidget* header(const QString& title, const QString& subtitle, int cornerRadius, QWidget* parent, TesselButton** close)
{
    auto* head = new QWidget(parent);
    head->setFixedHeight(56);
    head->setStyleSheet(QStringLiteral("background:#F8FBFF;border-bottom:1px solid #C9D5E8;"
                                       "border-top-left-radius:%1px;border-top-right-radius:%1px;")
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
