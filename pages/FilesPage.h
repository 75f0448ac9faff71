#pragma once

#include <QPair>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <memory>

class Card;
class QAbstractButton;
class QFileInfo;
class QLabel;
class QTableWidget;
class TesselButton;

// A small file manager over seven folders of the game folder: versions,
// mods, shader packs, resource packs, saves, the download folder and server
// jars. Lists one folder at a time, fills in folder sizes afterwards (on a
// worker), switches mods and shader packs on and off by a ".disabled"
// suffix, backs up saves, deletes entries after a confirmation, one by one
// or in batch mode, and opens the import dialog.
class FilesPage : public QWidget {
    Q_OBJECT
public:
    explicit FilesPage(QWidget* parent = nullptr);
    ~FilesPage() override;

    void selectKind(int kind);
    void refresh();
    QString folderFor(int kind) const;

    // "%1 B", "%1 KB", "%1 MB" or "%1 GB".
    static QString fileSizeText(qint64 bytes);
    // The size column's width: its widest text on one line.
    static int sizeColumnWidth();
    // A file's size; with `recursive`, the sum of the files below a folder
    // (hidden ones included, links to folders not followed).
    static qint64 pathBytes(const QString& path, bool recursive);

    QList<TesselButton*> segmentButtons;
    QTableWidget* table = nullptr;
    TesselButton* batchButton = nullptr;
    TesselButton* selectAllButton = nullptr;
    TesselButton* deleteSelectedButton = nullptr;
    TesselButton* importButton = nullptr;
    TesselButton* gameDirButton = nullptr;
    TesselButton* downloadDirButton = nullptr;
    bool batchMode = false;
    Card* tableCard = nullptr;
    QLabel* pathLabel = nullptr;
    QLabel* countLabel = nullptr;
    TesselButton* openButton = nullptr;
    TesselButton* backupFolderButton = nullptr;
    int kind = 0;
    QVector<QPair<int, QString>> pendingSizes;
    int nextPending = 0;
    qint64 totalBytes = 0;
    int entryCount = 0;

    void toggleBatch();
    void setAllChecked(bool on);
    void deleteSelected();
    void showContextMenu(const QPoint& pos);
    void setFileEnabled(const QString& path, QAbstractButton* toggle, bool on);
    void deleteEntry(const QString& path, bool isDir, const QString& name);
    void backupSave(const QString& path, const QString& name);

signals:
    void gameDirChanged();

private:
    void buildUi();
    void showPlaceholderRow(const QString& text);
    void addRow(const QFileInfo& info);
    void startMeasuring();
    void onFolderMeasured(int serial, int row, qint64 bytes);
    void openImportDialog();
    void queueRefresh();
    static bool removeEntry(const QString& path, bool isDir);

    int m_serial = 0;   // listing number; sizes of an older listing are dropped
    std::shared_ptr<std::atomic<bool>> m_stopMeasuring;
};
