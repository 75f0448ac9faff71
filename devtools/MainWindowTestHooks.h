#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class MainWindow;
class QTimer;

namespace devmode {

// The main window's environment hooks, armed once on its first show. They let
// a test script drive the finished program without the debug setting: sample
// toasts, a fake download batch, sample tasks, installs (also twice at once,
// or again after a cancel), the cancel of the first task, the close after a
// delay, a tool dialog opened by short name and photographed, a download
// self-test over a list of asset objects, and a file with the place of every
// visible widget for an outside clicking tool. All on the GUI thread.
class MainWindowTestHooks : public QObject {
    Q_OBJECT
public:
    // Makes the window's hooks and arms what the environment asks for; the
    // show-debug lines are written at once. Call on the first show only,
    // before the show animation moves the window.
    static MainWindowTestHooks* armOnFirstShow(MainWindow& window);

    // One line of the download self-test's list: the object path and the
    // expected size (-1 when not given, 0 when it does not parse).
    struct SelfTestObject {
        QString path;
        qint64 size = -1;
    };
    static QList<SelfTestObject> parseSelfTestList(const QByteArray& text);

    // "marrow_hits.txt" in a folder of this run's own: made at the first
    // call in the system temporary folder under an unpredictable name (0700)
    // and kept after the run, so the last dump can still be read. Its path
    // is written once as "[hits] 文件: <path>", where the outside tool finds
    // it. Empty when no folder can be made.
    static QString hitFilePath();
    // The hit file's text for the window as it is now.
    QByteArray hitTargets() const;
    // Rewrites the hit file: created 0600 when missing, else only a regular
    // file of this user with one link, opened without following a link.
    // Anything else is left alone and the dump skipped with a "[hits]" line.
    void dumpHitTargets();
    QTimer* hitTimer() const { return m_hitTimer; }

    // Opens the tool dialog of a short name ("craft", "loot", ...; "msg" a
    // toast); other names do nothing.
    void testOpenDialog(const QString& name);
    void testCancelTask(const QString& reinstallVersion);
    static void testReinstall(const QString& version);
    void runDownloadSelfTest(const QString& listPath);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MainWindowTestHooks(MainWindow& window);
    void printShowLines() const;
    void arm();
    void buildFakeBatch();
    void addSampleTasks();
    void takeDialogPicture(QWidget* dialog);

    MainWindow& m_window;
    QTimer* m_hitTimer = nullptr;
    QString m_lastSkip;
};

} // namespace devmode
