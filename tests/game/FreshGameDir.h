#pragma once

#include "foundation/RiviviziConfig.h"
#include "game/VersionManager.h"
#include "net/DownloadSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A fresh game folder for each test function: the settings point at it, the
// public mirror is off and the resolved-description cache is empty.
class FreshGameDir {
public:
    bool reset()
    {
        m_root = std::make_unique<QTemporaryDir>();
        if (!m_root->isValid())
            return false;
        m_gameDir = m_root->path() + QStringLiteral("/game");
        QDir().mkpath(m_gameDir);
        RiviviziConfig& config = RiviviziConfig::instance();
        config.gameDir = m_gameDir;
        config.javaPath.clear();
        config.useBmclapi = false;
        config.threads = 16;
        net::publishDownloadSettings(config);
        VersionManager::instance()->clearResolvedCache();
        return true;
    }

    QString root() const { return m_root->path(); }
    QString dir() const { return m_gameDir; }
    QString path(const QString& rel) const { return m_gameDir + QLatin1Char('/') + rel; }

    // "remove", "truncate" (to half) or "flip" (same size, one byte changed).
    static void damage(const QString& path, const QString& how)
    {
        QFile f(path);
        if (how == QLatin1String("remove")) {
            f.remove();
        } else if (how == QLatin1String("truncate")) {
            if (f.open(QIODevice::ReadWrite))
                f.resize(f.size() / 2);
        } else if (how == QLatin1String("flip")) {
            if (f.open(QIODevice::ReadWrite)) {
                QByteArray bytes = f.readAll();
                bytes[bytes.size() / 2] = static_cast<char>(bytes.at(bytes.size() / 2) ^ 0x5a);
                f.seek(0);
                f.write(bytes);
            }
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_gameDir;
};
