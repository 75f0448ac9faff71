/*
 * Makes a test CA and a localhost server certificate signed by it, once per process and in memory.
 * The first call to any TestCa accessor builds the shared Authority, which generates both keys,
 * signs both certificates and keeps them as PEM text; a failure is kept as an error string
 * instead. Only the CA certificate is written to disk, when caFile() asks for it. The CA's private
 * key is dropped after construction, so nothing more can be signed with it later.
 */
#include "tests/support/TestCa.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// These deleters let the early returns below free their OpenSSL objects.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

constexpr long kDay = 24L * 60 * 60;

// Returns null when any step fails, since `key` is then never set.
KeyPtr makeKey()
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1) > 0)
        EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return KeyPtr(key);
}

// `value` is in OpenSSL's configuration syntax. Values such as "hash" and "keyid" are computed
// from the certificates in the context, so their keys have to be set before this is called.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` named `commonName`, signed by issuerKey (the
// issuer is the certificate itself when issuerCert is null).
CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuerCert, EVP_PKEY* issuerKey, bool isCa)
{
    CertPtr cert(X509_new());
    if (!cert)
        return nullptr;
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return nullptr;
    // With the top bit set, the encoded number would need a leading zero byte and grow to 17
    // bytes.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialOk = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // The field counts from zero: 2 means version 3, which extensions require.
    if (!serialOk || X509_set_version(cert.get(), 2) != 1)
        return nullptr;
    // Starting a day back tolerates clock differences. A process that runs for more than four days
    // outlives its certificates.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 4 * kDay);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("VelmarRivivizi tests"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate copies its own subject as issuer, so the name has to be filled in
    // before this.
    X509* issuer = issuerCert ? issuerCert : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer)) != 1 || X509_set_pubkey(cert.get(), key) != 1)
        return nullptr;

    // Hashes the public key set just above. The CA needs this identifier too, because the server
    // certificate's "keyid:always" is taken from it and fails without it.
    bool ok = addExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    if (isCa) {
        // A path length of 0 lets this CA sign server certificates but no further CA beneath it.
        ok = ok && addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0")
             && addExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        QByteArray sans = "DNS:localhost";
        for (int i = 1; i <= 16; ++i)
            sans += ",IP:127.0.0." + QByteArray::number(i);
        ok = ok && addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always")
             && addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE")
             && addExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature")
             && addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth")
             && addExtension(cert.get(), issuer, NID_subject_alt_name, sans.constData());
    }
    // Signing comes last because the signature covers every field and extension; a later change
    // would break it.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

QByteArray bioContents(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The memory belongs to the BIO, so the bytes are copied out before the caller frees it.
    return size > 0 ? QByteArray(data, static_cast<int>(size)) : QByteArray();
}

QByteArray certificatePem(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return {};
    return bioContents(bio.get());
}

QByteArray keyPem(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher is passed, so the key is written unencrypted and loads without a passphrase.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return bioContents(bio.get());
}

// The PEM texts and the error are written by the constructor alone and can then be read from
// several threads without a lock. The folder is made later, under fileMutex.
struct Authority {
    QByteArray caPem;
    QByteArray serverPem;
    QByteArray serverKey;
    QString error;

    std::mutex fileMutex;
    std::unique_ptr<QTemporaryDir> dir;

    Authority()
    {
        KeyPtr caKey = makeKey();
        KeyPtr serverKeyPair = makeKey();
        if (!caKey || !serverKeyPair) {
            error = QStringLiteral("cannot generate EC keys");
            return;
        }
        CertPtr ca = makeCertificate(caKey.get(), "VelmarRivivizi test CA", nullptr, caKey.get(), true);
        // A failed CA leaves `server` null as well, so one check covers both.
        CertPtr server = ca ? makeCertificate(serverKeyPair.get(), "localhost", ca.get(), caKey.get(), false) : nullptr;
        if (!server) {
            error = QStringLiteral("cannot sign the test certificates");
            return;
        }
        caPem = certificatePem(ca.get());
        serverPem = certificatePem(server.get());
        serverKey = keyPem(serverKeyPair.get());
        if (caPem.isEmpty() || serverPem.isEmpty() || serverKey.isEmpty())
            error = QStringLiteral("cannot encode the test certificates");
    }

    // Returns the same path while the file exists and writes a new one if it has been deleted; an
    // empty string means failure.
    QString file()
    {
        std::lock_guard<std::mutex> lock(fileMutex);
        if (!error.isEmpty())
            return {};
        if (dir && QFile::exists(dir->filePath(QStringLiteral("test-ca.pem"))))
            return dir->filePath(QStringLiteral("test-ca.pem"));
        // Replacing the old folder object removes its folder, so a path returned earlier is no
        // longer good.
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vr-test-ca-XXXXXX"));
        if (!dir->isValid()) {
            std::fprintf(stderr, "[test-ca] cannot create a temporary folder\n");
            return {};
        }
        const QString path = dir->filePath(QStringLiteral("test-ca.pem"));
        // The file takes its final name only on commit, so no reader sees half a certificate.
        // After a failure the next call finds no file and tries again.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(caPem) != caPem.size() || !out.commit()) {
            std::fprintf(stderr, "[test-ca] cannot write %s\n", qPrintable(path));
            return {};
        }
        return path;
    }
};

Authority& authority()
{
    // Built on first use, exactly once even when threads race for it; its destruction at exit
    // removes the folder.
    static Authority a;
    return a;
}

} // namespace

bool TestCa::isValid() { return authority().error.isEmpty(); }
QString TestCa::errorString() { return authority().error; }
QString TestCa::caFile() { return authority().file(); }
QByteArray TestCa::caCertificatePem() { return authority().caPem; }
QByteArray TestCa::serverCertificatePem() { return authority().serverPem; }
QByteArray TestCa::serverKeyPem() { return authority().serverKey; }
