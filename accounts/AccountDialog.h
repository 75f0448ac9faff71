#pragma once

#include "foundation/RiviviziConfig.h"
#include "ui/TesselDialog.h"

#include <QVector>

#include <functional>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class SteveAvatar;
class TesselButton;
class QWidget;

// The player's account list: Microsoft accounts signed in through
// MsLoginDialog, offline accounts with free names and UUIDs, skins, and the
// account to play with. Every edit changes a working copy; only
// "使用此账户" writes it back to the configuration and saves, and the dialog
// stays open when that save fails.
class AccountDialog : public TesselDialog {
    Q_OBJECT
public:
    explicit AccountDialog(QWidget* parent);
    ~AccountDialog() override;

    // Opens the skin library over the given parent and reports each skin it
    // applies. The library lives above this layer, so start-up hands it in;
    // without one the "皮肤库" button stays disabled.
    using SkinLibraryOpener = std::function<void(QWidget* parent, std::function<void(const QString&)> applied)>;
    static void setSkinLibraryOpener(SkinLibraryOpener opener);

    // True once the working copy was written back and saved.
    bool saved = false;

    const QVector<Account>& workingAccounts() const { return m_accounts; }
    int selectedIndex() const { return m_selectedIndex; }

signals:
    void accountsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    void rebuildList();
    void loadEditor();
    void commitEditor();
    void selectAccount(int index);
    void addOfflineAccount();
    void addMicrosoftAccount();
    void relogin();
    void generateUuid();
    void chooseSkinImage();
    void setSkin(const QString& path);
    void showSkinName(const QString& path);
    void elideSkinName();
    void openSkinLibrary();
    void onSkinApplied(const QString& path);
    void restoreDefaultSkin();
    void deleteAccount();
    void useThisAccount();
    void showHint(const QString& text, const QString& colour);
    void refreshUuidHint();
    void showTypedNameInList();
    void placeOnThis(QWidget* child) const;

    QVector<Account> m_accounts;
    int m_selectedIndex = 0;
    QWidget* m_listWidget = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QVector<QWidget*> m_rows; // one row per account
    SteveAvatar* m_avatar = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_uuidEdit = nullptr;
    QLabel* m_skinLabel = nullptr;
    QString m_skinName;   // what m_skinLabel shows whole or elided
    QLabel* m_hintLabel = nullptr;
    QLabel* m_kindLabel = nullptr;
    TesselButton* m_genUuidButton = nullptr;
    TesselButton* m_reloginButton = nullptr;
};
