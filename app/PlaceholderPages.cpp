#include "app/PlaceholderPages.h"

#include "ui/Card.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 4, 4, 4);
    auto* card = new Card(this);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(24, 20, 24, 20);
    auto* heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("h1"));
    auto* note = new QLabel(QStringLiteral("此页面正在建设中"), card);
    note->setObjectName(QStringLiteral("muted"));
    cardLayout->addWidget(heading);
    cardLayout->addWidget(note);
    cardLayout->addStretch(1);
    layout->addWidget(card, 1);
}

ModsPage::ModsPage(QWidget* parent) : PlaceholderPage(QStringLiteral("模组"), parent) {}
