/*
 * Hosts a QML scene in a transparent widget and gives access to its root object by property and
 * method name. The constructor registers the resources and the App context object, then load()
 * sets the source and records the outcome in m_loaded and a log file. The helpers look up the root
 * object on each call and do nothing when there is none.
 */
#include "ui/QuickLayer.h"

#include "foundation/PrivateCacheDir.h"
#include "foundation/Trace.h"
#include "ui/QuickTheme.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlError>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

// Stays outside any namespace because Q_INIT_RESOURCE refers to a function at global scope.
static void registerUiResources()
{
    Q_INIT_RESOURCE(ui);
}

namespace {

// First line of a run truncates the file, later lines append.
void qmlLog(const QString& line)
{
    static bool first = true;
    const QString path = QuickLayer::logPath();
    if (path.isEmpty())
        return;
    QFile file(path);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text | (first ? QIODevice::Truncate : QIODevice::Append);
    if (!file.open(mode))
        return;
    // Cleared only after a successful open, so if the first attempt fails, the next one still
    // truncates the old log.
    first = false;
    file.write(line.toUtf8());
    file.write("\n");
}

QString backendName(QQuickWindow* window)
{
    QSGRendererInterface* ri = window ? window->rendererInterface() : nullptr;
    // Without a renderer interface only the configured backend name can be given; an empty name is
    // reported as default.
    if (!ri)
        return QQuickWindow::sceneGraphBackend().isEmpty() ? QStringLiteral("default") : QQuickWindow::sceneGraphBackend();
    switch (ri->graphicsApi()) {
    case QSGRendererInterface::Software:
        return QStringLiteral("software");
    case QSGRendererInterface::OpenGL:
        return QStringLiteral("opengl");
    default:
        return QStringLiteral("other");
    }
}

} // namespace

QString QuickLayer::logPath()
{
    const QString folder = util::privateCacheDir(QStringLiteral("diagnostics"));
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/tolvinlauncher_qml.log");
}

QuickLayer::QuickLayer(QWidget* parent)
    : QQuickWidget(parent)
{
    // A static initialiser runs once per process, so the first layer constructed does the
    // registration; the comma expression supplies the value to store.
    static const bool resources = (registerUiResources(), true);
    Q_UNUSED(resources);
    setResizeMode(QQuickWidget::SizeRootObjectToView);
    setClearColor(Qt::transparent);
    setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    setFocusPolicy(Qt::NoFocus);
    // Set before any load(), because bindings in the scene look up App when they are evaluated.
    rootContext()->setContextProperty(QStringLiteral("App"), QuickTheme::instance());
}

bool QuickLayer::load(const QString& source)
{
    qmlLog(QStringLiteral("--- load %1  backend=%2").arg(source, backendName(quickWindow())));
    setSource(QUrl(source));
    const QList<QQmlError> errs = errors();
    qmlLog(QStringLiteral("    status=%1 root=%2 errors=%3")
               .arg(int(status()))
               .arg(rootObject() ? QStringLiteral("yes") : QStringLiteral("null"))
               .arg(errs.size()));
    for (const QQmlError& e : errs) {
        qmlLog(QStringLiteral("    ERR %1").arg(e.toString()));
        util::trace("[qml] %s: %s\n", qPrintable(source), qPrintable(e.toString()));
    }
    // Read right after setSource(), so a source that is still loading counts as not loaded.
    m_loaded = status() == QQuickWidget::Ready && rootObject();
    if (m_loaded)
        qmlLog(QStringLiteral("    size=%1x%2").arg(width()).arg(height()));
    return m_loaded;
}

void QuickLayer::setRootProperty(const char* name, const QVariant& value)
{
    // Written as QML writes it, so a binding on the property (a colour that
    // follows the accent) ends here.
    if (QQuickItem* root = rootObject())
        QQmlProperty::write(root, QString::fromLatin1(name), value);
}

QVariant QuickLayer::rootProperty(const char* name) const
{
    QQuickItem* root = rootObject();
    return root ? root->property(name) : QVariant();
}

// Passes no arguments to the QML method; false means there is no root object or the call could not
// be made.
bool QuickLayer::invokeRootMethod(const char* name)
{
    QQuickItem* root = rootObject();
    return root && QMetaObject::invokeMethod(root, name, Qt::AutoConnection);
}

void QuickLayer::showEvent(QShowEvent* event)
{
    QQuickWidget::showEvent(event);
    if (m_loaded)
        update();
}
