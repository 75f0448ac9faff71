#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <functional>

// One file to fetch: where from, where to, and what it must look like when it
// arrives. A plain value, copied freely.
struct DownloadJob {
    QUrl url;
    QString dest;      // absolute destination path
    QString sha1;      // hexadecimal; empty: no hash check
    qint64 size = 0;   // bytes; 0 or below: not given
    QString name;      // display name; empty: the file name of dest
    // For a file no digest vouches for: judges the address every transfer
    // ended at after redirects; a refused one fails the job.
    std::function<bool(const QUrl&)> acceptFinalAddress;
    // For a file named by outside data (a modpack's list): every engine
    // connects only where such a file may come from
    // (net::mayConnectForOutsideFile), redirects and names looked up again
    // included; anywhere else fails the job with nothing sent there.
    bool publicAddressesOnly = false;
};

Q_DECLARE_METATYPE(DownloadJob)
