/*
 * Builds a column that keeps a spinner and its wrapped message centred in the room the page gives.
 */
#include "ui/LoadingBlock.h"

#include "ui/Spinner.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

LoadingBlock::LoadingBlock(const QString& text, int spinnerSize, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 24, 16, 24);
    layout->setSpacing(12);
    // Shares the spare height with the stretch at the end, which holds the pair in the middle.
    layout->addStretch();
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(new Spinner(spinnerSize, this));
    row->addStretch();
    layout->addLayout(row);
    m_label = new QLabel(text, this);
    // Markup characters in a message appear as typed instead of being read as rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignHCenter);
    m_label->setWordWrap(true);
    m_label->setFont(uiFont(12, 63));
    m_label->setStyleSheet(QStringLiteral("color:%1;").arg(themeColorName(ThemeRole::TextDim)));
    layout->addWidget(m_label);
    layout->addStretch();
}

void LoadingBlock::setText(const QString& text)
{
    if (m_label)
        m_label->setText(text);
}
