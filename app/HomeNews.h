#pragma once

#include "app/NewsItem.h"

#include <QPointer>
#include <QSet>
#include <QVector>
#include <QWidget>

#include <QFutureWatcher>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTextBrowser;
class QVBoxLayout;
class QUrl;
class TesselButton;

// The home page's news panel: the feeds as pages of cards with thumbnails, a
// detail page with the entry's picture and a link to its article, a notice
// with a retry button when nothing could be loaded, and the optional Chinese
// translation of titles, summaries and texts.
class HomeNews : public QWidget {
    Q_OBJECT

public:
    explicit HomeNews(QWidget* parent = nullptr);
    ~HomeNews() override;

    // Shows or hides the panel; switching it on fetches at once.
    void setActive(bool on);
    // Fetches both feeds in the background (reload and retry buttons).
    void refresh();

private:
    void applyFeed(const QByteArray& bytes);
    void showNotice(const QString& text);
    void rebuildList();
    void openDetail(int index);
    void renderDetail();
    void showList();
    void openArticle(const QString& link);
    void clearList();
    QWidget* buildCard(int index, bool translated);

    void onTranslateToggled(bool on);
    void translateOne(int index);
    void applyTranslation();
    void setTranslating(bool on);
    void updateTranslationStatus();
    void tintStatus(const QColor& colour);

    QVector<NewsItem> items;
    QVBoxLayout* listLayout = nullptr;
    QScrollArea* scrollArea = nullptr;
    QStackedWidget* stack = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* reloadButton = nullptr;
    QPushButton* translateButton = nullptr;
    QLabel* translateStatus = nullptr;
    QTextBrowser* detailView = nullptr;
    TesselButton* articleButton = nullptr;
    QPointer<QFutureWatcher<QVector<NewsItem>>> batchWatcher;
    QFutureWatcher<QByteArray>* feedWatcher = nullptr;
    int detailIndex = -1;
    int shownCount = 40;
    bool active = true;
    bool fetching = false;
    bool translating = false;
    QSet<int> pendingSingle;
    int generation = 0;
    int listSerial = 0;
};
