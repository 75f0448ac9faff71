#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The launcher's own modal message boxes. Each runs on the caller's stack
// and returns when the box closes. Texts are shown as plain text.
namespace msg {

// kind: 2 danger, 1 warning, anything else information. Returns the index of
// the clicked button, escapeIndex when closed otherwise (Escape, "✕").
int box(QWidget* parent, const QString& title, const QString& text, const QString& detail,
        const QStringList& buttons, int defaultIndex, int escapeIndex, int kind);

// True only when okText was clicked; Enter picks the cancel button.
bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& detail = QString(),
             const QString& okText = QStringLiteral("确定"), const QString& cancelText = QStringLiteral("取消"),
             bool danger = false);

void info(QWidget* parent, const QString& title, const QString& text, const QString& detail = QString(),
          int kind = 0);

// The entered text (untrimmed) when confirmed, else a null string.
QString askText(QWidget* parent, const QString& title, const QString& label, const QString& initial = QString(),
                bool* ok = nullptr);

} // namespace msg
