#pragma once

#include "mods/ModFilter.h"
#include "ui/TesselDialog.h"

#include <QJsonArray>
#include <QStringList>

class QLabel;
class TesselButton;
class TesselCheck;
class TesselComboBox;

// Picks the game version, the loader and one version of a project before
// an install. The project's versions are loaded through ModManager for the
// chosen game version and loader; at most 30 are listed. "安装" accepts;
// the caller then reads selectedVersionId and filter. For a modpack the
// player also chooses whether the pack's game settings and server list
// replace their own (off: theirs stay).
class ModInstallDialog : public TesselDialog {
    Q_OBJECT
public:
    // gameVersion and loader only preselect the combos.
    ModInstallDialog(QWidget* parent, const QString& projectId, const QString& title, const QString& kind,
                     const QString& gameVersion, const QString& loader, const QString& source);

    // The version id of the chosen row; empty on the placeholder rows.
    QString selectedVersionId() const;
    // The dialog's own game version and loader (loader only for mods) and source.
    ModFilter filter() const;
    // Whether a modpack may replace the player's options and server list.
    bool replaceGameSettings() const;

    void loadVersions();
    void onVersionsReady(const QString& project, const QJsonArray& versions, int token);

    QString projectId;
    int requestId = 0;
    QString kind;
    QString source;
    TesselComboBox* gameVerCombo = nullptr;
    TesselComboBox* loaderCombo = nullptr;
    TesselComboBox* versionCombo = nullptr;
    TesselButton* installButton = nullptr;
    QLabel* statusLabel = nullptr;
    QWidget* loaderRow = nullptr;
    TesselCheck* replaceSettingsCheck = nullptr;   // modpacks only
    QStringList versionIds;

private:
    QWidget* settingRow(const QString& title, const QString& description, QWidget* control, QWidget* parent);
    void setStatus(const QString& text, const QColor& colour);
};
