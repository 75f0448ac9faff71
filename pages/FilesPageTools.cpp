/*
 * Hands a folder to the desktop's file browser and turns a refusal into a toast.
 */
#include "pages/FilesPageTools.h"

#include "ui/LineIcon.h"
#include "ui/Theme.h"
#include "ui/Toast.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QUrl>

namespace filestools {

void openFolder(QWidget* host, const QString& folder)
{
    // fromLocalFile keeps a # or % in the folder name part of the path.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        showToast(host, QStringLiteral("无法打开：%1").arg(folder), ToastWarning);
}

} // namespace filestools
