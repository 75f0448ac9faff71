/*
 * Turns text into a marked Base64 string and back. seal() gets a key, preferring the keyring over
 * the key file, and encrypts; open() reads the store byte in the sealed data and asks that same
 * store for its key. Both go through keyFor(), which remembers a key or a failure in the store's
 * Slot and otherwise calls loadFileKey() or loadServiceKey(). The mutex guards the two slots:
 * seal() and open() take it before keyFor(), which does no locking itself.
 */
#include "foundation/SecretStore.h"

#include "foundation/ErrorText.h"
#include "foundation/SafeWrite.h"
#include "foundation/SecretServiceKey.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QtDebug>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Part of the stored format and of the authenticated data. With a different marker, existing
// values would no longer count as sealed and open() would return them as they stand.
const char kMarker[] = "vrsec1:";
const char kKeyFileName[] = "secret.key";
// Names the key within the keyring; under another label the existing key would not be found and
// sealing would create a new one.
const char kServiceLabel[] = "config-key";
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// store byte + nonce + tag around the ciphertext
constexpr int kOverhead = 1 + kNonceBytes + kTagBytes;

using util::setError;

// An empty array signals failure, so callers compare the size before using the bytes.
QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
        return {};
    return out;
}

// The marker version and the store byte are bound to the ciphertext, so a
// value cannot be moved to the other store's key unnoticed.
QByteArray associatedData(char store)
{
    // The terminating NUL is not included: for the key file the result is the 8 bytes "vrsec1:F".
    return QByteArray(kMarker) + store;
}

// The key must be 32 bytes long, since OpenSSL reads that many without being told the size; both
// loaders check this. `out` is written only on success.
bool gcmSeal(const QByteArray& key, char store, const QByteArray& plain, QByteArray* out)
{
    // Drawn anew for every call, because reusing a nonce under the same key breaks GCM. Sealing
    // the same text twice therefore gives different results.
    const QByteArray nonce = randomBytes(kNonceBytes);
    if (nonce.size() != kNonceBytes)
        return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    const QByteArray aad = associatedData(store);
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    // The order matters: the cipher first, then the nonce length, then key and nonce together. The
    // update without an output buffer feeds in the associated data, which must precede the text.
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1
              && EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                    reinterpret_cast<const unsigned char*>(nonce.constData()))
                     == 1
              && EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                                   aad.size())
                     == 1;
    // Empty text skips this step and is still authenticated; its sealed form is 29 bytes, all
    // overhead.
    if (ok && !plain.isEmpty()) {
        ok = EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                               reinterpret_cast<const unsigned char*>(plain.constData()), plain.size())
             == 1;
        total = len;
    }
    // The tag can be fetched only after the final step.
    ok = ok && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + total, &len) == 1
         && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return false;
    *out = QByteArray(1, store) + nonce + cipher + tag;
    return true;
}

bool gcmOpen(const QByteArray& key, const QByteArray& sealed, QByteArray* plain)
{
    // Guarantees that the slices below stay within the data.
    if (sealed.size() < kOverhead)
        return false;
    const char store = sealed.at(0);
    const QByteArray nonce = sealed.mid(1, kNonceBytes);
    // Five bytes of text seal to 34: the ciphertext starts at offset 13 and is 34 - 29 = 5 bytes
    // long.
    const QByteArray cipher = sealed.mid(1 + kNonceBytes, sealed.size() - kOverhead);
    QByteArray tag = sealed.right(kTagBytes);
    const QByteArray aad = associatedData(store);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    QByteArray out(cipher.size(), Qt::Uninitialized);
    int len = 0;
    int total = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1
              && EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                    reinterpret_cast<const unsigned char*>(nonce.constData()))
                     == 1
              && EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                                   aad.size())
                     == 1;
    if (ok && !cipher.isEmpty()) {
        ok = EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                               reinterpret_cast<const unsigned char*>(cipher.constData()), cipher.size())
             == 1;
        total = len;
    }
    // The tag has to be set before the final step, which compares it. Until that succeeds the
    // decrypted bytes are unverified, so they are not handed out earlier.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1
         && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return false;
    *plain = out;
    return true;
}

} // namespace

