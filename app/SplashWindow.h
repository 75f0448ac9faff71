#pragma once

#include <QWidget>

class QuickLayer;

// The start-up card shown while the main window builds its pages: logo,
// name, a timed progress bar and a status line from the QML scene
// "qrc:/qml/Splash.qml". Plays its progress, fades out and emits finished
// once; then closes itself.
class SplashWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double fade READ fadeValue WRITE setFade)
public:
    // Made centred on the primary screen, so its first frame is already there.
    explicit SplashWindow(QWidget* parent = nullptr);

    // Centres the card and starts the progress (at least 400 ms).
    void run(int durationMs);
    void setFade(double value);
    double fadeValue() const { return fade; }
    void setStatus(const QString& text);
    int duration() const { return durationMs; }
    // The status texts at a progress value (above 0.86, above 0.4, else none).
    static QString statusAt(double progress);

signals:
    void finished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void centreOnScreen();
    void onProgress(double value);
    void onProgressEnd();

    QWidget* card = nullptr;
    QuickLayer* layer = nullptr;
    double fade = 1.0;
    int durationMs = 1500;
};
