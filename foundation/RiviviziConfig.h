#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

class SecretStore;

// One player account.
struct Account {
    QString name;
    QString uuid; // empty: derived from the name
    QString skin;
    bool offline = true;
    QString accessToken;  // secret: sealed in the file
    QString refreshToken; // secret: sealed in the file
    QString xuid;
    qint64 expiresAt = 0; // ms since the epoch

    // The sealed form read from the file when it could not be opened in this
    // login (a locked keyring, say). It is written back unchanged while the
    // field above stays empty, so a token is never destroyed by a save.
    QString keptAccessToken;
    QString keptRefreshToken;
};

// One seed-map mark.
struct MapMark {
    QString name;
    int x = 0;
    int z = 0;
    int dim = 0;
    quint64 seed = 0; // a decimal string in the file
    bool done = false;
    QString note;
};

// The launcher's one settings record and the only reader and writer of
// "config.json". A plain record: callers change fields in place on the GUI
// thread and call save() right after. Workers never read the live record;
// they take a copy of what they need when their work starts (the record is
// an ordinary value, so `RiviviziConfig copy = RiviviziConfig::instance();`
// on the GUI thread is the way).
class RiviviziConfig {
public:
    RiviviziConfig();

    // The process-wide record; safe to call first from any thread.
    static RiviviziConfig& instance();

    // Fills the record from "config.json" (start-up, once, GUI thread). The
    // record is reset to its defaults first, so tests may load again after
    // pointing the configuration folder (XDG_CONFIG_HOME) elsewhere.
    void load();
    // Set by load() when "config.json" existed but could not be used (a
    // parse error, too large, not a regular file): the kept copy's path
    // (empty when none could be made) and a Chinese sentence for the window.
    // Neither is saved.
    QString damagedCopyPath;
    QString loadWarning;
    // Writes the whole record atomically. Returns whether the file was
    // written; a failure is also logged with a "[配置]" warning and leaves
    // the old file as it was.
    bool save();

    // Full path of "config.json"; makes its folder and, while no file
    // exists yet, copies a configuration of an earlier product name.
    static QString configPath();
    // The folder that holds "config.json" (crash log, tools, skins...).
    static QString configDir();
    static QString defaultGameDir();

    void ensureAccount();
    Account& currentAccount();
    QString currentUuid();

    // downloadEngine, renderer and lanBackend are kept as stored; these read
    // them by the values that mean something. The static forms read a copy
    // (a worker's settings, a launch argument).
    static bool isSorviEngine(const QString& engine) { return engine == QLatin1String("sorvi"); }
    static bool isAutoRenderer(const QString& renderer) { return renderer == QLatin1String("auto"); }
    static bool isVulkanRenderer(const QString& renderer) { return renderer == QLatin1String("vulkan"); }
    static bool isOpenGlRenderer(const QString& renderer) { return renderer == QLatin1String("opengl"); }
    static bool isTerracottaBackend(const QString& backend) { return backend == QLatin1String("terracotta"); }
    bool isSorviEngine() const { return isSorviEngine(downloadEngine); }
    bool isAutoRenderer() const { return isAutoRenderer(renderer); }
    bool isTerracottaBackend() const { return isTerracottaBackend(lanBackend); }

    // Fields, named like their keys in "config.json".
    QString gameDir;
    QString javaPath;
    int minMemory = 512;
    int maxMemory = 4096;
    int threads = 64;
    QString downloadEngine = QStringLiteral("brask");
    bool useBmclapi = true;
    bool closeOnLaunch = false;
    QString titleText = QStringLiteral("VelmarRivivizi");
    QString playerName = QStringLiteral("Steve");
    QList<Account> accounts;
    int currentAccountIndex = 0; // key "currentAccount"
    QString lastVersion;
    QString lastLoader;
    QString fabricLoader;
    bool autoJava = true;
    bool simplifiedUi = true;
    int homeType = 1;
    bool animations = true;
    bool shadows = true;
    bool splashAnim = true;
    bool showNews = true;
    bool newsTranslate = false;
    bool showDownloadBubble = false;
    int aiBackend = 0;
    int freeEngine = 0;
    QString aiBase;
    bool aiTranslate = false;
    QString aiEndpoint;
    QString aiModel = QStringLiteral("gpt-4o-mini");
    QString aiKey; // secret: sealed in the file
    QString accentColor = QStringLiteral("#167cd6");
    bool darkTheme = false;
    QString tabPosition = QStringLiteral("left");
    bool navBlur = true;
    QString backgroundImage;
    int backgroundDim = 55;
    QString renderer = QStringLiteral("auto");
    QString signalServer;
    QString msClientId;
    QString downloadDir;
    bool debugMode = false;
    QString lanBackend = QStringLiteral("builtin");
    int windowWidth = 1280;
    int windowHeight = 720;
    bool fullscreen = false;
    QString extraJvmArgs;
    QString extraGameArgs;
    QList<MapMark> mapMarks;
    qint64 playSeconds = 0;
    qint64 launchCount = 0;
    qint64 lastPlayAt = 0;
    // Random identifier of this installation, made once, shown to the free
    // translation services instead of anything derived from the machine.
    QString installId;

private:
    void noteDamagedFile(const QString& path, const QString& problem);
    SecretStore& secrets();
    QString openSecret(const QString& stored, const QString& what, QString* kept);
    QString sealSecret(const QString& plain, QString* kept, const QString& what);

    QString m_keptAiKey;
    std::shared_ptr<SecretStore> m_secrets;
};
