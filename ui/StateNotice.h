#pragma once

#include <QWidget>

class QLabel;
class TesselButton;

// A centred message with one button below it, for a page part whose work
// failed ("重试") or which lacks what it needs (a button to where it is got).
// It stays until the page replaces it, unlike a toast.
class StateNotice : public QWidget {
    Q_OBJECT
public:
    enum Tone { Failure, Hint };

    StateNotice(const QString& text, const QString& buttonText, Tone tone, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    // Shown in the message's tool tip: the raw detail behind the sentence.
    void setDetail(const QString& detail);
    QLabel* label() const { return m_label; }
    TesselButton* button() const { return m_button; }

signals:
    void triggered();

private:
    QLabel* m_label = nullptr;
    TesselButton* m_button = nullptr;
};
