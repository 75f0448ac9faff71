/*
 * Shows a translucent window with a shadowed card and a QML layer over it, and plays a timed
 * start-up sequence. run() starts an animation from 0 to 1 that feeds progress and status into the
 * scene's root properties. Its end leads to a short pause, then a fade, then the finished signal
 * and the closing of the window. The steps are driven by timers and animations, so they only move
 * on while an event loop runs.
 */
#include "app/SplashWindow.h"

#include "foundation/EnvSwitches.h"
#include "ui/QuickLayer.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

static void registerAppResources()
{
    Q_INIT_RESOURCE(app);
}

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // The static makes the registration run once, before the scene is loaded from the resources.
    static const bool resources = (registerAppResources(), true);
    Q_UNUSED(resources);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFixedSize(500, 244);
    // Placed before it is first shown: it drew its first frame at (0, 0).
    centreOnScreen();

    card = new QWidget(this);
    card->setObjectName(QStringLiteral("splashCard"));
    // 18 px stay free on each side (500 - 36 = 464, 244 - 36 = 208), which gives the shadow room
    // to be drawn.
    card->setGeometry(18, 18, 464, 208);
    card->setStyleSheet(QStringLiteral("QWidget#splashCard{background:%1;border:1px solid %2;border-radius:18px;}")
                            .arg(QStringLiteral("#FFFFFF"), QStringLiteral("#C9D5E8")));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(46);
    shadow->setOffset(0, 12);
    shadow->setColor(QColor(0, 0, 0, 58));
    card->setGraphicsEffect(shadow);

    layer = new QuickLayer(this);
    layer->setGeometry(card->geometry());
    layer->raise();
    // A failed load is only reported; the window still plays its sequence, so finished is still
    // emitted.
    if (!layer->load(QStringLiteral("qrc:/qml/Splash.qml")))
        qWarning("[splash] QML 加载失败，卡片将只剩底色");
    layer->setRootProperty("status", QStringLiteral("正在读取设置…"));
}

void SplashWindow::centreOnScreen()
{
    // The available area leaves out panels and task bars. Without a screen the window stays where
    // it is.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

QString SplashWindow::statusAt(double progress)
{
    // The higher bound is tested first, since 0.9 would pass both. Exactly 0.4 gives no text.
    if (progress > 0.86)
        return QStringLiteral("马上就好…");
    if (progress > 0.4)
        return QStringLiteral("正在准备界面…");
    return QString();
}

void SplashWindow::run(int duration)
{
    durationMs = qMax(400, duration);
    centreOnScreen();
    const QString shots = qEnvironmentVariable(envswitch::kSplashShot);
    if (!shots.isEmpty()) {
        // With the prefix "a" the files are "a-120.png", "a-420.png" and "a-800.png". The times
        // count from run(), and a timer does nothing once the window is gone.
        for (int ms : {120, 420, 800}) {
            QTimer::singleShot(ms, this, [this, shots, ms] {
                grab().save(QStringLiteral("%1-%2.png").arg(shots).arg(ms));
                qInfo("[splash] shot %d %dx%d", ms, width(), height());
            });
        }
    }
    auto* progress = new QVariantAnimation(this);
    progress->setStartValue(0.0);
    progress->setEndValue(1.0);
    progress->setDuration(durationMs);
    progress->setEasingCurve(QEasingCurve::Linear);
    connect(progress, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { onProgress(v.toDouble()); });
    connect(progress, &QVariantAnimation::finished, this, &SplashWindow::onProgressEnd);
    // The animation deletes itself at its end; as a child of the window it also goes if the window
    // is destroyed earlier.
    progress->start(QAbstractAnimation::DeleteWhenStopped);
}

void SplashWindow::onProgress(double value)
{
    layer->setRootProperty("progress", value);
    const QString status = statusAt(value);
    // An empty text means no change, so the status set earlier stays up to 0.4.
    if (!status.isEmpty())
        layer->setRootProperty("status", status);
}

void SplashWindow::onProgressEnd()
{
    layer->setRootProperty("status", QStringLiteral("准备就绪"));
    layer->setRootProperty("progress", 1.0);
    // Holds the full bar for a moment before the fade begins.
    QTimer::singleShot(150, this, [this] {
        // Animates the declared "fade" property, so each step goes through setFade().
        auto* fadeOut = new QPropertyAnimation(this, "fade", this);
        fadeOut->setStartValue(1.0);
        fadeOut->setEndValue(0.0);
        fadeOut->setDuration(200);
        fadeOut->setEasingCurve(QEasingCurve::InCubic);
        connect(fadeOut, &QPropertyAnimation::finished, this, [this] {
            // Emitted before the close, so a window shown in answer is up before this one goes.
            emit finished();
            close();
        });
        fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void SplashWindow::setFade(double value)
{
    if (value > 1)
        value = 1;
    // Written as a negation so that NaN, which fails every comparison, becomes 0 as well.
    if (!(value > 0))
        value = 0;
    fade = value;
    setWindowOpacity(value);
    layer->setRootProperty("fade", value);
}

void SplashWindow::setStatus(const QString& text)
{
    layer->setRootProperty("status", text);
}

// The empty handler leaves a press accepted, where the base class would ignore it.
void SplashWindow::mousePressEvent(QMouseEvent*) {}

// Nothing is painted here, so the area around the card stays transparent.
void SplashWindow::paintEvent(QPaintEvent*) {}
