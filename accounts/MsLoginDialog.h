#pragma once

#include "accounts/MsTypes.h"
#include "ui/TesselDialog.h"

#include <atomic>
#include <functional>
#include <memory>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QWidget;
class Spinner;
class TesselButton;

// The one window that signs a player in with a Microsoft account. With an
// empty refresh token it asks for a device code, shows it, puts it on the
// clipboard and waits for the player's approval in the browser; with a
// refresh token it renews the sign-in silently. The work starts in the
// constructor; exec() returns Accepted only after a successful sign-in,
// after which succeeded() and profile() hold the result.
class MsLoginDialog : public TesselDialog {
    Q_OBJECT
public:
    enum Mode { SignIn = 0, Renew = 1 };

    MsLoginDialog(QWidget* parent, const QString& refreshToken);
    ~MsLoginDialog() override;

    // Opens the settings where the client id is set. The settings live
    // above this layer, so start-up hands it in; without one a missing
    // client id offers no way there.
    using SettingsOpener = std::function<void()>;
    static void setSettingsOpener(SettingsOpener opener);

    bool succeeded() const { return m_succeeded; }
    // True when the player left for the settings ("前往设置").
    bool wentToSettings() const { return m_wentToSettings; }
    const ms::Profile& profile() const { return m_profile; }
    int mode() const { return m_mode; }
    const QString& clientId() const { return m_clientId; }

    // The page opened for the player: the service's address when it is
    // https (http only on loopback), otherwise the default device-login
    // page; the default page's host followed by "/link" without a query
    // gets "?code=" and the user code.
    static QString verificationPageUrl(const QString& serviceUri, const QString& userCode);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    void setMode(int mode);
    void start();
    void runDeviceCode();
    void showCode(const ms::DeviceCode& code);
    void runProfileTask(std::function<ms::Profile()> task);
    void onProfile(const ms::Profile& profile);
    void setStatus(const QString& text);
    void showError(const QString& text);
    void openVerificationPage();
    void retry();
    void goToSettings();
    void cancelWork();

    QString m_refreshToken;
    QString m_clientId;
    ms::Profile m_profile;
    bool m_succeeded = false;
    bool m_wentToSettings = false;
    int m_mode = SignIn;
    std::shared_ptr<std::atomic<bool>> m_cancelFlag;
    QLabel* m_introLabel = nullptr;
    QLabel* m_noteLabel = nullptr;
    QLabel* m_codeLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_footerLabel = nullptr;
    QWidget* m_codeBox = nullptr;
    TesselButton* m_copyButton = nullptr;
    TesselButton* m_retryButton = nullptr;
    TesselButton* m_settingsButton = nullptr;
    TesselButton* m_cancelButton = nullptr;
    ms::DeviceCode m_code;
};
