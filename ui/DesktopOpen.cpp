#include "ui/DesktopOpen.h"

#include "ui/Toast.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

bool openWithDesktop(const QString& path, QWidget* toastHost)
{
    if (!path.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    if (toastHost)
        showToast(toastHost, QStringLiteral("无法打开：%1").arg(QDir::toNativeSeparators(path)), ToastWarning, 3600);
    return false;
}
