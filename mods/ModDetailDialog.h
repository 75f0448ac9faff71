#pragma once

#include "mods/ModHit.h"
#include "ui/TesselDialog.h"

class QLabel;
class TesselButton;

// One search hit in detail: icon, title, author, downloads, first category
// and summary, and a button that opens the project's page on the website of
// the platform the hit came from. Modal; ends with reject().
class ModDetailDialog : public TesselDialog {
    Q_OBJECT
public:
    // category: the page's kind ("mod", "modpack", "datapack",
    // "resourcepack", "shader"); it picks the website's path.
    ModDetailDialog(QWidget* parent, const ModHit& hit, const QString& source,
                    const QString& category = QStringLiteral("mod"));

    // The project page on the platform's website.
    static QString projectPage(const ModHit& hit, const QString& source, const QString& category);
    // "下载 %1" with the author and the first category when present.
    static QString metaText(const ModHit& hit);

    QString pageUrl;
    QLabel* iconLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* metaLabel = nullptr;
    QLabel* summaryLabel = nullptr;
    TesselButton* openButton = nullptr;

private:
    ModHit m_hit;
};
