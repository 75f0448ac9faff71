#pragma once

#include "tests/support/ModalAnswer.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>

// Helpers of the account dialog tests.
namespace dialogkit {

using testsupport::whenModal;

template <typename T = QAbstractButton>
T* buttonNamed(QWidget* root, const QString& text)
{
    const QList<T*> buttons = root->findChildren<T*>();
    for (T* b : buttons)
        if (b->text() == text)
            return b;
    return nullptr;
}

// The visible label whose text starts with the given text.
inline QLabel* labelStarting(QWidget* root, const QString& start)
{
    const QList<QLabel*> labels = root->findChildren<QLabel*>();
    for (QLabel* l : labels)
        if (l->text().startsWith(start))
            return l;
    return nullptr;
}

inline bool anyLabelHolds(QWidget* root, const QString& part)
{
    const QList<QLabel*> labels = root->findChildren<QLabel*>();
    for (QLabel* l : labels)
        if (l->text().contains(part))
            return true;
    return false;
}

// The widget as a PNG in <build>/screenshots, named after the state and the
// theme (and the run's VR_SHOT_SUFFIX); false when it came out blank or could not be written.
inline bool saveShot(QWidget* w, const QString& state)
{
    QTest::qWait(350); // the pop-in and the button fades settle
    const QImage shot = w->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y));
    const QString folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
    return colours.size() > 20 && QDir().mkpath(folder) &&
           shot.save(folder + QStringLiteral("/%1-%2%3.png")
                                  .arg(state, themeDark ? QStringLiteral("dark") : QStringLiteral("light"),
                                       qEnvironmentVariable("VR_SHOT_SUFFIX")));
}

} // namespace dialogkit
