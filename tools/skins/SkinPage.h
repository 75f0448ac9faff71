#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class QLabel;
class GameDataNotice;
class QListWidget;
class QPushButton;
class SkinCanvas;

// The skin editor and skin library: the PNG skins of the library folder
// with a face thumbnail each, a 64×64 canvas with palette, pen and eraser,
// import, save, delete, and applying a skin to the current account. The
// first construction fills the library with the preset skins of the game
// data packs; later ones put back presets that went missing. GUI thread only.
class SkinPage : public QWidget {
    Q_OBJECT
public:
    explicit SkinPage(QWidget* parent = nullptr);

    // The local time used for automatic names; tests fix it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    QString currentPath() const { return m_currentPath; }
    SkinCanvas* canvas() const { return m_canvas; }
    QListWidget* list() const { return m_list; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* colorLabel() const { return m_colorLabel; }
    QWidget* colorChip() const { return m_colorChip; }
    QPushButton* applyButton() const { return m_applyButton; }

    void refreshList();
    void loadSkin(const QString& path);
    void newSkin();
    void importPng();
    void saveSkin();
    void applySkin();
    void deleteSelected();

signals:
    void skinApplied(QString path);

private:
    void ensurePresets();
    void buildUi();
    void chooseTool(bool eraser);
    void chooseCustomColour();
    void showPicked(const QColor& c);
    void setPen(const QColor& c);
    void openListMenu(const QPoint& pos);
    void toast(const QString& text, int kind);

    QListWidget* m_list = nullptr;

    GameDataNotice* m_dataNotice = nullptr;
    SkinCanvas* m_canvas = nullptr;
    QLabel* m_colorLabel = nullptr;
    QWidget* m_colorChip = nullptr;
    QLabel* m_nameLabel = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_penButton = nullptr;
    QPushButton* m_eraserButton = nullptr;
    QString m_currentPath;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
};
