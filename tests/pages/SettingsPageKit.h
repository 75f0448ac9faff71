#pragma once

#include "foundation/RiviviziConfig.h"
#include "pages/SettingsPage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QWidget>

// The settings page over the test's own "config.json".
namespace settingskit {

inline QJsonObject configFile()
{
    QFile f(RiviviziConfig::configPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

inline QByteArray configBytes()
{
    QFile f(RiviviziConfig::configPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces "config.json" with these keys and loads it into the record.
inline void writeConfig(const QJsonObject& keys)
{
    QFile f(RiviviziConfig::configPath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(keys).toJson());
    f.close();
    RiviviziConfig::instance().load();
}

// Waits until no save of the page is pending.
inline bool settle(SettingsPage* page)
{
    QTest::qWait(20);
    return QTest::qWaitFor([page] {
        return !page->saveTimer->isActive() && !page->dimTimer->isActive();
    }, 10000);
}

// The row widget ("settingRow") that holds this control.
inline QWidget* rowOf(QWidget* control)
{
    for (QWidget* w = control; w; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("settingRow"))
            return w;
    }
    return nullptr;
}

} // namespace settingskit
