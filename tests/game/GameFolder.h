#pragma once

#include "foundation/RiviviziConfig.h"
#include "game/VersionManager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// A fresh game folder for one test case: the gameDir setting points at it
// and the manager's resolved-description cache starts empty.
class GameFolder {
public:
    GameFolder()
    {
        RiviviziConfig::instance().gameDir = path();
        VersionManager::instance()->clearResolvedCache();
    }

    QString path() const { return m_dir.path() + QStringLiteral("/.minecraft"); }
    QString versionFolder(const QString& folder) const { return path() + QStringLiteral("/versions/") + folder; }

    // Bytes as they are, so tests can also plant broken files.
    void write(const QString& folder, const QString& fileName, const QByteArray& bytes) const
    {
        QDir().mkpath(versionFolder(folder));
        QFile file(versionFolder(folder) + QLatin1Char('/') + fileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }
    void writeDescription(const QString& id, const QJsonObject& json) const
    {
        write(id, id + QStringLiteral(".json"), QJsonDocument(json).toJson());
    }
    void writeJar(const QString& id) const { write(id, id + QStringLiteral(".jar"), "PK\x05\x06"); }

    // A hand-written description from tests/fixtures/game/versions.
    void copyFixture(const QString& id) const
    {
        QFile source(QStringLiteral(VR_FIXTURES_DIR "/game/versions/") + id + QLatin1Char('/') + id + QStringLiteral(".json"));
        if (source.open(QIODevice::ReadOnly))
            write(id, id + QStringLiteral(".json"), source.readAll());
    }

private:
    QTemporaryDir m_dir;
};

inline QJsonObject parseObject(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

inline QJsonArray parseArray(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).array();
}
