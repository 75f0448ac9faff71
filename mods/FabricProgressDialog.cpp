#include "mods/FabricProgressDialog.h"
#include "ui/LabelMaker.h"

#include "ui/SmoothBar.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kContentW = 360;
constexpr int kContentH = 140;

} // namespace

FabricProgressDialog::FabricProgressDialog(QWidget* parent, const QString& title, const QString& status)
    : TesselDialog(parent)
{
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    baseW = kContentW;
    baseH = kContentH;
    const QSize full(kContentW + 2 * shadowMargin, kContentH + 2 * shadowMargin);
    setMinimumSize(full);
    resize(full);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    layout->addWidget(makeLabel(title, 16, 63, (themeColor(ThemeRole::TextPrimary)).name(), LabelPlainText | LabelSheetFont, this));

    statusLabel = makeLabel(status, 12, 50, (themeColor(ThemeRole::TextMuted)).name(), LabelPlainText | LabelSheetFont, this);
    statusLabel->setObjectName(QStringLiteral("fabricStatus"));
    statusLabel->setWordWrap(true);
    layout->addWidget(statusLabel);

    progressBar = new SmoothBar(this);
    progressBar->setObjectName(QStringLiteral("fabricProgress"));
    progressBar->setRange(0, 1);
    progressBar->setValue(0);
    progressBar->jumpTo(0);
    layout->addWidget(progressBar);
}

void FabricProgressDialog::setStatus(const QString& text)
{
    if (statusLabel->text() != text)
        statusLabel->setText(text);
}

void FabricProgressDialog::setProgress(int value, int maximum)
{
    if (maximum <= 0)
        return;
    if (maximum != progressBar->maximum())
        progressBar->setRange(0, maximum);
    progressBar->setTarget(value);
}
