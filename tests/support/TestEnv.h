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
    // given stay fenced (the outermost environment fences from the start).
    QString pointServices(const QJsonObject& entries, const QString& caFile = QString());

    // Points every address of the table at a closed loopback port, so that a
    // test, which may ask any service through whole pages or the window,
    // fails fast instead of reaching the internet. Texts that name a site
    // then name the fence too. The outermost environment does this itself.
    void fenceServices();

    // Writes the fence alone as an override file in `folder` (for a child
    // process), without loading it here. Returns the file's path.
    static QString writeFenceFile(const QString& folder);

    // The environment the test process runs in (made by the test's main).
    static TestEnv* outermost();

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
    bool m_fenced = false;
};

// For a test that reads the built-in service addresses and sends nothing:
// the table holds its defaults while this lives, and the override file in
// force before (the fence, or a test's own entries) afterwards.
class BuiltInServices {
public:
    BuiltInServices();
    ~BuiltInServices();
    BuiltInServices(const BuiltInServices&) = delete;
    BuiltInServices& operator=(const BuiltInServices&) = delete;
};