SecretStore::SecretStore(const QString& configDir)
    : m_dir(configDir)
{
}

// Looks at the prefix alone; damaged data behind the marker still counts as sealed and is rejected
// in open().
bool SecretStore::isSealed(const QString& stored)
{
    return stored.startsWith(QLatin1String(kMarker));
}

QString SecretStore::keyFilePath() const
{
    return m_dir + QLatin1Char('/') + QLatin1String(kKeyFileName);
}

bool SecretStore::seal(const QString& plain, QString* sealed, QString* error)
{
    // Held across lookup and creation, so two threads cannot each create a key. Other callers wait
    // while the keyring is asked.
    QMutexLocker lock(&m_mutex);
    QByteArray key;
    Store store = Store::SecretService;
    // The keyring when one answers unlocked; otherwise the key file.
    if (!secretservice::announced() || !keyFor(Store::SecretService, true, &key, nullptr)) {
        // The keyring's reason is dropped because this is the fallback; the caller sees an error
        // only if the key file fails too.
        store = Store::KeyFile;
        if (!keyFor(Store::KeyFile, true, &key, error))
            return false;
    }
    QByteArray bytes;
    if (!gcmSeal(key, static_cast<char>(store), plain.toUtf8(), &bytes)) {
        setError(error, QStringLiteral("加密失败"));
        return false;
    }
    *sealed = QLatin1String(kMarker) + QString::fromLatin1(bytes.toBase64());
    return true;
}

bool SecretStore::open(const QString& stored, QString* plain, QString* error)
{
    if (!isSealed(stored)) {
        *plain = stored;
        return true;
    }
    // sizeof counts the NUL, so 8 - 1 = 7 characters are skipped. Invalid Base64 decodes to an
    // empty array, which the length check catches.
    const QByteArray bytes =
        QByteArray::fromBase64(stored.mid(static_cast<int>(sizeof(kMarker) - 1)).toLatin1(),
                               QByteArray::AbortOnBase64DecodingErrors);
    if (bytes.size() < kOverhead) {
        setError(error, QStringLiteral("受保护的值已损坏"));
        return false;
    }
    // Checked before the cast, as keyFor() would treat any value other than KeyFile as the
    // keyring.
    const char storeByte = bytes.at(0);
    if (storeByte != static_cast<char>(Store::KeyFile) && storeByte != static_cast<char>(Store::SecretService)) {
        setError(error, QStringLiteral("受保护的值来自未知的密钥存储"));
        return false;
    }
    QMutexLocker lock(&m_mutex);
    QByteArray key;
    // Never creates a key here: a new one could not open an existing value.
    if (!keyFor(static_cast<Store>(storeByte), false, &key, error))
        return false;
    QByteArray out;
    if (!gcmOpen(key, bytes, &out)) {
        setError(error, QStringLiteral("受保护的值无法解密（来自其他用户或机器，或已损坏）"));
        return false;
    }
    *plain = QString::fromUtf8(out);
    return true;
}

bool SecretStore::keyFor(Store store, bool create, QByteArray* key, QString* error)
{
    Slot& slot = store == Store::KeyFile ? m_file : m_service;
    if (!slot.key.isEmpty()) {
        *key = slot.key;
        return true;
    }
    // After open() misses a key, further open() calls repeat the stored error, but the first
    // seal() still gets through to create one. If that fails as well, later seals are answered
    // from the slot.
    if (slot.tried && (!create || slot.createTried)) {
        setError(error, slot.error);
        return false;
    }
    slot.tried = true;
    slot.createTried = slot.createTried || create;
    QByteArray found;
    // The reason goes into the slot first, so later calls can repeat it without asking the store
    // again.
    const bool ok = store == Store::KeyFile ? loadFileKey(create, &found, &slot.error)
                                            : loadServiceKey(create, &found, &slot.error);
    if (!ok) {
        setError(error, slot.error);
        return false;
    }
    slot.key = found;
    *key = found;
    return true;
}

