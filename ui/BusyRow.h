#pragma once

#include <QWidget>

class QLabel;
class Spinner;

// A status line with a small spinner in front that shows while busy.
class BusyRow : public QWidget {
    Q_OBJECT
public:
    explicit BusyRow(int spinnerSize = 16, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setTextStyleSheet(const QString& css);
    void setTextFont(const QFont& font);
    void setWordWrap(bool on);
    void setBusy(bool busy);

    Spinner* spinner() const { return m_spinner; }
    QLabel* label() const { return m_label; }

private:
    Spinner* m_spinner = nullptr;
    QLabel* m_label = nullptr;
};
