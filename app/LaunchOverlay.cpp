/*
 * Covers its area with a launch screen that shows progress, puts one question to the user or
 * reports a failure. A run opens with begin(), which resets what the last run left; setJava(),
 * setStage() and setFiles() then fill in the rows, and fadeOut() or fail() ends it. The overlay
 * starts and stops no process: its buttons and Escape only emit signals, and the owner must act on
 * them. Flags for failed, asking and fading out decide which calls and clicks still count. The
 * stage text is shared with a timer that animates its dots, and an empty stage text keeps the
 * timer from writing.
 */
#include "app/LaunchOverlay.h"

#include "pages/TransferText.h"

#include "ui/LabelMaker.h"
#include "ui/SmoothBar.h"
#include "ui/Spinner.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeStyleSheet.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A label's colour style, with the font it was made with.
void restyle(QLabel* label, const QString& style)
{
    // Setting a style sheet replaces the old one whole, so the font rule has to be added again or
    // the label would lose its font. The style must end in a semicolon because the font text
    // follows it directly.
    label->setStyleSheet(style + label->property("fontCss").toString());
}

// Ideographic space, middle dot, ideographic space.
const QString kSeparator = QStringLiteral("\u3000\u00B7\u3000");

QLabel* makeLabel(const QString& text, int pointSize, int weight, const QString& style, QWidget* parent)
{
    QLabel* label = ::makeLabel(text, pointSize, weight, QString(), LabelPlainText | LabelSheetFont, parent, style);
    // Stores the font rule on the label itself, where restyle() looks for it. A label made without
    // this property would be restyled with its colour alone.
    label->setProperty("fontCss", cssFont(pointSize, weight));
    return label;
}

} // namespace

