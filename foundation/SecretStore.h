#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

// Protects the secrets that "config.json" keeps (account tokens, the AI
// key). Each value is sealed with AES-256-GCM under a per-user 256-bit key
// and written as a marker followed by Base64; the sealed bytes record which
// store holds their key, so a value always goes back to the key it came from:
//   - the desktop's Secret Service, when one answers unlocked, or
//   - a key file with mode 0600 beside "config.json".
// Values without the marker are old plain text and read unchanged.
class SecretStore {
public:
    // configDir: the folder of "config.json", which also holds the key file.
    explicit SecretStore(const QString& configDir);
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    static bool isSealed(const QString& stored);

    // Plain text -> sealed form. False, with a reason, when no key can be
    // had; nothing is ever handed back in clear then.
    bool seal(const QString& plain, QString* sealed, QString* error = nullptr);
    // Sealed form -> plain text; an unsealed value comes back unchanged.
    // False when the value is sealed but cannot be opened in this login
    // (locked keyring, missing or foreign key, damaged bytes).
    bool open(const QString& stored, QString* plain, QString* error = nullptr);

    QString keyFilePath() const;

private:
    enum class Store : char { KeyFile = 'F', SecretService = 'S' };
    // What one store gave so far; a lookup is not repeated within a run,
    // except that a missing key may still be created when sealing.
    struct Slot {
        bool tried = false;
        bool createTried = false;
        QByteArray key;
        QString error;
    };

    bool keyFor(Store store, bool create, QByteArray* key, QString* error);
    bool loadFileKey(bool create, QByteArray* key, QString* error);
    bool loadServiceKey(bool create, QByteArray* key, QString* error);

    QString m_dir;
    QMutex m_mutex;
    Slot m_file;
    Slot m_service;
};
