#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class QProcess;

namespace devmode {

// One screen recording by the outside program ffmpeg (x11grab). The video is
// written under a ".part.mp4" name and moved to its final name only when
// ffmpeg ended cleanly, so no half file ever carries the final name. Ending
// early asks ffmpeg to finish ("q" on its input) and kills it only when it
// has not ended after 2 s. GUI thread only.
class ScreenRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int kProbeTimeoutMs = 4000;
    static constexpr int kFinishGraceMs = 2000;

    explicit ScreenRecorder(QObject* parent = nullptr);
    ~ScreenRecorder() override;

    // The encoder an "-encoders" listing offers: libx264, else libopenh264,
    // else mpeg4.
    static QString encoderFromList(const QByteArray& listing);
    // Asks the program for its encoders; libx264 when it does not answer
    // within kProbeTimeoutMs.
    static QString probeEncoder(const QString& program);
    // The grabbed area: the frame clipped to the screen, width and height
    // rounded down to even numbers (yuv420p needs them even); empty when
    // nothing of the frame is on the screen.
    static QRect captureRegion(const QRect& frame, const QRect& screen);
    // ffmpeg's arguments for one recording of the region on the X display.
    static QStringList arguments(const QString& display, const QRect& region, int seconds, const QString& encoder,
                                 const QString& output);
    // Where the video grows until it is complete.
    static QString partialPath(const QString& finalPath);

    // Starts the program; the outcome arrives as failedToStart or finished.
    void start(const QString& program, const QStringList& arguments, const QString& finalPath);
    // Ends a running recording whole (see above); returns once it ended.
    void stopWhole();

    bool isRunning() const;
    // The recording ended with its file under the final name.
    bool succeeded() const { return m_ok; }
    bool hasEnded() const { return m_ended; }
    QString finalPath() const { return m_finalPath; }

signals:
    void failedToStart();
    void finished(bool ok, const QString& finalPath);

private:
    void onFinished(int exitCode);

    QPointer<QProcess> m_process;
    QString m_finalPath;
    bool m_ok = false;
    bool m_ended = false;
};

} // namespace devmode
