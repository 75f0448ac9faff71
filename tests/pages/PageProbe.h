#pragma once

#include "tests/game/FreshGameDir.h"
#include "tests/support/ModalAnswer.h"

#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <functional>

// What the page tests look at: the toasts on a window, the modal box that a
// click opens, and version folders and manifests laid into a game folder.
namespace pageprobe {

using testsupport::whenModal;

// Lets queued shows, deferred deletes and zero-delay timers run.
inline void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

// Texts of the toast cards on the window now, oldest first.
inline QStringList toastTexts(QWidget* window)
{
    QStringList out;
    QWidget* layer = window->findChild<QWidget*>(QStringLiteral("toastLayer"));
    if (!layer)
        return out;
    const QList<QFrame*> frames = layer->findChildren<QFrame*>(QStringLiteral("toastCard"), Qt::FindDirectChildrenOnly);
    for (QFrame* f : frames) {
        if (QLabel* label = f->findChild<QLabel*>(QStringLiteral("toastText")))
            out << label->property("toastPlain").toString();
    }
    return out;
}

// Every toast text that has been shown on the window since the recorder
// started (toasts leave after a while, and at most four stay). A text is
// recorded the moment the toast takes it (each one is set through the
// label's "toastPlain" property), so a text that a card replaces at once
// is not missed between two looks at the window.
class ToastRecorder : public QObject {
public:
    explicit ToastRecorder(QWidget* window)
        : m_window(window)
    {
        sample();
        qApp->installEventFilter(this);
    }
    ~ToastRecorder() override { qApp->removeEventFilter(this); }
    void sample()
    {
        if (!m_window)
            return;
        for (const QString& t : toastTexts(m_window))
            note(t);
    }
    bool saw(const QString& text)
    {
        sample();
        return m_seen.contains(text);
    }
    bool sawStarting(const QString& prefix)
    {
        sample();
        for (const QString& t : qAsConst(m_seen))
            if (t.startsWith(prefix))
                return true;
        return false;
    }
    QStringList seen()
    {
        sample();
        return m_seen;
    }
    void clear() { m_seen.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange && m_window
            && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "toastPlain") {
            auto* label = qobject_cast<QLabel*>(watched);
            if (label && label->objectName() == QLatin1String("toastText") && m_window->isAncestorOf(label))
                note(label->property("toastPlain").toString());
        }
        return false;
    }

private:
    void note(const QString& text)
    {
        if (!m_seen.contains(text))
            m_seen << text;
    }

    QPointer<QWidget> m_window;
    QStringList m_seen;
};

inline QPushButton* buttonNamed(QWidget* box, const QString& text)
{
    const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    for (QPushButton* b : buttons)
        if (b->text() == text)
            return b;
    return nullptr;
}

inline QString labelText(QWidget* box, const char* name)
{
    QLabel* label = box->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(bytes);
}

// A version folder with a description (and a jar, so it counts as installed).
inline void installVersion(const QString& gameDir, const QString& folder, const QString& id,
                           const QString& type = QStringLiteral("release"))
{
    const QString base = gameDir + QStringLiteral("/versions/") + folder + QLatin1Char('/') + folder;
    const QJsonObject description{{QStringLiteral("id"), id},
                                  {QStringLiteral("type"), type},
                                  {QStringLiteral("releaseTime"), QStringLiteral("2023-06-07T09:11:20+00:00")}};
    writeFile(base + QStringLiteral(".json"), QJsonDocument(description).toJson());
    writeFile(base + QStringLiteral(".jar"), QByteArrayLiteral("PK\x05\x06"));
}

struct ManifestEntry {
    QString id;
    QString type;
};

// The manifest cache file of the game folder, as a finished fetch leaves it.
inline void writeManifestCache(const QString& gameDir, const QList<ManifestEntry>& entries)
{
    QJsonArray versions;
    for (const ManifestEntry& e : entries)
        versions.append(QJsonObject{{QStringLiteral("id"), e.id},
                                    {QStringLiteral("type"), e.type},
                                    {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/") + e.id + ".json"},
                                    {QStringLiteral("releaseTime"), QStringLiteral("2022-02-28T10:42:45+00:00")}});
    writeFile(gameDir + QStringLiteral("/versions/version_manifest_v2.json"),
              QJsonDocument(QJsonObject{{QStringLiteral("versions"), versions}}).toJson());
}

// count entries "1.<n>" (every fifth a snapshot "s<n>").
inline QList<ManifestEntry> syntheticManifest(int count)
{
    QList<ManifestEntry> out;
    for (int i = 0; i < count; ++i) {
        if (i % 5 == 4)
            out.append({QStringLiteral("s%1").arg(i), QStringLiteral("snapshot")});
        else
            out.append({QStringLiteral("1.%1").arg(i), QStringLiteral("release")});
    }
    return out;
}

} // namespace pageprobe
