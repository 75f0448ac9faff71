/*
 * Measures how much of the working set comes back when the icon cache is cleared and the process
 * trimmed, after the global pixmap cache was loaded with 24 drawn pictures.
 */
#include "devtools/MemoryTest.h"

#include "foundation/MemTrim.h"
#include "foundation/Util.h"
#include "mods/ModManager.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <cstdio>

namespace devmode {

namespace {

QByteArray workingSet()
{
    return util::formatBytes(memtrim::workingSetBytes()).toLocal8Bit();
}

} // namespace

int runMemoryTest()
{
    std::printf("RSS before: %s\n", workingSet().constData());
    // The limit is in KiB: 24 pictures of 320 x 320 at 4 bytes a pixel take about 9600, so none is
    // evicted during the fill.
    QPixmapCache::setCacheLimit(32768);
    for (int k = 0; k < 24; ++k) {
        QPixmap pixmap(320, 320);
        pixmap.fill(QColor(60 + 5 * k, 90, 60));
        QPainter painter(&pixmap);
        // 400 rows of 8 px: the ones below the picture are clipped away.
        for (int row = 0; row < 400; ++row)
            painter.drawText(QRect(0, 8 * row, 320, 8), Qt::AlignLeft, QString::number(row * k));
        painter.end();
        QPixmapCache::insert(QStringLiteral("k%1").arg(k), pixmap);
    }
    const qint64 loaded = memtrim::workingSetBytes();
    std::printf("RSS after cache fill: %s\n", util::formatBytes(loaded).toLocal8Bit().constData());
    ModManager::instance()->clearIconCache();
    memtrim::deepTrim();
    const qint64 after = memtrim::workingSetBytes();
    // Avoids a division by zero; 200 MiB loaded and 150 after give 25 %, and growth gives a
    // negative share.
    const double share = loaded < 1 ? 0.0 : (loaded - after) * 100.0 / loaded;
    std::printf("RSS after optimize: %s  freed=%s (%.0f%% of loaded)\n", util::formatBytes(after).toLocal8Bit().constData(),
                util::formatBytes(loaded - after).toLocal8Bit().constData(), share);
    std::fflush(stdout);
    return 0;
}

} // namespace devmode
