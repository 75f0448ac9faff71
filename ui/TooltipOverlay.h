#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;
class TooltipOverlay;

// The painted tip bubble; a plain child of the hovered widget's window.
class TooltipPane : public QWidget {
public:
    explicit TooltipPane(TooltipOverlay* overlay);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TooltipOverlay* m_overlay;
};

// Takes every tool-tip request of the application and shows the widget's
// tool-tip text as plain lines in a painted bubble inside its window. Break
// tags make new lines; every other tag is dropped. Qt's own tool tip never
// shows.
class TooltipOverlay : public QObject {
    Q_OBJECT
public:
    // Creates the overlay on the application object; a second call does nothing.
    static void install();
    static TooltipOverlay* instance();

    bool eventFilter(QObject* watched, QEvent* event) override;

    QStringList lines() const { return m_lines; }
    QFont font() const { return m_font; }
    QString text() const { return m_text; }
    double opacity() const { return m_opacity; }
    bool isShown() const { return m_shown; }
    TooltipPane* pane() const { return static_cast<TooltipPane*>(m_pane.data()); }

    // The tip text as plain lines: break tags become line feeds, other tags go.
    static QString normalise(const QString& toolTip);
    // Each line broken as soon as it grows wider than 150 px in the font.
    static QStringList wrapLines(const QString& text, const QFont& font);

private:
    explicit TooltipOverlay(QObject* parent);
    void showTip(const QString& text, QWidget* target, const QPoint& globalPos);
    void hideTip();

    QStringList m_lines;
    QFont m_font;
    QPointer<QWidget> m_target;
    QString m_text;
    // A QWidget pointer: the window's destructor still sends events while
    // the pane is being taken apart.
    QPointer<QWidget> m_pane;
    QVariantAnimation* m_fade;
    double m_opacity = 0;
    bool m_shown = false;
};
