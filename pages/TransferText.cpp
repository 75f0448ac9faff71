/*
 * Turns a TransferFigures into the short texts shown beside a progress display. The functions keep
 * no state: they only format counts, byte sizes and the percentage that the figures supply.
 */
#include "pages/TransferText.h"

#include "foundation/Util.h"

#include <QStringList>

namespace transfertext {

QString files(const TransferFigures& figures)
{
    // Zero counts are left out, so the separator stands only between parts that are present.
    QStringList parts;
    if (figures.onDisk > 0)
        parts << QStringLiteral("%1 已存在").arg(figures.onDisk);
    if (figures.waiting() > 0)
        parts << QStringLiteral("%1 待下载").arg(figures.waiting());
    if (figures.fetched > 0)
        parts << QStringLiteral("%1 已下载").arg(figures.fetched);
    if (figures.failed > 0)
        parts << QStringLiteral("%1 个失败").arg(figures.failed);
    return parts.isEmpty() ? QStringLiteral("0 个文件") : parts.join(QStringLiteral(" · "));
}

QString bytes(const TransferFigures& figures)
{
    return QStringLiteral("%1 / %2").arg(util::formatBytes(figures.bytesDone), util::formatBytes(figures.bytesNeeded));
}

QString percent(const TransferFigures& figures)
{
    // The second "%" has no digit after it, so arg() leaves it as a literal sign.
    return QStringLiteral("%1%").arg(figures.percent());
}

} // namespace transfertext
