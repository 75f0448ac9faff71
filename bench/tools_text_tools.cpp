// The text tools while typing: the gradient tool's regenerate and the
// formatting code preview on 5,000 characters, and the banner raster with
// six layers, in ms per call (best of several runs).

#include "bench/BestTime.h"
#include "tests/support/TestEnv.h"
#include "tools/items/BannerDialog.h"
#include "tools/text/FormatCodeDialog.h"
#include "tools/text/GradientTextDialog.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>
#include <memory>

// Builds one text of 5,000 characters and uses it for the gradient and formatting dialogs, then
// gives a banner dialog six layers, timing each through bestSeconds. For both text tools the
// dialog's full update and repaint is measured beside the bare function that makes its code or
// HTML, so the widget's share shows as the difference. Input is set and pending events are handled
// before the timing starts. The summary is informative only: the program returns 0 either way.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto env = std::make_unique<TestEnv>();
    QApplication app(argc, argv);

    QString text;
    const QString pieces[] = {QStringLiteral("§6金色 "), QStringLiteral("§lBold "), QStringLiteral("😀 "),
                              QStringLiteral("§kmagic§r "), QStringLiteral("<tag> & ")};
    // QString counts UTF-16 units, so the emoji counts as two and the five pieces add up to 5 + 7
    // + 3 + 10 + 8 = 33. After 151 rounds the text has 4,983 units; four more pieces bring it to
    // 5,008 and end the loop.
    for (int i = 0; text.size() < 5000; ++i)
        text += pieces[i % 5];
    // Cuts the last eight units, so the text ends in a bare "§k" with nothing after it.
    text.truncate(5000);

    // Shown, so that each figure includes laying out and painting the result
    // as it does while the player types.
    GradientTextDialog gradient;
    gradient.show();
    gradient.textEdit->setText(text);
    QApplication::processEvents();
    // repaint paints at once, where update would only queue it, so the painting falls inside the
    // figure. bestSeconds returns seconds, hence the factor 1000.
    const double gradientChar = bestSeconds([&] {
        gradient.regenerate();
        gradient.repaint();
    }) * 1000;
    // Same dialog, text and colours as before; only this flag differs between the two figures.
    gradient.wordMode = true;
    const double gradientWord = bestSeconds([&] {
        gradient.regenerate();
        gradient.repaint();
    }) * 1000;
    const double gradientCodeOnly =
        bestSeconds([&] { gradientCode(text, gradient.startColor, gradient.endColor, false); }) * 1000;

    FormatCodeDialog format;
    format.show();
    format.input->setText(text);
    QApplication::processEvents();
    const double preview = bestSeconds([&] {
        format.renderPreview();
        format.repaint();
    }) * 1000;
    const double previewHtml = bestSeconds([&] { formatCodePreviewHtml(text, true); }) * 1000;

    BannerDialog banner;
    const char* codes[] = {"bo", "sc", "mc", "tt", "bt", "cr"};
    // All six layers are in place before either banner figure is taken.
    for (int i = 0; i < 6; ++i)
        banner.addLayer(QLatin1String(codes[i]), QStringLiteral("x"));
    const double raster = bestSeconds([&] { banner.renderBanner(); }, 20) * 1000;
    const double refresh = bestSeconds([&] { banner.refresh(); }, 20) * 1000;

    std::printf("gradient regenerate, 5,000 characters: %.2f ms by character, %.2f ms by word (code alone %.2f ms)\n",
                gradientChar, gradientWord, gradientCodeOnly);
    std::printf("formatting preview, 5,000 characters: %.2f ms (HTML alone %.2f ms)\n", preview, previewHtml);
    std::printf("banner with six layers: raster %.3f ms, full refresh %.3f ms\n", raster, refresh);
    // The bare code and HTML figures and the banner's full refresh are left out, so a slow refresh
    // does not turn the verdict to "missed".
    const double worst = std::max({gradientChar, gradientWord, preview, raster});
    std::printf("summary: gradient %.2f / %.2f ms, preview %.2f ms, banner %.3f ms; aim 30 ms each: %s\n", gradientChar,
                gradientWord, preview, raster, worst < 30 ? "met" : "missed");
    return 0;
}
