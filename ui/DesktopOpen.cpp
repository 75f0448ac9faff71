#include "ui/DesktopOpen.h"

#include "ui/Toast.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

bool openWithDesktop(const QString& path, QWidget* toastHost)
{
    // Web pages go to the browser as they are; anything else is a local path.
    const bool web = path.startsWith(QLatin1String("https://")) || path.startsWith(QLatin1String("http://"));
    const QUrl url = web ? QUrl(path, QUrl::StrictMode) : QUrl::fromLocalFile(path);
    if (!path.isEmpty() && url.isValid() && QDesktopServices::openUrl(url))
        return true;
    if (toastHost)
        showToast(toastHost, QStringLiteral("无法打开：%1").arg(QDir::toNativeSeparators(path)), ToastWarning, 3600);
    return false;
}
