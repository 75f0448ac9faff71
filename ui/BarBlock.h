#pragma once

#include "ui/LineIcon.h"

#include <QAbstractButton>

class QPropertyAnimation;

// One block of the title bar: a window button with a painted glyph (mode 0),
// a quiet filled button (mode 1) or the title text (mode 2).
class BarBlock : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double hoverT READ hoverT WRITE setHoverT)
    Q_PROPERTY(double pressT READ pressT WRITE setPressT)
public:
    enum Glyph { NoGlyph = 0, Minimize = 1, Maximize = 2, Restore = 3, Close = 4 };

    explicit BarBlock(int mode = 0, QWidget* parent = nullptr);

    int mode() const { return m_mode; }
    int glyph() const { return m_glyph; }
    QString label() const { return m_text; }
    bool isDanger() const { return m_danger; }
    void setMode(int mode);
    void setGlyph(int glyph);
    void setText(const QString& text);
    void setBadgeText(const QString& text);
    void setIcon(int kind);
    void setAccent(bool on);
    void setDanger(bool on);

    double hoverT() const { return m_hoverT; }
    double pressT() const { return m_pressT; }
    void setHoverT(double v);
    void setPressT(double v);

    // The glyph colour: the content colour, turning toward white on a
    // hovered close button.
    QColor glyphColour() const;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QColor contentColour() const;

    int m_mode;
    int m_glyph = 0;
    QString m_text;
    QString m_badgeText;
    int m_iconKind = LineIcon::Box;
    bool m_hasIcon = false;
    bool m_accent = false;
    bool m_danger = false;
    double m_hoverT = 0;
    double m_pressT = 0;
    QPropertyAnimation* m_hoverAnim;
    QPropertyAnimation* m_pressAnim;
};
