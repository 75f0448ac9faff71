#include "devtools/HookOutput.h"

#include "devtools/TestFolder.h"
#include "foundation/SafeWrite.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPushButton>
#include <QWidget>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace devmode {

void hookLine(const QString& line, bool flush)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    if (flush)
        std::fflush(stderr);
}

bool savePicture(const QImage& picture, const QString& path)
{
    if (picture.isNull())
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return false;
    return util::writeFileAtomically(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner).ok;
}

bool saveWidgetPicture(QWidget* widget, const QString& path)
{
    return widget && savePicture(widget->grab().toImage(), path);
}

QString testSubfolder(const QString& name)
{
    const QString root = testFolder();
    if (root.isEmpty())
        return QString();
    const QString path = QDir(root).filePath(name);
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (::mkdir(native.constData(), 0700) != 0 || ::lstat(native.constData(), &info) != 0) {
            hookLine(QStringLiteral("[test] 无法创建目录: %1").arg(path));
            return QString();
        }
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        hookLine(QStringLiteral("[test] 不是本用户的目录，跳过: %1").arg(path));
        return QString();
    }
    return path;
}

QPushButton* findButtonByText(QWidget* root, const QString& text)
{
    if (!root)
        return nullptr;
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->text() == text)
            return button;
    }
    return nullptr;
}

QList<QWidget*> otherTopLevelWindows(const QWidget* except)
{
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != except && widget->isVisible() && widget->isWindow())
            windows.append(widget);
    }
    return windows;
}

} // namespace devmode
