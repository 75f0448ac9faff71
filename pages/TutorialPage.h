#pragma once

#include <QWidget>

class QListWidget;
class QTextBrowser;

// The built-in guide: 25 short articles for players under four group
// headings in a narrow list, the chosen article rendered as HTML beside it.
// The texts are compiled in; the page needs no network. Its source link
// opens in the system browser.
class TutorialPage : public QWidget {
    Q_OBJECT
public:
    explicit TutorialPage(QWidget* parent = nullptr);

    // Renders that article; indexes outside the table are ignored.
    void showTopic(int index);
    // List and browser looks from the current theme.
    void applyStyle();

    // The full page for the article: header line, body with bordered
    // tables, and the source note linking to the wiki.
    static QString articlePage(int index);

    QListWidget* list = nullptr;
    QTextBrowser* browser = nullptr;
};
