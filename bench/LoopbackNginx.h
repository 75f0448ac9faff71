#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QThread>

// Loopback nginx for the download benchmarks: serves one folder on plain
// HTTP/1.1 and TLS ports (HTTP/2 on the TLS ones), with an access log that
// names each request's connection so a run can count the connections opened.

// Runs a tool quietly; true when it exited 0 within the time.
inline bool runQuietly(const QString& program, const QStringList& args, int timeoutMs = 600000)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A self-signed P-256 certificate for 127.0.0.1.
inline bool makeLoopbackCertificate(const QString& keyPath, const QString& certPath)
{
    return runQuietly("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1", "-keyout", keyPath, "-out", certPath});
}

struct NginxServer {
    int port = 0;
    QString certificate;   // empty: plain HTTP/1.1
    QString key;
};

class LoopbackNginx {
public:
    LoopbackNginx(const QString& wwwRoot, const QString& runFolder, const QList<NginxServer>& servers)
        : m_root(runFolder)
    {
        QDir().mkpath(m_root + "/logs");
        QFile conf(m_root + "/nginx.conf");
        conf.open(QIODevice::WriteOnly);
        QTextStream s(&conf);
        s << "worker_processes 4;\nuser root;\ndaemon off;\nerror_log " << m_root << "/logs/error.log;\npid "
          << m_root << "/nginx.pid;\n"
          << "events { worker_connections 4096; }\nhttp {\n"
          << "  log_format c '$connection';\n  access_log " << m_root << "/logs/access.log c;\n"
          << "  sendfile on; tcp_nopush on; keepalive_requests 100000;\n"
          << "  client_body_temp_path " << m_root << "/tmp;\n";
        for (const NginxServer& server : servers) {
            if (server.certificate.isEmpty()) {
                s << "  server { listen 127.0.0.1:" << server.port << "; root " << wwwRoot << "; }\n";
            } else {
                s << "  server { listen 127.0.0.1:" << server.port << " ssl http2; root " << wwwRoot << ";\n"
                  << "    ssl_certificate " << server.certificate << "; ssl_certificate_key " << server.key
                  << "; http2_max_concurrent_streams 256; }\n";
            }
        }
        s << "}\n";
        s.flush();
        conf.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("nginx", {"-p", m_root, "-c", m_root + "/nginx.conf"});
        m_process.waitForStarted();
        QThread::msleep(300);
    }
    ~LoopbackNginx()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Connections that sent at least one request so far.
    int connections() const
    {
        QFile log(m_root + "/logs/access.log");
        if (!log.open(QIODevice::ReadOnly))
            return -1;
        QSet<QByteArray> ids;
        while (!log.atEnd())
            ids.insert(log.readLine().trimmed());
        ids.remove(QByteArray());
        return ids.size();
    }

private:
    QString m_root;
    QProcess m_process;
};
