// Page switching: the animated swap between two pages and the refresh of
// the page shown.
#include "app/MainWindow.h"
#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "pages/FilesPage.h"
#include "pages/MorePage.h"
#include "pages/SettingsPage.h"
#include "pages/VersionsPage.h"
#include "pages/DownloadBubble.h"
#include "pages/DownloadPage.h"

#include "mods/ModsPage.h"
#include "lan/LanPage.h"
#include "foundation/RiviviziConfig.h"
#include "ui/EdgeShadow.h"
#include "ui/NavButton.h"
#include "ui/PageHost.h"
#include "ui/PageSwap.h"
#include "ui/Theme.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QGraphicsEffect>
#include <QPixmap>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>

// Draws the page's children over a plain window-coloured fill, because DrawChildren leaves out the
// page's own background. The result is a null pixmap for no page or for one with a side of 15
// pixels or less, so callers test isNull().
QPixmap pageSnapshot(QWidget* page)
{
    if (!page || page->width() <= 15 || page->height() <= 15)
        return {};
    QPixmap pixmap(page->size());
    pixmap.fill(windowBackgroundColor());
    page->render(&pixmap, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

// Works from the page's visible descendants to rectangles in page coordinates: filter by size,
// take the smallest first, drop those largely covered by one already taken, then order the rest
// from top to bottom.
QVector<QRect> MainWindow::pageSlices(QWidget* page)
{
    QVector<QRect> candidates;
    if (!page)
        return candidates;
    const int wp = page->width();
    const int hp = page->height();
    const QRect bounds(0, 0, wp, hp);
    const QList<QWidget*> widgets = page->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!w->testAttribute(Qt::WA_WState_Visible) || w->testAttribute(Qt::WA_WState_Hidden))
            continue;
        // Clipped to the page first, so the size tests below see only the part that lies inside
        // it.
        const QRect r = QRect(w->mapTo(page, QPoint(0, 0)), w->size()) & bounds;
        if (r.width() < 100 || r.height() < 30)
            continue;
        // Both sides must reach 92 %: on a 1000 x 600 page a 950 x 560 container is dropped, while
        // a 950 x 300 band stays.
        if (r.width() >= 0.92 * wp && r.height() >= 0.92 * hp)
            continue;
        candidates.append(r);
    }
    // Smallest first, so inner elements are taken before the containers around them.
    std::stable_sort(candidates.begin(), candidates.end(), [](const QRect& a, const QRect& b) {
        return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
    });
    QVector<QRect> accepted;
    for (const QRect& r : qAsConst(candidates)) {
        const qint64 area = qint64(r.width()) * r.height();
        bool covered = false;
        for (const QRect& taken : qAsConst(accepted)) {
            const QRect overlap = r & taken;
            // The share is of the candidate's own area, and each accepted rectangle is tested by
            // itself. A 200 x 100 candidate overlapped by 100 x 70 is dropped (7000 > 6000); a 400
            // x 300 container around one accepted 200 x 100 child stays (20000 < 36000).
            if (double(qint64(overlap.width()) * overlap.height()) > 0.3 * double(area)) {
                covered = true;
                break;
            }
        }
        if (!covered)
            accepted.append(r);
    }
    std::stable_sort(accepted.begin(), accepted.end(), [](const QRect& a, const QRect& b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return accepted;
}

void MainWindow::switchPage(int index)
{
    if (index < 0 || index >= m_pageStack->count())
        return;
    const int old = m_pageStack->currentIndex();
    // Choosing the page already shown is not animated, but it still runs the button, refresh and
    // slide-in steps at the end.
    const bool animated = index != old && RiviviziConfig::instance().animations && m_pageSwap
                          && m_pageStack->currentWidget() && m_pageStack->width() > 16;
    const bool bench = qEnvironmentVariableIsSet(envswitch::kSwapBench);
    QElapsedTimer clock;
    if (bench)
        clock.start();

    auto showPage = [this, index] {
        if (index == 3 && m_downloadBubble)
            m_downloadBubble->dismiss();
        m_pageStack->setCurrentIndex(index);
    };

    if (!animated) {
        showPage();
    } else {
        QPixmap from;
        // A swap cut short hands on the picture it was heading for as the new starting picture.
        // Its slices were cut from an earlier page, so they are cleared.
        if (m_pageSwap->isRunning()) {
            from = m_pageSwap->targetPixmap();
            m_pageSwap->stop();
            m_pageSwap->slices.clear();
        } else {
            QWidget* current = m_pageStack->currentWidget();
            from = pageSnapshot(current);
            m_pageSwap->slices = (current && !from.isNull()) ? pageSlices(current) : QVector<QRect>();
            if (bench)
                util::trace("[swap] 旧页 %d 个可见元素 → %d 个独立元素切片\n",
                             current ? current->findChildren<QWidget*>().size() : 0, m_pageSwap->slices.size());
        }
        showPage();
        QWidget* next = m_pageStack->currentWidget();
        // The page may not have been laid out at the stack's size yet, and the snapshot takes
        // whatever size it has.
        next->setGeometry(0, 0, m_pageStack->width(), m_pageStack->height());
        const QPixmap to = pageSnapshot(next);
        // Without a starting picture of equal size, the new page serves as both ends.
        if (from.isNull() || from.size() != to.size())
            from = to;
        if (bench)
            util::trace("[swap] 页 %d → %d 抓图 %lld ms\n", old, index, static_cast<long long>(clock.elapsed()));
        // The stack stays unpainted until onSwapFinished() turns updates on again. The timer does
        // the same after 600 ms if they are still off, so the stack cannot stay frozen.
        m_pageStack->setUpdatesEnabled(false);
        QTimer::singleShot(600, m_pageStack, [stack = m_pageStack] {
            if (!stack->updatesEnabled()) {
                stack->setUpdatesEnabled(true);
                stack->update();
            }
        });
        m_pageSwap->setGeometry(m_pageStack->geometry());
        m_pageSwap->keepAbove.clear();
        if (m_navRail && m_navRail->isVisible()) {
            if (m_railShadow && m_railShadow->isVisible())
                m_pageSwap->keepAbove.append(m_railShadow);
            m_pageSwap->keepAbove.append(m_navRail);
        }
        m_pageSwap->start(from, to, old < index ? 1 : -1, 460);
    }

    for (int i = 0; i < m_navButtons.size(); ++i)
        m_navButtons[i]->setChecked(i == index);
    // One single-shot timer serves every switch. Starting it again cancels the pending refresh, so
    // after quick switches only the page current at the timeout is refreshed.
    if (!m_pageRefreshTimer) {
        m_pageRefreshTimer = new QTimer(this);
        m_pageRefreshTimer->setSingleShot(true);
        connect(m_pageRefreshTimer, &QTimer::timeout, this, &MainWindow::refreshCurrentPage);
    }
    m_pageRefreshTimer->start(animated ? 340 : 0);
    m_pageHosts[index]->slideIn(false, 14, 260);
}

void MainWindow::showSetting(const QString& name)
{
    m_morePage->showSettings();
    // The settings live inside the More page, so the stack index is found through the host that
    // holds that page.
    for (int i = 0; i < m_pageHosts.size(); ++i) {
        if (m_pageHosts[i]->page() == m_morePage)
            switchPage(i);
    }
    // Once the page has laid itself out.
    QTimer::singleShot(0, m_settingsPage, [page = m_settingsPage, name] {
        page->scrollToNamed(name);
        if (QWidget* field = page->findChild<QWidget*>(name))
            field->setFocus(Qt::OtherFocusReason);
    });
}

void MainWindow::refreshCurrentPage()
{
    const int index = m_pageStack->currentIndex();
    switch (index) {
    case 1:
        m_versionsPage->refresh();
        break;
    case 2:
        // Leaving here also skips the entry in m_refreshedPages, which records only refreshes that
        // were run.
        if (!m_modsPageStale)
            return;
        m_modsPageStale = false;
        m_modsPage->refresh();
        break;
    case 3:
        m_downloadPage->refreshStats();
        break;
    case 4:
        m_lanPage->refresh();
        break;
    case 5:
        m_filesPage->refresh();
        break;
    case 6:
        m_settingsPage->loadFromConfig();
        break;
    default:
        return;
    }
    m_refreshedPages.append(index);
}

void MainWindow::onSwapFinished()
{
    m_pageStack->setUpdatesEnabled(true);
    m_pageStack->update();
    const QList<QGraphicsEffect*> effects = m_body->findChildren<QGraphicsEffect*>();
    for (QGraphicsEffect* effect : effects) {
        if (auto* w = qobject_cast<QWidget*>(effect->parent()))
            w->update();
    }
    m_body->update();
}
