#pragma once

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

// A private world for one test: a temporary HOME with its own XDG config,
// cache and data folders and a game folder, so that no test touches the
// user's real "~/.minecraft" or configuration. The variables are set on
// construction and restored on destruction.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString home() const;
    QString configHome() const;
    QString cacheHome() const;
    QString dataHome() const;
    QString gameDir() const;    // home()/.minecraft, created
    QString tempDir() const;    // a scratch folder of this environment, created

    // Writes an outside-services override file (see foundation/OutsideServices.h)
    // with the given entries and optional CA file, points MARROW_SERVICES at it
    // and loads it into the live table. Returns the file's path. Entries not
    // given stay fenced: from construction on, every address in the table
    // points at a closed loopback port, so a test that forgets to name its
    // fixture fails fast instead of reaching the internet.
    QString pointServices(const QJsonObject& entries, const QString& caFile = QString());

private:
    struct Saved {
        QByteArray name;
        QByteArray value;
        bool wasSet;
    };
    void set(const char* name, const QString& value);
    static QJsonObject fencedEntries();

    QTemporaryDir m_dir;
    QList<Saved> m_saved;
};
