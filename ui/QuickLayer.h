#pragma once

#include <QQuickWidget>
#include <QVariant>

// A transparent QQuickWidget that loads one QML scene, writes a diagnostics
// log, and lets the widget side set properties on the scene's root. Every
// scene sees the theme as the context property "App".
class QuickLayer : public QQuickWidget {
    Q_OBJECT
public:
    explicit QuickLayer(QWidget* parent = nullptr);

    bool load(const QString& source);
    bool isLoaded() const { return m_loaded; }
    void setRootProperty(const char* name, const QVariant& value);
    QVariant rootProperty(const char* name) const;
    bool invokeRootMethod(const char* name);

    // The log file: "tolvinlauncher_qml.log" in the private diagnostics folder.
    static QString logPath();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_loaded = false;
};
