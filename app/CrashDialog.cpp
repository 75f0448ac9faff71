/*
 * Lays out one crash analysis as a dialog and acts on its buttons. The constructor builds the rows
 * once, from top to bottom: header, verdict, advice, log and footer. It also keeps a copy of the
 * analysis, which copyAnalysis and openReport read on a later click. What openReport hands to the
 * desktop is chosen by reportTarget, which works from its two arguments and the disk alone.
 */
#include "app/CrashDialog.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "ui/DesktopOpen.h"
#include "ui/LabelMaker.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeStyleSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kCopiedShownMs = 1600;

QString captionStyle()
{
    return QStringLiteral("color:%1;letter-spacing:1px;").arg(themedTextColor(QStringLiteral("#7E8385")));
}

} // namespace

CrashDialog::CrashDialog(const CrashAnalysis& analysis, QWidget* parent)
    : TesselDialog(parent)
    , m_analysis(analysis)
{
    setModal(true);
    setWindowTitle(QStringLiteral("游戏异常退出"));
    baseW = 660;
    baseH = 540;
    // The shadow margin lies on both sides: a margin of 10 would give a window of 680 by 560. The
    // minimum equals the first size, so the window can grow but not shrink.
    const QSize size(baseW + 2 * shadowMargin, baseH + 2 * shadowMargin);
    setMinimumSize(size);
    resize(size);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    icon->setFixedSize(22, 22);
    icon->setStyleSheet(QStringLiteral("background:#D93025;border:1px solid #B3261E;"));
    auto* mark = new QLabel(QStringLiteral("!"), icon);
    mark->setTextFormat(Qt::PlainText);
    mark->setGeometry(0, 0, 22, 22);
    mark->setAlignment(Qt::AlignCenter);
    mark->setFont(uiFont(13, 75));
    // A style sheet without a selector also applies to child widgets, so the red background and
    // border of the icon would be drawn again on this label if they were not switched off here.
    mark->setStyleSheet(
        QStringLiteral("color:%1;background:transparent;border:none;").arg(themedTextColor(QStringLiteral("#FFFFFF")))
        + cssFont(13, 75));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* headingColumn = new QVBoxLayout;
    headingColumn->setSpacing(2);
    headingColumn->addWidget(makeLabel(QStringLiteral("游戏异常退出"), 18, 75, QString(), LabelPlainText | LabelSheetFont, this, QStringLiteral("color:#1B2635;")));
    QLabel* summary = makeLabel(analysis.summary, 11, 50, QString(), LabelPlainText | LabelSheetFont, this,
                                 QStringLiteral("color:%1;").arg(themedTextColor(QStringLiteral("#8A8A8A"))));
    summary->setObjectName(QStringLiteral("crashSummary"));
    summary->setWordWrap(true);
    headingColumn->addWidget(summary);
    header->addLayout(headingColumn, 1);
    auto* closeButton = new TesselButton(QStringLiteral("关闭"), TesselButton::Ghost, this);
    closeButton->setFixedSize(72, 28);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(closeButton, 0, Qt::AlignTop);
    layout->addLayout(header);

    QLabel* verdict = makeLabel(analysis.title, 15, 63, QString(), LabelPlainText | LabelSheetFont,
                                 this,
                                 QStringLiteral("color:#1B2635;background:#FBEDEB;border-left:3px solid #D93025;"
                                                "padding:10px 12px;"));
    verdict->setObjectName(QStringLiteral("crashVerdict"));
    verdict->setWordWrap(true);
    layout->addWidget(verdict);

    // Without advice the caption is left out too, so it never stands over an empty list.
    if (!analysis.advice.isEmpty()) {
        layout->addWidget(makeLabel(QStringLiteral("处理建议"), 11, 63, QString(), LabelPlainText | LabelSheetFont, this, captionStyle()));
        for (const QString& entry : analysis.advice) {
            QLabel* line = makeLabel(QStringLiteral("\u00B7  ") + entry, 12, 50, QString(), LabelPlainText | LabelSheetFont, this, QStringLiteral("color:#5A677D;"));
            line->setWordWrap(true);
            layout->addWidget(line);
        }
    }

    // Decides the caption, the footer text and the open button together, so the three agree. It
    // only says that a path was given; whether the file still exists is checked by reportTarget on
    // the click.
    const bool hasReport = !analysis.reportPath.isEmpty();
    layout->addWidget(makeLabel(hasReport ? QStringLiteral("错误报告") : QStringLiteral("日志片段"), 11, 63, QString(), LabelPlainText | LabelSheetFont, this,
                                 captionStyle()));
    auto* log = new QPlainTextEdit(this);
    log->setObjectName(QStringLiteral("crashLog"));
    log->setReadOnly(true);
    log->setPlainText(analysis.details.trimmed());
    QFont mono(monoFontFamily());
    mono.setPointSize(9);
    log->setFont(mono);
    log->setStyleSheet(QStringLiteral("QPlainTextEdit{background:#F8FBFF;border:1px solid #C9D5E8;padding:8px;color:#1B2635;"
                                      "font-family:\"%1\";font-size:9pt;}")
                           .arg(monoFontFamily()));
    // The only row with a stretch factor, so extra height goes to the log.
    layout->addWidget(log, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    QLabel* fileName = makeLabel(hasReport ? QFileInfo(analysis.reportPath).fileName()
                                            : QStringLiteral("未生成崩溃报告，已保留日志片段"),
                                  11, 50, QString(), LabelPlainText | LabelSheetFont,
                                  this, QStringLiteral("color:%1;").arg(themedTextColor(QStringLiteral("#8A8A8A"))));
    fileName->setObjectName(QStringLiteral("crashFooter"));
    footer->addWidget(fileName, 1);
    auto* copyButton = new TesselButton(QStringLiteral("复制分析"), TesselButton::Secondary, this);
    copyButton->setFixedSize(104, 32);
    // The clipboard shows nothing by itself: the button says the copy
    // happened for a moment, then offers it again.
    auto* copiedReset = new QTimer(copyButton);
    copiedReset->setSingleShot(true);
    copiedReset->setInterval(kCopiedShownMs);
    connect(copiedReset, &QTimer::timeout, copyButton, [copyButton] { copyButton->setText(QStringLiteral("复制分析")); });
    connect(copyButton, &QPushButton::clicked, this, [this, copyButton, copiedReset] {
        copyAnalysis();
        copyButton->setText(QStringLiteral("已复制"));
        // Starting a running timer begins the wait again: a second click after 1000 ms keeps the
        // changed text until 2600 ms after the first.
        copiedReset->start();
    });
    footer->addWidget(copyButton);
    if (hasReport) {
        auto* openButton = new TesselButton(QStringLiteral("打开错误报告"), TesselButton::Primary, this);
        openButton->setFixedSize(132, 32);
        connect(openButton, &QPushButton::clicked, this, &CrashDialog::openReport);
        footer->addWidget(openButton);
    }
    layout->addLayout(footer);

    if (parent) {
        // Centres on the parent's whole window, as the parent itself may be a small widget inside
        // it. A host 1200 wide with its left edge at 100 has its centre at 700, and half the
        // dialog's width, already set by resize() above, is taken off that.
        const QWidget* host = parent->window();
        const QPoint centre = host->mapToGlobal(QPoint(host->width() / 2, host->height() / 2));
        move(centre.x() - width() / 2, centre.y() - height() / 2);
    }
}

// Compares canonical paths, in which links and ".." are resolved, so a link counts by where it
// leads. canonicalFilePath() is empty for a path that does not exist, so a deleted report ends in
// the fallback to the folder.
QString CrashDialog::reportTarget(const QString& reportPath, const QString& gameDir)
{
    const QString folder = GameFolderLayout(gameDir).crashReportsDir();
    const QFileInfo report(reportPath);
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalReport = report.canonicalFilePath();
    // The parent must equal the folder, so a report one level deeper, such as
    // crash-reports/old/a.txt, is refused too. The suffix is tested on the resolved name: a link
    // a.txt that leads to run.sh does not pass.
    if (!canonicalFolder.isEmpty() && !canonicalReport.isEmpty() && report.isFile()
        && canonicalReport.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)
        && QFileInfo(canonicalReport).isFile()
        && QFileInfo(canonicalReport).path() == canonicalFolder)
        return canonicalReport;
    return folder;
}

void CrashDialog::copyAnalysis()
{
    QApplication::clipboard()->setText(CrashAnalysis::toText(m_analysis));
}

void CrashDialog::openReport()
{
    // The game folder is read at the click: if the setting was changed while the dialog was open,
    // the report lies outside the new folder and that folder opens instead.
    openWithDesktop(reportTarget(m_analysis.reportPath, RiviviziConfig::instance().gameDir), this);
}
