/*
 * Puts a spinner and a word-wrapping label side by side and lets callers change the text and the
 * busy state independently.
 */
#include "ui/BusyRow.h"

#include "ui/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>

BusyRow::BusyRow(int spinnerSize, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_spinner = new Spinner(spinnerSize, this);
    // Sizes below 24 get a thickness of 2, larger ones an eighth of the size: 16 gives 2, 32 gives
    // 4.
    m_spinner->setThickness(spinnerSize < 24 ? 2 : spinnerSize / 8);
    // Hidden until setBusy(true). A hidden widget takes no room in the layout, so the text then
    // starts at the left edge.
    m_spinner->hide();
    layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_label, 1);
}

void BusyRow::setText(const QString& text)
{
    if (m_label)
        m_label->setText(text);
}

void BusyRow::setTextStyleSheet(const QString& css)
{
    if (m_label)
        m_label->setStyleSheet(css);
}

void BusyRow::setTextFont(const QFont& font)
{
    if (m_label)
        m_label->setFont(font);
}

void BusyRow::setWordWrap(bool on)
{
    if (m_label)
        m_label->setWordWrap(on);
}

void BusyRow::setBusy(bool busy)
{
    if (m_spinner)
        m_spinner->setVisible(busy);
}
