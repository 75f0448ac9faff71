#pragma once

#include <QString>
#include <QWidget>

// The read-only "关于" page: the build and the runtime it runs on, the
// launcher's folders with buttons to open or copy each, the open-source
// components and data sources, and the thanks. Built once; nothing on it
// changes afterwards.
class AboutPage : public QWidget {
    Q_OBJECT
public:
    explicit AboutPage(QWidget* parent = nullptr);

    // A path over 48 characters as its first 20, "…" and its last 24.
    static QString shortenedPath(const QString& path);
    // A compiler date ("Jan  5 2024") as "2024-01-05"; runs of spaces are
    // collapsed first; anything unparsable comes back as it was.
    static QString buildDateText(const QString& compilerDate);
    // MemTotal of a meminfo file as "15.6 GB", or "未知".
    static QString memoryText(const QString& meminfoPath = QStringLiteral("/proc/meminfo"));
    // The download-engine row for a `downloadEngine` setting.
    static QString engineText(const QString& engine);

private:
    void buildUi();
};
