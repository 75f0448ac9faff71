#pragma once

#include "foundation/AiTranslate.h"
#include "foundation/RiviviziConfig.h"
#include "mods/ModTranslateDialog.h"
#include "mods/ModTranslateSettings.h"
#include "tests/mods/PythonJars.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextBlock>
#include <QTextEdit>

// Shared pieces of the translation dialog's tests: jars with language files,
// the settings the dialog and its run read, and what the dialog shows.
namespace translatekit {

inline QJsonObject texts(int count, const QString& stem = QStringLiteral("Iron Sword"))
{
    QJsonObject o;
    for (int i = 0; i < count; ++i)
        o.insert(QStringLiteral("item.k%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("%1 %2").arg(stem).arg(i));
    return o;
}

inline pyjars::Jar langJar(const QString& path, const QString& modId, const QJsonObject& en)
{
    return {path,
            {{QStringLiteral("fabric.mod.json"), "{\"id\":\"x\"}"},
             {QStringLiteral("assets/%1/lang/en_us.json").arg(modId), QJsonDocument(en).toJson()}}};
}

// The configuration the dialog reads and the copy the run reads, together.
struct Settings {
    bool machine = false;
    int backend = 0;
    int freeEngine = 0;
    QString endpoint;
    QString model = QStringLiteral("model-x");
    QString key;
};

inline void apply(const Settings& s, const QString& gameDir)
{
    RiviviziConfig& config = RiviviziConfig::instance();
    config.gameDir = gameDir;
    config.aiTranslate = s.machine;
    config.aiBackend = s.backend;
    config.freeEngine = s.freeEngine;
    config.aiEndpoint = s.endpoint;
    config.aiModel = s.model;
    config.aiKey = s.key;
    modlang::publishTranslateSettings(config);
}

inline QStringList rowTexts(ModTranslateDialog& d)
{
    QStringList out;
    for (int i = 0; i < d.modList()->count(); ++i)
        out << d.modList()->item(i)->text();
    return out;
}

inline QList<bool> ticks(ModTranslateDialog& d)
{
    QList<bool> out;
    for (int i = 0; i < d.modList()->count(); ++i)
        out << (d.modList()->item(i)->checkState() == Qt::Checked);
    return out;
}

// The log's lines without their time stamps.
inline QStringList logLines(ModTranslateDialog& d)
{
    QStringList out;
    for (QTextBlock b = d.logView()->document()->firstBlock(); b.isValid(); b = b.next())
        out << b.text().mid(11);
    return out;
}

// Every text any child shows or carries: labels, buttons, fields, the log,
// rows and tool tips.
inline QStringList everyText(QWidget* root)
{
    QStringList out{root->windowTitle(), root->toolTip()};
    for (QWidget* w : root->findChildren<QWidget*>()) {
        out << w->toolTip() << w->windowTitle() << w->accessibleName();
        if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            out << b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w))
            out << e->text() << e->placeholderText();
        if (auto* t = qobject_cast<QTextEdit*>(w))
            out << t->toPlainText() << t->toHtml();
        if (auto* list = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i)
                out << list->item(i)->text() << list->item(i)->toolTip();
    }
    return out;
}

} // namespace translatekit
