// The upkeep actions of the settings page: the cache clean-up, the manual
// integrity check and the debug switch.
#include "pages/SettingsPage.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "net/DownloadCenter.h"
#include "net/Probe.h"
#include "pages/IntegrityDialog.h"
#include "ui/Toast.h"
#include "ui/ToggleSwitch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Carries out the maintenance actions of the settings page. The clean-up clears the probe cache,
// then deletes leftover part files from the folder cacheFolder picks: the configured download
// folder, or one derived from the game folder when that setting is empty. Part files are left
// alone while downloads are pending. The other two handlers open the modal integrity dialog and
// show or hide the debug row.
QString SettingsPage::cacheFolder()
{
    const RiviviziConfig& c = RiviviziConfig::instance();
    return c.downloadDir.isEmpty() ? GameFolderLayout(c.gameDir).downloadsDir() : c.downloadDir;
}

void SettingsPage::cleanCache()
{
    probe::clearCache();
    int count = 0;
    qint64 freed = 0;
    // A running download writes into its part files; they are its progress.
    const bool downloading = DownloadCenter::instance()->pendingCount() > 0;
    const QString folder = cacheFolder();
    if (!downloading && QFileInfo(folder).isDir()) {
        // Looks at this folder only, not its subfolders, and skips symbolic links.
        const QFileInfoList parts =
            QDir(folder).entryInfoList({QStringLiteral("*.tdl-part")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo& part : parts) {
            // Read before the removal, and added only when that succeeds, so the toast counts what
            // is really gone.
            const qint64 size = part.size();
            if (QFile::remove(part.absoluteFilePath())) {
                ++count;
                freed += size;
            }
        }
    }
    // Also shown when nothing was deleted or a download blocked the deletion; it then reports 0
    // files.
    showToast(this, QStringLiteral("已清理 %1 个临时文件，释放 %2").arg(count).arg(util::formatBytes(freed)), ToastSuccess,
              2600);
}

void SettingsPage::openIntegrityCheck()
{
    IntegrityDialog dialog(this, RiviviziConfig::instance().lastVersion);
    dialog.exec();
}

void SettingsPage::onDebugToggled(bool on)
{
    debugRow->setVisible(on);
    autoSave();
}