// Builds all the widgets once and ends hidden. Later calls change only texts, colours and
// visibility, so the pointers stay valid for the life of the overlay.
LaunchOverlay::LaunchOverlay(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent() fills the whole background itself, so neither the style sheet nor the palette
    // needs to paint one.
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    // Lets the overlay hold the keyboard focus that begin() gives it, so that Escape arrives in
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);

    m_spinner = new Spinner(46, this);
    m_title = makeLabel(QStringLiteral("正在启动游戏"), 25, 75, QStringLiteral("color:#1B2635;"), this);
    m_title->setAlignment(Qt::AlignCenter);
    m_version = makeLabel(QStringLiteral("Minecraft"), 13, 50, QStringLiteral("color:#80868B;"), this);
    m_version->setAlignment(Qt::AlignCenter);

    m_stepsBox = new QWidget(this);
    // The file box and the error text use the same width, which lines the three blocks up and
    // gives wrapped text a fixed width to break at.
    m_stepsBox->setFixedWidth(470);
    auto* steps = new QVBoxLayout(m_stepsBox);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(9);
    // Addresses of the member pointers, in the order of the captions below. The loop stores each
    // new value label through them, so both arrays and the loop's count must change together.
    QLabel** values[] = {&m_modeValue, &m_runtimeValue, &m_activityValue};
    const QString captions[] = {QStringLiteral("启动方式"), QStringLiteral("运行环境"), QStringLiteral("正在进行")};
    for (int i = 0; i < 3; ++i) {
        auto* row = new QWidget(m_stepsBox);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(14);
        QLabel* caption = makeLabel(captions[i], 12, 50, QStringLiteral("color:#5A677D;"), row);
        caption->setFixedWidth(72);
        QLabel* value = makeLabel(QStringLiteral("-"), 13, 50, QStringLiteral("color:#1B2635;"), row);
        value->setWordWrap(true);
        // Aligned to the top so that the caption stays beside the first line when a long value
        // wraps.
        rowLayout->addWidget(caption, 0, Qt::AlignTop);
        rowLayout->addWidget(value, 1);
        *values[i] = value;
        steps->addWidget(row);
    }

    m_fileBox = new QWidget(this);
    m_fileBox->setFixedWidth(470);
    auto* files = new QVBoxLayout(m_fileBox);
    files->setContentsMargins(0, 0, 0, 0);
    files->setSpacing(7);
    m_bar = new SmoothBar(m_fileBox);
    m_bar->setFixedHeight(12);
    // The range is in thousandths, so permille() goes in unscaled: 456 stands for 45.6 percent.
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_fileLabel = makeLabel(QStringLiteral("准备检查游戏文件…"), 11, 50, QStringLiteral("color:#5A677D;"), m_fileBox);
    m_fileLabel->setAlignment(Qt::AlignCenter);
    files->addWidget(m_bar);
    files->addWidget(m_fileLabel);
    m_fileBox->hide();

    m_error = makeLabel(QString(), 12, 50, QStringLiteral("color:#B06000;"), this);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setFixedWidth(470);
    m_error->hide();

    m_backButton = new TesselButton(QStringLiteral("返回首页"), TesselButton::Secondary, this);
    m_backButton->setFixedSize(132, 36);
    m_backButton->hide();
    m_cancelButton = new TesselButton(QStringLiteral("取消启动"), TesselButton::Secondary, this);
    m_cancelButton->setFixedSize(132, 36);
    m_cancelButton->hide();
    m_startAnywayButton = new TesselButton(QStringLiteral("仍然启动"), TesselButton::Primary, this);
    m_startAnywayButton->setObjectName(QStringLiteral("launchStartAnyway"));
    m_startAnywayButton->setFixedSize(132, 36);
    m_startAnywayButton->hide();
    m_stopButton = new TesselButton(QStringLiteral("停止"), TesselButton::Secondary, this);
    m_stopButton->setObjectName(QStringLiteral("launchStop"));
    m_stopButton->setFixedSize(132, 36);
    m_stopButton->hide();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    column->addWidget(m_title);
    column->addWidget(m_version);
    column->addSpacing(26);
    // Centred between stretches rather than by alignment, so the wrapping
    // labels inside get the height their width needs.
    auto centred = [column](QWidget* w) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(w);
        row->addStretch(1);
        column->addLayout(row);
    };
    centred(m_stepsBox);
    column->addSpacing(18);
    centred(m_fileBox);
    column->addSpacing(22);
    centred(m_error);
    column->addSpacing(14);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_startAnywayButton);
    buttons->addWidget(m_stopButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    outer->addStretch(1);
    outer->addLayout(column);
    outer->addStretch(1);

    m_opacity = new QGraphicsOpacityEffect(this);
    // The first fade-in starts from this value, because fadeTo() begins at the current opacity.
    // fadeEnded() puts it back for the next launch. The effect sits on the overlay, so the child
    // widgets fade with it.
    m_opacity->setOpacity(0.02);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(200);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_dotsTimer = new QTimer(this);
    m_dotsTimer->setInterval(360);

    connect(m_backButton, &QPushButton::clicked, this, &LaunchOverlay::backRequested);
    connect(m_cancelButton, &QPushButton::clicked, this, &LaunchOverlay::cancelRequested);
    // Makes the click handler for either answer button from the signal it should send. Clearing
    // m_asking first means one question yields one answer, even if a second click is delivered.
    // The stage text is still empty from askToStartWithout(), so the restarted timer writes no
    // dots until the next setStage().
    auto answer = [this](void (LaunchOverlay::*request)()) {
        return [this, request] {
            if (!m_asking)
                return;
            m_asking = false;
            m_startAnywayButton->hide();
            m_stopButton->hide();
            m_error->hide();
            m_cancelButton->show();
            m_dotsTimer->start();
            // Sent last, so a receiver that calls fail() or setStage() at once is not overwritten
            // by the restoring lines above.
            emit(this->*request)();
        };
    };
    connect(m_startAnywayButton, &QPushButton::clicked, this, answer(&LaunchOverlay::startAnywayRequested));
    connect(m_stopButton, &QPushButton::clicked, this, answer(&LaunchOverlay::stopRequested));
    // Fires at the end of a fade-in as well as a fade-out; fadeEnded() tells them apart by
    // m_fadingOut.
    connect(m_fade, &QPropertyAnimation::finished, this, &LaunchOverlay::fadeEnded);
    connect(m_dotsTimer, &QTimer::timeout, this, &LaunchOverlay::stepDots);
    hide();
}

LaunchOverlay::~LaunchOverlay() = default;

