#pragma once

#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QWidget>

#ifndef VR_BUILD_DIR
#define VR_BUILD_DIR "."
#endif

// Pictures of pages and dialogs for looking at by eye: <build>/screenshots/
// <name>-<theme>.png. Returns false when the picture could not be written.
inline bool saveShot(QWidget* w, const QString& name)
{
    QApplication::processEvents();
    const QString folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QImage image = w->grab().toImage();
    return !image.isNull()
        && image.save(folder + QLatin1Char('/') + name + (themeDark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
}

// One window's pictures in one theme, <build>/screenshots/<prefix><state>-
// <theme>.png. A blank picture, one equal to an earlier state, or (in the
// dark run) one equal to the light run's, is refused with a warning.
class ShotSeries {
public:
    ShotSeries(QWidget* window, const QString& prefix)
        : m_window(window)
        , m_prefix(prefix)
    {
    }

    static QString folder() { return QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots"); }

    bool shoot(const QString& state, int settleMs = 700)
    {
        if (settleMs > 0)
            QTest::qWait(settleMs);
        const QImage shot = m_window->grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height() && colours.size() <= 40; y += 3)
            for (int x = 0; x < shot.width() && colours.size() <= 40; x += 3)
                colours.insert(shot.pixel(x, y));
        if (colours.size() <= 40) {
            qWarning("%s is blank (%d colours)", qPrintable(state), int(colours.size()));
            return false;
        }
        for (int i = 0; i < m_shots.size(); ++i) {
            if (m_shots.at(i) == shot) {
                qWarning("%s looks exactly like %s", qPrintable(state), qPrintable(m_names.at(i)));
                return false;
            }
        }
        if (themeDark) {
            const QImage light(path(state, QStringLiteral("light")));
            if (!light.isNull() && light.convertToFormat(shot.format()) == shot) {
                qWarning("%s is the same in both themes", qPrintable(state));
                return false;
            }
        }
        m_shots << shot;
        m_names << state;
        QDir().mkpath(folder());
        return shot.save(path(state, themeDark ? QStringLiteral("dark") : QStringLiteral("light")));
    }

    bool contains(const QImage& shot) const { return m_shots.contains(shot); }

private:
    QString path(const QString& state, const QString& theme) const
    {
        return QStringLiteral("%1/%2%3-%4.png").arg(folder(), m_prefix, state, theme);
    }

    QWidget* m_window;
    QString m_prefix;
    QList<QImage> m_shots;
    QStringList m_names;
};
