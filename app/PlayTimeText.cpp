/*
 * Turns seconds and time stamps into short texts through rising thresholds, where each test relies
 * on the ones before it having returned.
 */
#include "app/PlayTimeText.h"

QString formatPlayTime(qint64 seconds)
{
    if (seconds <= 0)
        return QStringLiteral("0");
    // Division rounds down, so 30 s would read 0 without the fixed 1; 150 s gives "2m".
    if (seconds < 3600)
        return QStringLiteral("%1m").arg(seconds < 120 ? 1 : seconds / 60);
    // 5400 s gives "1.5h".
    if (seconds < 36000)
        return QStringLiteral("%1h").arg(QString::number(seconds / 3600.0, 'f', 1));
    return QStringLiteral("%1h").arg(seconds / 3600);
}

QString formatLastPlayed(qint64 epochSeconds, qint64 nowSeconds)
{
    if (epochSeconds <= 0)
        return QString();
    const qint64 age = nowSeconds - epochSeconds;
    // A time in the future gives a negative age and lands here too.
    if (age < 60)
        return QStringLiteral("刚刚");
    if (age < 3600)
        return QStringLiteral("%1 分钟前").arg(age / 60);
    if (age < 86400)
        return QStringLiteral("%1 小时前").arg(age / 3600);
    // 2591999 is one second short of 30 days (30 * 86400).
    if (age > 2591999)
        return QDateTime::fromSecsSinceEpoch(epochSeconds).toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("%1 天前").arg(age / 86400);
}
