#pragma once

#include <QString>
#include <QtGlobal>

// One entry of the news panel: what the feed said, plus the Chinese texts the
// translation filled in and the bookkeeping that keeps it from retrying for
// ever. A plain value, copied freely.
struct NewsItem {
    QString id;      // may be empty; not shown
    QString title;   // never empty for an entry in a list
    QString text;    // may be empty
    QString date;    // "yyyy-MM-dd" (local) for an ISO 8601 date-time, else the feed's text
    QString tag;     // may be empty
    QString link;    // article page; never empty
    QString image;   // absolute picture address, or empty

    QString translatedTitle;
    QString translatedText;      // full text, from translating one entry
    QString translatedSummary;   // card summary, from a batch

    bool titleTried = false;
    bool textTried = false;
    bool summaryTried = false;
    quint8 titleAttempts = 0;     // batches that included the title
    quint8 summaryAttempts = 0;   // batches that included the summary
};
