#pragma once

#include <QByteArray>
#include <QString>

// The certificate authority of the test process, made once on first use with
// OpenSSL: an EC P-256 root and a server certificate signed by it for
// "localhost" and the loopback addresses 127.0.0.1 to 127.0.0.16, valid from
// yesterday for a few days. Nothing is stored in the repository; the private
// keys never leave memory, only the root certificate is written (as PEM) into
// a private temporary folder so that clients can be told to trust it:
//
//   env.pointServices({{"versionManifest", server.origin()}}, TestCa::caFile());
//
// Every function is safe to call from any thread.
class TestCa {
public:
    // False (with errorString()) when generating the authority failed.
    static bool isValid();
    static QString errorString();

    // Path of the root certificate file. The file is written again if it has
    // gone (for example with a nested TestEnv's folder).
    static QString caFile();

    static QByteArray caCertificatePem();
    static QByteArray serverCertificatePem();
    static QByteArray serverKeyPem();    // used in memory by FixtureServer only
};
