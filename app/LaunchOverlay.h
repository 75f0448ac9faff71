#pragma once

#include "net/TransferFigures.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;
class SmoothBar;
class Spinner;
class TesselButton;

// The opaque panel the home page lays over itself while a game starts: a
// spinner, the version, three step rows (launch mode, runtime, activity),
// the file-repair progress, an error text and the back / cancel buttons. It
// only shows what it is told; Escape and the buttons become requests.
class LaunchOverlay : public QWidget {
    Q_OBJECT
public:
    explicit LaunchOverlay(QWidget* parent = nullptr);
    ~LaunchOverlay() override;

    void begin(const QString& version, const QString& label, int memoryMb, int threads);
    void setJava(const QString& javaPath, int major);
    void setStage(const QString& text);
    // The repair's files: the bar and the text's percentage come from the
    // same figures.
    void setFiles(const TransferFigures& figures);
    void fail(const QString& message);
    // Asks whether to start although asset files are missing; the answer
    // comes as startAnywayRequested or stopRequested.
    void askToStartWithout(const QString& question);
    void showCancelling();
    void fadeOut();

    // The texts as shown, for the home page's tests and the screenshots.
    QString titleText() const;
    QString versionText() const;
    QString modeText() const;
    QString runtimeText() const;
    QString activityText() const;
    QString fileText() const;
    QString errorText() const;
    bool isFailed() const { return m_failed; }
    bool isFadingOut() const { return m_fadingOut; }
    TesselButton* backButton() const { return m_backButton; }
    TesselButton* cancelButton() const { return m_cancelButton; }
    TesselButton* startAnywayButton() const { return m_startAnywayButton; }
    TesselButton* stopButton() const { return m_stopButton; }
    bool isAsking() const { return m_asking; }
    QWidget* fileBox() const { return m_fileBox; }
    SmoothBar* bar() const { return m_bar; }

    // "Temurin 21 JRE", or the name of the folder holding the runtime.
    static QString runtimeName(const QString& javaPath);

signals:
    void backRequested();
    void cancelRequested();
    void startAnywayRequested();
    void stopRequested();
    void fadeFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fadeTo(double opacity);
    void fadeEnded();
    void stepDots();

    QLabel* m_title;
    QLabel* m_version;
    QLabel* m_modeValue;
    QLabel* m_runtimeValue;
    QLabel* m_activityValue;
    QLabel* m_error;
    QWidget* m_stepsBox;
    QWidget* m_fileBox;
    SmoothBar* m_bar;
    QLabel* m_fileLabel;
    TesselButton* m_backButton;
    TesselButton* m_cancelButton;
    TesselButton* m_startAnywayButton;
    TesselButton* m_stopButton;
    Spinner* m_spinner;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
    QTimer* m_dotsTimer;
    QString m_stageText;
    int m_dotCount = 0;
    bool m_failed = false;
    bool m_fadingOut = false;
    bool m_asking = false;
};