void LaunchOverlay::begin(const QString& version, const QString& label, int memoryMb, int threads)
{
    // While m_failed is set, setStage(), setFiles() and fadeOut() return at once, so a new run has
    // to clear it. Clearing m_fadingOut keeps the end of the coming fade-in from hiding the
    // overlay.
    m_failed = false;
    m_fadingOut = false;
    m_asking = false;
    m_startAnywayButton->hide();
    m_stopButton->hide();
    m_dotCount = 0;
    m_title->setText(QStringLiteral("正在启动游戏"));
    restyle(m_title, QStringLiteral("color:#1B2635;"));
    m_version->setText(version);
    // Each part is formatted before the parts are joined, so a percent sign in the version or
    // label cannot be taken for a later placeholder. Dividing by 1024.0 keeps the fraction: 6656
    // MB reads as 6.5 GB.
    m_modeValue->setText(QStringLiteral("%1 %2").arg(version, label) + kSeparator
                         + QStringLiteral("%1 GB 内存").arg(QString::number(memoryMb / 1024.0, 'f', 1)) + kSeparator
                         + QStringLiteral("%1 线程").arg(threads));
    m_runtimeValue->setText(QStringLiteral("正在选择 Java 运行时…"));
    m_stageText = QStringLiteral("补全游戏文件");
    m_activityValue->setText(m_stageText + QLatin1Char('.'));
    restyle(m_activityValue, QStringLiteral("color:%1;").arg(fixedCssColour(accent())));

    m_error->hide();
    m_backButton->hide();
    // Undoes showCancelling(), which leaves the button disabled and with another text.
    m_cancelButton->setText(QStringLiteral("取消启动"));
    m_cancelButton->setEnabled(true);
    m_cancelButton->show();

    m_stepsBox->show();
    m_spinner->show();
    m_bar->setRange(0, 1000);
    m_bar->jumpTo(0);
    m_fileBox->hide();
    m_fileLabel->setText(QStringLiteral("准备检查游戏文件…"));

    show();
    // Puts the overlay above its sibling widgets, which could otherwise cover it.
    raise();
    setFocus(Qt::OtherFocusReason);
    fadeTo(1.0);
    m_dotsTimer->start();
}

