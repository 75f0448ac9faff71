#pragma once

#include <QDateTime>
#include <QString>

// Short texts of the play statistics on the home page.

// "0", "%1m" below an hour (1 below 120 s), "%1h" with one decimal below
// ten hours, whole hours from then on.
QString formatPlayTime(qint64 seconds);
// "" for no play, "刚刚", "%1 分钟前", "%1 小时前", "%1 天前", and from 30 days
// on the local date "yyyy-MM-dd". Both times in seconds since the epoch.
QString formatLastPlayed(qint64 epochSeconds, qint64 nowSeconds = QDateTime::currentSecsSinceEpoch());