namespace {

// The key file counts only as a regular file of this user, reached without
// a link: a link or someone else's file could hand us a key another person
// knows. Group or world bits are taken away, with a warning.
bool readOwnKeyFile(const QString& path, QByteArray* bytes, QString* error)
{
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a FIFO from stalling the open.
    // The checks below use the descriptor, so they concern the very file that is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno == ELOOP ? QStringLiteral("密钥文件是链接，不予使用：%1").arg(path)
                                       : QStringLiteral("密钥文件无法读取：%1").arg(path));
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        setError(error, QStringLiteral("密钥文件不是普通文件，不予使用：%1").arg(path));
        ok = false;
    } else if (ok && st.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("密钥文件不属于当前用户，不予使用：%1").arg(path));
        ok = false;
    } else if (!ok) {
        setError(error, QStringLiteral("密钥文件无法读取：%1").arg(path));
    }
    // Mode 0644 gives 044 here and is tightened to 0600; mode 0600 gives 0 and passes.
    if (ok && (st.st_mode & 077) != 0) {
        if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0) {
            qWarning().noquote() << QStringLiteral("[配置] 密钥文件权限过宽（%1），已改为仅本人可读写：%2")
                                        .arg(QString::number(st.st_mode & 0777, 8), path);
        } else {
            setError(error, QStringLiteral("密钥文件权限过宽且无法收紧，不予使用：%1").arg(path));
            ok = false;
        }
    }
    if (ok) {
        // The spare byte exposes an overlong file: 40 bytes on disk yield 33, which loadFileKey()
        // rejects.
        char buffer[kKeyBytes + 1];
        ssize_t n;
        do
            n = ::read(fd, buffer, sizeof buffer);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            setError(error, QStringLiteral("密钥文件无法读取：%1").arg(path));
            ok = false;
        } else {
            *bytes = QByteArray(buffer, static_cast<int>(n));
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

bool SecretStore::loadFileKey(bool create, QByteArray* key, QString* error)
{
    const QString path = keyFilePath();
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one; isSymLink() sends that case to the
    // refusal too, instead of to key creation.
    if (info.exists() || info.isSymLink()) {
        // An existing key file is never replaced: values sealed with it
        // would be lost for good.
        QByteArray bytes;
        if (!readOwnKeyFile(path, &bytes, error))
            return false;
        if (bytes.size() != kKeyBytes) {
            setError(error, QStringLiteral("密钥文件已损坏：%1").arg(path));
            return false;
        }
        *key = bytes;
        return true;
    }
    if (!create) {
        setError(error, QStringLiteral("密钥文件不存在：%1").arg(path));
        return false;
    }
    const QByteArray fresh = randomBytes(kKeyBytes);
    // The key is returned only once it has been written; otherwise values sealed with it could not
    // be opened in the next run.
    if (fresh.size() != kKeyBytes
        || !util::writeFileAtomically(path, fresh, QFileDevice::ReadOwner | QFileDevice::WriteOwner).ok) {
        setError(error, QStringLiteral("无法写入密钥文件：%1").arg(path));
        return false;
    }
    *key = fresh;
    return true;
}

bool SecretStore::loadServiceKey(bool create, QByteArray* key, QString* error)
{
    const QString label = QLatin1String(kServiceLabel);
    QByteArray found;
    switch (secretservice::fetchKey(label, &found, error)) {
    case secretservice::Outcome::Found:
        // A key of the wrong length is reported, not replaced.
        if (found.size() != kKeyBytes) {
            setError(error, QStringLiteral("密钥环中的密钥已损坏"));
            return false;
        }
        *key = found;
        return true;
    // The one outcome that may lead to a new key. A locked keyring may already hold one, so it
    // fails below with the reason fetchKey() has set.
    case secretservice::Outcome::Missing:
        break;
    case secretservice::Outcome::Locked:
    case secretservice::Outcome::Unavailable:
        return false;
    }
    if (!create) {
        setError(error, QStringLiteral("密钥环中没有密钥"));
        return false;
    }
    const QByteArray fresh = randomBytes(kKeyBytes);
    if (fresh.size() != kKeyBytes || !secretservice::storeKey(label, fresh, error))
        return false;
    *key = fresh;
    return true;
}
