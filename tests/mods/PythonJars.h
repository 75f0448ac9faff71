#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

// Jars written by an independent zip implementation (Python's zipfile), so
// that the reader is tested on archives it did not make itself.
namespace pyjars {

struct Entry {
    QString name;
    QByteArray data;
    int method = 8;        // 0 stored, 8 deflated, 12 bzip2
    qint64 padSpaces = 0;  // that many blanks appended by the writer (large entries)
};

struct Jar {
    QString path;
    QList<Entry> entries;
};

// Writes every jar; false (with Python's output in *error) when the writer failed.
inline bool write(const QList<Jar>& jars, QString* error = nullptr)
{
    static const char* script =
        "import base64, json, sys, zipfile\n"
        "for jar in json.load(sys.stdin):\n"
        "    with zipfile.ZipFile(jar['path'], 'w') as z:\n"
        "        for e in jar['entries']:\n"
        "            data = base64.b64decode(e['data']) + b' ' * e['pad']\n"
        "            method = {0: zipfile.ZIP_STORED, 8: zipfile.ZIP_DEFLATED, 12: zipfile.ZIP_BZIP2}[e['method']]\n"
        "            z.writestr(zipfile.ZipInfo(e['name']), data, compress_type=method)\n";
    QJsonArray list;
    for (const Jar& jar : jars) {
        QJsonArray entries;
        for (const Entry& e : jar.entries)
            entries.append(QJsonObject{{QStringLiteral("name"), e.name},
                                       {QStringLiteral("data"), QString::fromLatin1(e.data.toBase64())},
                                       {QStringLiteral("method"), e.method},
                                       {QStringLiteral("pad"), double(e.padSpaces)}});
        list.append(QJsonObject{{QStringLiteral("path"), jar.path}, {QStringLiteral("entries"), entries}});
    }
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script)});
    if (!python.waitForStarted(30000)) {
        if (error)
            *error = QStringLiteral("python3 did not start");
        return false;
    }
    python.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
    python.closeWriteChannel();
    python.waitForFinished(300000);
    const bool ok = python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromUtf8(python.readAll());
    return ok;
}

inline bool write(const QString& path, const QList<Entry>& entries, QString* error = nullptr)
{
    return write(QList<Jar>{{path, entries}}, error);
}

// Runs a Python snippet with the given arguments (sys.argv[1:]) and returns
// what it printed; empty when it failed.
inline QByteArray run(const QString& code, const QStringList& args = {})
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), code} + args);
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        return QByteArray();
    return python.readAllStandardOutput();
}

} // namespace pyjars
