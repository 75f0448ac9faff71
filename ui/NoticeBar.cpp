/*
 * Paints a fixed-height strip with a border line at top and bottom and the text inset 14 pixels on
 * both sides; setText() stores the text and schedules a repaint.
 */
#include "ui/NoticeBar.h"

#include "ui/Theme.h"

#include <QPainter>

NoticeBar::NoticeBar(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setFixedHeight(38);
    // Clicks go through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NoticeBar::setText(const QString& text)
{
    m_text = text;
    update();
}

void NoticeBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(QStringLiteral("#F0DF6A")));
    p.setPen(QColor(QStringLiteral("#B9A93F")));
    p.drawLine(0, 0, width(), 0);
    p.drawLine(0, height() - 1, width(), height() - 1);
    p.setPen(QColor(QStringLiteral("#2A2612")));
    p.setFont(uiFont(12, 63));
    p.drawText(QRect(14, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}