// Turns a path into a short name without touching the disk. A folder such as temurin-21-jre
// anywhere in the path gives "Temurin 21 JRE"; otherwise the name of the folder that holds the
// runtime is used.
QString LaunchOverlay::runtimeName(const QString& javaPath)
{
    static const QRegularExpression temurin(QStringLiteral("temurin-(\\d+)-(jre|jdk)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = temurin.match(javaPath);
    if (match.hasMatch())
        return QStringLiteral("Temurin %1 %2").arg(match.captured(1), match.captured(2).toUpper());
    const QFileInfo file(javaPath);
    // By text only: the runtime need not exist on this machine.
    QString folder = file.path();
    // Steps over a bin folder, which says nothing about the runtime: /usr/lib/jvm/java-17/bin/java
    // gives "java-17". For /bin/java this leaves the root, and for a bare "java" the folder is
    // ".", so both fall back to the file name, "java".
    if (QFileInfo(folder).fileName().compare(QStringLiteral("bin"), Qt::CaseInsensitive) == 0)
        folder = QFileInfo(folder).path();
    QString name = QFileInfo(folder).fileName();
    // The root folder and "." have no name of their own.
    if (name.isEmpty() || name == QLatin1String("."))
        name = file.fileName();
    return name;
}

void LaunchOverlay::setJava(const QString& javaPath, int major)
{
    const QString name = runtimeName(javaPath);
    // A major version of zero or less counts as unknown and leaves the name alone. The conditional
    // covers the whole sum, so the separator appears only together with a number.
    m_runtimeValue->setText(major <= 0 ? name : QStringLiteral("Java %1").arg(major) + kSeparator + name);
}

void LaunchOverlay::setStage(const QString& text)
{
    // A report that arrives after a failure must not replace the stopped text that fail() wrote.
    if (m_failed)
        return;
    m_stageText = text;
    m_dotCount = 0;
    m_activityValue->setText(text + QLatin1Char('.'));
}

void LaunchOverlay::setFiles(const TransferFigures& figures)
{
    if (m_failed)
        return;
    m_fileBox->show();
    m_bar->setRange(0, 1000);
    // No files to fetch is a finished check, not zero progress, so it gets its own text and no
    // percentage.
    if (figures.files <= 0) {
        m_bar->jumpTo(0);
        m_fileLabel->setText(QStringLiteral("文件齐全，无需补全"));
        return;
    }
    // One figure for both: the bar stands where the percentage says, never
    // gliding behind it.
    m_bar->jumpTo(figures.permille());
    m_fileLabel->setText(QStringLiteral("补全文件 ") + transfertext::files(figures) + kSeparator
                         + transfertext::bytes(figures) + kSeparator + transfertext::percent(figures));
}

// Puts the question in the error label and swaps Cancel for the two answers. With Cancel hidden,
// Escape no longer cancels, so the user has to choose one of the buttons. After a failure the call
// is ignored.
void LaunchOverlay::askToStartWithout(const QString& question)
{
    if (m_failed)
        return;
    m_asking = true;
    m_dotsTimer->stop();
    m_stageText.clear();
    m_activityValue->setText(QStringLiteral("等待你的选择"));
    m_error->setText(question);
    m_error->show();
    m_cancelButton->hide();
    m_startAnywayButton->show();
    m_stopButton->show();
}

// Final until the next begin(). fadeOut() does nothing in this state, so the owner has to hide the
// overlay itself when backRequested arrives. The file box is left as it was and still shows how
// far the transfer got.
void LaunchOverlay::fail(const QString& message)
{
    m_failed = true;
    m_asking = false;
    m_startAnywayButton->hide();
    m_stopButton->hide();
    m_dotsTimer->stop();
    m_spinner->hide();
    m_title->setText(QStringLiteral("启动失败"));
    restyle(m_title, QStringLiteral("color:#D93025;"));
    m_stageText.clear();
    m_activityValue->setText(QStringLiteral("已停止"));
    restyle(m_activityValue, QStringLiteral("color:#B06000;"));
    m_error->setText(message);
    m_error->show();
    m_cancelButton->hide();
    m_backButton->show();
}

void LaunchOverlay::showCancelling()
{
    // Disabling the button also blocks Escape, because keyPressEvent() tests for it, so the user
    // cannot ask for the same cancel twice.
    m_cancelButton->setEnabled(false);
    m_cancelButton->setText(QStringLiteral("正在取消…"));
    m_stageText = QStringLiteral("正在结束进程");
    m_activityValue->setText(m_stageText);
    restyle(m_activityValue, QStringLiteral("color:#B06000;"));
}

void LaunchOverlay::fadeOut()
{
    // An early return here sends no fadeFinished, so a caller must not wait for it without
    // checking. isVisible() is also false while a parent is hidden.
    if (!isVisible() || m_failed)
        return;
    m_fadingOut = true;
    m_dotsTimer->stop();
    fadeTo(0.0);
}

void LaunchOverlay::fadeTo(double opacity)
{
    m_fade->stop();
    // Starts from the present opacity, so reversing a half-done fade does not jump: a fade-out cut
    // off at 0.4 goes from 0.4 back to 1. Stopping a fade midway does not emit finished, so the
    // broken-off one reports nothing.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(opacity);
    m_fade->start();
}

void LaunchOverlay::fadeEnded()
{
    if (!m_fadingOut)
        return;
    hide();
    m_opacity->setOpacity(0.02);
    m_fadingOut = false;
    // Emitted after the state is reset, because a receiver may call begin() directly, and the
    // hide() above would then undo its show().
    emit fadeFinished();
}

void LaunchOverlay::stepDots()
{
    if (m_stageText.isEmpty())
        return;
    // The count runs 1, 2, 3, 0, a full cycle of 1.44 seconds at 360 ms a step. begin() and
    // setStage() draw one dot with the count at 0, so the first tick leaves the text unchanged.
    m_dotCount = (m_dotCount + 1) % 4;
    m_activityValue->setText(m_stageText + QString(m_dotCount, QLatin1Char('.')));
}

void LaunchOverlay::keyPressEvent(QKeyEvent* event)
{
    // Escape counts only while Cancel could be clicked, so it does nothing here during a question,
    // after a failure or once cancelling has begun. Other keys go to the base class.
    if (event->key() == Qt::Key_Escape && !m_cancelButton->isHidden() && m_cancelButton->isEnabled()) {
        emit cancelRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LaunchOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), windowBackgroundColor());
}

// These read the labels directly, hidden or not. errorText() also returns a question, and still
// holds the last message after begin(), which only hides the label; activityText() includes the
// moving dots.
QString LaunchOverlay::titleText() const { return m_title->text(); }
QString LaunchOverlay::versionText() const { return m_version->text(); }
QString LaunchOverlay::modeText() const { return m_modeValue->text(); }
QString LaunchOverlay::runtimeText() const { return m_runtimeValue->text(); }
QString LaunchOverlay::activityText() const { return m_activityValue->text(); }
QString LaunchOverlay::fileText() const { return m_fileLabel->text(); }
QString LaunchOverlay::errorText() const { return m_error->text(); }
