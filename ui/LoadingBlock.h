#pragma once

#include <QWidget>

class QLabel;

// A centred spinner with a message below it, for a page part still loading.
class LoadingBlock : public QWidget {
    Q_OBJECT
public:
    LoadingBlock(const QString& text, int spinnerSize = 28, QWidget* parent = nullptr);
    void setText(const QString& text);
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label = nullptr;
};
