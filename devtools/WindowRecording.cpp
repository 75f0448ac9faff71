// The window's screen recording through ffmpeg.
#include "devtools/WindowRecording.h"

#include "app/MainWindow.h"
#include "devtools/HarnessFiles.h"
#include "devtools/ScreenRecorder.h"
#include "devtools/TourActions.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

namespace devmode {

// The window is held by reference and must outlive this object.
WindowRecording::WindowRecording(MainWindow& window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
}

// Does nothing before the first recording, when no recorder exists.
void WindowRecording::stopWhole()
{
    if (m_recorder)
        m_recorder->stopWhole();
}

void WindowRecording::start(int seconds)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (program.isEmpty()) {
        showTourCaption(m_window, QStringLiteral("未找到 ffmpeg：请把 ffmpeg 放进 PATH 后再录屏"));
        return;
    }
    const QString encoder = ScreenRecorder::probeEncoder(program);
    const QString output = configSubdir(QStringLiteral("recordings")) + QStringLiteral("/demo_") + fileTimeStamp()
                           + QStringLiteral(".mp4");
    const QString failed = QStringLiteral("录制失败，请检查 ffmpeg 是否支持当前抓屏方式");
    // x11grab needs an X display; the window's frame is grabbed where it
    // lies on the screen.
    const QString display = qEnvironmentVariable("DISPLAY");
    const QScreen* shown = m_window.screen();
    // A window without a screen passes an empty rectangle.
    const QRect region = ScreenRecorder::captureRegion(m_window.frameGeometry(), shown ? shown->geometry() : QRect());
    // These checks come before the old recorder is replaced, so a refused start leaves a running
    // recording alone.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || display.isEmpty() || region.isEmpty()) {
        showTourCaption(m_window, failed);
        emit recordingEnded(false, QString());
        return;
    }
    if (m_recorder) {
        m_recorder->stopWhole();
        // The member is overwritten next, so the old recorder is released here; deleteLater()
        // waits for the event loop, which matters if start() was called from one of that
        // recorder's signals.
        m_recorder->deleteLater();
    }
    m_recorder = new ScreenRecorder(this);
    // Connected before start(), so that a failure reported during that very call is not missed.
    connect(m_recorder, &ScreenRecorder::failedToStart, this, [this] {
        showTourCaption(m_window, QStringLiteral("无法启动 ffmpeg"));
        emit recordingEnded(false, QString());
    });
    // `failed` is captured by copy because this runs after start() has returned.
    connect(m_recorder, &ScreenRecorder::finished, this, [this, failed](bool ok, const QString& path) {
        showTourCaption(m_window, ok ? QStringLiteral("录制完成：") + QFileInfo(path).fileName() : failed);
        emit recordingEnded(ok, ok ? path : QString());
    });
    showTourCaption(m_window, QStringLiteral("正在录制 %1 秒…").arg(seconds));
    // ffmpeg's arguments name the partial path derived from `output`, while the recorder gets the
    // final path separately.
    m_recorder->start(program,
                      ScreenRecorder::arguments(display, region, seconds, encoder, ScreenRecorder::partialPath(output)),
                      output);
}

} // namespace devmode
