// The main window as a drop target for files from the desktop.

#include "app/MainWindow.h"

#include "app/DropImport.h"
#include "mods/ModsPage.h"
#include "foundation/RiviviziConfig.h"
#include "pages/FilesPage.h"
#include "ui/MessageBox.h"
#include "ui/Toast.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMap>
#include <QMimeData>
#include <QUrl>

// Takes files dragged from the desktop, shows a count of them while they hover, and imports them
// on drop. localFilePaths is the shared filter: the enter, move and drop handlers run it on their
// event and refuse the drag when it yields nothing. Entering classifies the paths for the hint
// label; dropping classifies them again, imports them into the configured gameDir, reports the
// outcome and refreshes the pages concerned. The label in m_dropHint is kept between drags and is
// hidden by a leave or a drop.
QStringList localFilePaths(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

namespace {

// "松开即可放进游戏  ·  共 3 个" and, below it, the count per kind name in
// the names' character order.
QString dropHintText(const QVector<DropItem>& items)
{
    if (items.isEmpty())
        return QString();
    // operator[] starts a missing kind at 0, so two items of one kind and one of another give 2
    // and 1 here, under a total of 3 in the first line.
    QMap<QString, int> perKind;
    for (const DropItem& item : items)
        ++perKind[item.kindName];
    QStringList entries;
    for (auto it = perKind.cbegin(); it != perKind.cend(); ++it)
        entries << QStringLiteral("%1 ×%2").arg(it.key()).arg(it.value());
    QString text = QStringLiteral("松开即可放进游戏  ·  共 %1 个").arg(items.size());
    if (!entries.isEmpty())
        text += QLatin1Char('\n') + entries.join(QStringLiteral("   "));
    return text;
}

} // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QStringList paths = localFilePaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    showDropHint(dropHintText(dropimport::classify(paths)));
}

// Answers each move with the same test as dragEnterEvent but leaves the hint alone, so the
// classification is not repeated while the pointer travels.
void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (localFilePaths(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_UNUSED(event)
    hideDropHint();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QStringList paths = localFilePaths(event->mimeData());
    // Qt sends no leave event after a drop, so the hint is hidden here, before the early return
    // can skip it.
    hideDropHint();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    importDroppedPaths(paths);
}

void MainWindow::showDropHint(const QString& text)
{
    if (!m_dropHint) {
        m_dropHint = new QLabel(this);
        m_dropHint->setObjectName(QStringLiteral("dropHint"));
        m_dropHint->setAlignment(Qt::AlignCenter);
        m_dropHint->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_dropHint->setAttribute(Qt::WA_TranslucentBackground, false);
    }
    m_dropHint->setText(text);
    m_dropHint->setStyleSheet(QStringLiteral(
        "QLabel#dropHint{background:rgba(16,26,46,232);color:#EAF1FF;border:2px dashed %1;border-radius:14px;"
        "font-size:17px;font-weight:600;padding:24px;line-height:150%;}")
                                  .arg(QStringLiteral("#5B9BFF")));
    // Recomputed at each call because the window may have been resized since: a 1000 x 700 window
    // that is not maximized gives a label at 10,10 of 980 x 680.
    const int inset = isMaximized() ? 0 : 10;
    m_dropHint->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    m_dropHint->show();
    m_dropHint->raise();
}

void MainWindow::hideDropHint()
{
    if (m_dropHint)
        m_dropHint->hide();
}

void MainWindow::importDroppedPaths(const QStringList& paths)
{
    const QVector<DropItem> items = dropimport::classify(paths);
    const DropImportResult result = dropimport::importItems(items, RiviviziConfig::instance().gameDir);

    QString summary = result.imported > 0 ? QStringLiteral("放好了 %1 个").arg(result.imported)
                                          : QStringLiteral("没自动导入");
    if (result.needConfirm > 0)
        summary += QStringLiteral("，%1 个需要你确认").arg(result.needConfirm);
    if (result.failed > 0)
        summary += QStringLiteral("，%1 个没成功").arg(result.failed);

    // Every item leaves a line; when all of them went in, the lines only
    // repeat the count, so a toast says it without a box to dismiss.
    const bool allPlaced = result.needConfirm == 0 && result.failed == 0;
    if (result.lines.isEmpty() || allPlaced)
        showToast(this, summary, ToastSuccess, 2800);
    else
        msg::info(this, QStringLiteral("拖拽导入"), summary, result.lines.join(QLatin1Char('\n')),
                  result.failed > 0 ? 1 : 0);

    // The flags come from what was dropped, not from what was imported, and they let each page
    // refresh at most once however many items there are.
    bool mods = false;
    bool files = false;
    for (const DropItem& item : items) {
        mods = mods || item.kind == DropKind::Mod || item.kind == DropKind::ShaderPack;
        files = files || item.kind == DropKind::ResourcePack || item.kind == DropKind::Save;
    }
    if (mods && m_modsPage)
        m_modsPage->refresh();
    if (files && m_filesPage)
        m_filesPage->refresh();
}
