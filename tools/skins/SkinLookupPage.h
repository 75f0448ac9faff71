#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class TesselButton;

// The official skin and cape of any player, by name or UUID: a front view
// of the figure, the head, the cape, the profile data, and the last eight
// lookups. The skin can go into the skin library, onto the current account,
// or its UUID onto the clipboard. Lookups and capes run on the global pool;
// their results come back to the GUI thread and are dropped when the page
// is gone or has moved on.
class SkinLookupPage : public QWidget {
    Q_OBJECT
public:
    explicit SkinLookupPage(QWidget* parent = nullptr);

    // The local time used in library file names; tests fix it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    void lookup();
    void saveToLibrary();
    void applyToAccount();
    void copyUuid();

    bool isBusy() const { return m_busy; }
    int lookupSerial() const { return m_lookupSerial; }
    QImage skinImage() const { return m_skinImage; }
    bool isSlim() const { return m_isSlim; }
    QString resultName() const { return m_resultName; }
    QString resultUuid() const { return m_resultUuid; }

    // The parts of the page, for those that look at it.
    QLineEdit* input() const { return m_input; }
    TesselButton* queryButton() const { return m_queryButton; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* figureLabel() const { return m_figure; }
    QLabel* avatarLabel() const { return m_avatar; }
    QLabel* capeLabel() const { return m_cape; }
    QLabel* pixelSizeLabel() const { return m_pixelSize; }
    // "玩家名", "UUID", "模型", "披风", "皮肤源" in this order.
    QList<QLabel*> infoValues() const { return {m_nameValue, m_uuidValue, m_modelValue, m_capeValue, m_sourceValue}; }
    QList<TesselButton*> actionButtons() const { return {m_applyButton, m_saveButton, m_copyButton}; }
    QListWidget* recentList() const { return m_recent; }

signals:
    void skinApplied(QString path);

private:
    void buildUi();
    void onLookupFinished(const QMap<QString, QVariant>& result, int serial);
    void applyResult(const QMap<QString, QVariant>& result);
    // detail: the raw reason behind text, shown in the status tool tip.
    void showError(const QString& text, const QString& detail = QString());
    void renderPreview();
    void showCape(const QImage& cape, const QString& uuid);
    void setActionsEnabled(bool on);
    void setStatusColour(const QColor& colour);
    // The skin written into the library; empty when that failed.
    QString writeToLibrary();

    bool m_busy = false;
    int m_lookupSerial = 0;
    QImage m_skinImage;
    bool m_isSlim = false;
    QString m_resultName;
    QString m_resultUuid;

    QLineEdit* m_input = nullptr;
    TesselButton* m_queryButton = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_figure = nullptr;
    QLabel* m_avatar = nullptr;
    QLabel* m_cape = nullptr;
    QLabel* m_pixelSize = nullptr;
    QLabel* m_nameValue = nullptr;
    QLabel* m_uuidValue = nullptr;
    QLabel* m_modelValue = nullptr;
    QLabel* m_capeValue = nullptr;
    QLabel* m_sourceValue = nullptr;
    TesselButton* m_applyButton = nullptr;
    TesselButton* m_saveButton = nullptr;
    TesselButton* m_copyButton = nullptr;
    QListWidget* m_recent = nullptr;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
};
