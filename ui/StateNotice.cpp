/*
 * Stacks a word-wrapped message over a button, with stretches around them that keep both centred.
 * The tone picks the text colour and the button kind in the constructor, and a click on the button
 * comes out as triggered().
 */
#include "ui/StateNotice.h"

#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

StateNotice::StateNotice(const QString& text, const QString& buttonText, Tone tone, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 24, 16, 24);
    layout->setSpacing(12);
    layout->addStretch();
    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("stateNoticeText"));
    // Plain text keeps angle brackets in a message from being read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignHCenter);
    m_label->setWordWrap(true);
    m_label->setFont(uiFont(12, 63));
    const QString colour = themeColorName(tone == Failure ? ThemeRole::Danger : ThemeRole::TextDim);
    m_label->setStyleSheet(QStringLiteral("color:%1;").arg(colour));
    layout->addWidget(m_label);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_button = new TesselButton(buttonText, tone == Failure ? TesselButton::Secondary : TesselButton::Primary, this);
    m_button->setObjectName(QStringLiteral("stateNoticeButton"));
    m_button->setMinimumWidth(96);
    row->addWidget(m_button);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    connect(m_button, &TesselButton::clicked, this, &StateNotice::triggered);
}

void StateNotice::setText(const QString& text)
{
    m_label->setText(text);
}

QString StateNotice::text() const
{
    return m_label->text();
}

// setText leaves the detail as it is, so a new message with another cause needs its own call here.
void StateNotice::setDetail(const QString& detail)
{
    m_label->setToolTip(detail);
}
