/*
 * Declares a read-only bridge between the application's theme and QML bindings. No property has a
 * setter, so a scene can read the theme but not write it. All properties share one notifier, so a
 * single emission refreshes every binding that uses them.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QString>

// The theme as the QML scenes read it, through the context property "App".
// Every value is computed when read; changed() makes QML read them again.
class QuickTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor bg READ bg NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor panel READ panel NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor borderHi READ borderHi NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor textDim READ textDim NOTIFY changed)
    Q_PROPERTY(QColor textMute READ textMute NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentHi READ accentHi NOTIFY changed)
    Q_PROPERTY(QColor accentLo READ accentLo NOTIFY changed)
    Q_PROPERTY(QColor track READ track NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY changed)
    Q_PROPERTY(QString uiName READ uiName NOTIFY changed)
    Q_PROPERTY(bool animations READ animations NOTIFY changed)
public:
    // Creates the object on the first call; the class does not delete it, so the pointer may be
    // kept.
    static QuickTheme* instance();

    bool dark() const;
    QColor bg() const;
    QColor card() const;
    QColor panel() const;
    QColor border() const;
    QColor borderHi() const;
    QColor text() const;
    QColor textDim() const;
    QColor textMute() const;
    QColor accent() const;
    QColor accentHi() const;
    QColor accentLo() const;
    QColor track() const;
    QString fontFamily() const;
    QString uiName() const;
    bool animations() const;

signals:
    // Bindings keep their last value until this is emitted, so emit it after the theme or the
    // animation setting has changed.
    void changed();

private:
    // Private, so that instance() stays the one way to get an object.
    QuickTheme() = default;
};
