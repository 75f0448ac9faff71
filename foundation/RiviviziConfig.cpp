/*
 * Holds the launcher's settings in memory and moves them between a JSON file and the fields.
 * load() starts from a fresh object, lays each readable key over its default, repairs the account
 * list and then forces numbers and choices into range; save() repairs the accounts again and
 * writes the whole object in one atomic replacement. Secrets pass through openSecret() on the way
 * in and sealSecret() on the way out, sharing a "kept" ciphertext so that a token which cannot be
 * opened survives a save. ensureAccount() must run before the account list is indexed, and the
 * methods here call it first.
 */
#include "foundation/RiviviziConfig.h"

#include "foundation/AiTranslate.h"
#include "foundation/LegacyConfig.h"
#include "foundation/OutsideServices.h"
#include "foundation/SafeRead.h"
#include "foundation/SafeWrite.h"
#include "foundation/SecretStore.h"
#include "foundation/Util.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStandardPaths>
#include <QtDebug>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>

namespace {

// A "config.json" larger than this is no configuration of ours; reading it
// whole could exhaust memory, so it is treated like a damaged file.
constexpr qint64 kMaxConfigBytes = 16 * 1024 * 1024;

// Only a JSON string counts: a number, null or missing key gives the fallback. An empty string is
// still a string and is returned as it is, so a player can clear a field whose default is not
// empty.
QString readString(const QJsonObject& o, const char* key, const QString& fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

// No conversion is attempted, so 1 or "true" in the file gives the fallback just as a missing key
// does.
bool readBool(const QJsonObject& o, const char* key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

// Whole numbers within the int range only; anything else is the default.
int readInt(const QJsonObject& o, const char* key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    // The range test has to come before the cast, because converting an out-of-range double to int
    // is undefined. 4096.0 passes, while 4096.5 and 3000000000 give the fallback.
    if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(d);
}

// Truncated toward zero; values no 64-bit integer can hold are the default.
qint64 readInt64(const QJsonObject& o, const char* key, qint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return fallback;
    // Unlike readInt(), a fraction is accepted and cut off: 12.9 becomes 12 and -1.5 becomes -1.
    const double d = std::trunc(v.toDouble());
    // 2^63 itself is out of range; the next double below it is fine.
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return fallback;
    return static_cast<qint64>(d);
}

// The seed travels as decimal text because a JSON number read as a double cannot hold every 64-bit
// value. Zero is the answer for a missing, malformed or non-string seed, so it cannot be told
// apart from a stored "0".
quint64 readSeed(const QJsonObject& o)
{
    const QString text = readString(o, "seed", QString());
    if (text.isEmpty())
        return 0;
    // Checking each character first refuses signs and surrounding spaces, which the number parser
    // might let through: "-5" and " 5" both give 0.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const quint64 seed = text.toULongLong(&ok, 10);
    // Digits alone can still overflow: 18446744073709551615 is accepted, and one more clears ok
    // and gives 0.
    return ok ? seed : 0;
}

bool blank(const QString& s)
{
    return s.trimmed().isEmpty();
}

// Keeps the unusable file beside itself (mode 0600, it may hold sealed
// tokens) before a save can replace it; returns the copy's path or empty.
// A regular file gets a second name (no bytes are copied, however large it
// is); the file a link points to is never written by a save, so a small one
// is copied only for the player's convenience.
QString keepDamagedCopy(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = path + QStringLiteral(".damaged-") + stamp;
    // exists() follows links and reports false for a dangling one, so isSymLink() is asked as
    // well. When two copies fall in the same second, the later one gets "-1", then "-2", instead
    // of replacing the first.
    for (int n = 1; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(copy);
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return {};
    // lstat() describes the name itself, so a symbolic link fails S_ISREG and takes the copying
    // route below. The hard link shares its inode with the original, so the chmod narrows both
    // names at once; when a save later puts a new file under the old name, the damaged bytes stay
    // reachable through the copy.
    if (S_ISREG(st.st_mode) && ::link(from.constData(), to.constData()) == 0) {
        ::chmod(to.constData(), S_IRUSR | S_IWUSR);
        return copy;
    }
    // Reached for a symbolic link, or when the hard link could not be made, for instance on a file
    // system without them. The size limit applies here, so a file above 16 MiB is not copied and
    // the result is empty.
    QByteArray bytes;
    if (!util::readRegularFile(path, kMaxConfigBytes, &bytes))
        return {};
    return util::writeFileAtomically(copy, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner).ok ? copy
                                                                                                          : QString();
}

} // namespace

// These two defaults come from the service table at the moment of construction, so overrides must
// be loaded before an object is built to show up in them. load() builds a new object and therefore
// reads the table again.
RiviviziConfig::RiviviziConfig()
    : aiEndpoint(services::url(services::Service::AiOpenAi, QStringLiteral("/v1/chat/completions")))
    , signalServer(services::base(services::Service::SignalRelay))
{
}

// Built on first use with defaults only; nothing is read from disk until load() is called.
RiviviziConfig& RiviviziConfig::instance()
{
    static RiviviziConfig config;
    return config;
}

// The path is cleaned because secrets() compares it as text with the key file's folder; a stray
// "/" or ".." would make equal folders look different. Without a standard location, the folder
// beside the executable is used.
QString RiviviziConfig::configDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/config");
    return QDir::cleanPath(dir);
}

// Asking for the path has side effects: the folder is created, and while no config.json exists
// each call tries the migration from older settings. load() relies on this, since it looks for the
// file only after this call.
QString RiviviziConfig::configPath()
{
    const QString dir = configDir();
    util::ensureDir(dir);
    const QString path = dir + QStringLiteral("/config.json");
    if (!QFileInfo::exists(path)) {
        const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        legacyconfig::migrate(dir, root, path);
    }
    return path;
}

QString RiviviziConfig::defaultGameDir()
{
    return QDir::homePath() + QStringLiteral("/.minecraft");
}

// The store is created on first use and replaced when configDir() no longer matches the folder of
// its key file, so secrets are handled with the key belonging to the current configuration. Do not
// hold the returned reference across a load(), which resets the members.
SecretStore& RiviviziConfig::secrets()
{
    const QString dir = configDir();
    if (!m_secrets || QDir::cleanPath(QFileInfo(m_secrets->keyFilePath()).path()) != dir)
        m_secrets = std::make_shared<SecretStore>(dir);
    return *m_secrets;
}

// On success kept is emptied and the plain text returned. On failure the result is empty and kept
// holds the stored ciphertext, which sealSecret() writes back later. A key file that is unreadable
// for one run therefore does not cost the player the tokens.
QString RiviviziConfig::openSecret(const QString& stored, const QString& what, QString* kept)
{
    kept->clear();
    QString plain;
    QString error;
    if (secrets().open(stored, &plain, &error))
        return plain;
    qWarning().noquote() << QStringLiteral("[配置] 无法解开 %1（%2），在重新填写之前保留原有的密文").arg(what, error);
    *kept = stored;
    return {};
}

// An empty plain value means "nothing new", so the kept ciphertext is written. Say the file holds
// X and X cannot be opened: aiKey is empty, kept is X, and save() writes X again. Once the player
// types a new key, it is sealed and kept is emptied, so clearing the key afterwards writes an
// empty string.
QString RiviviziConfig::sealSecret(const QString& plain, QString* kept, const QString& what)
{
    if (plain.isEmpty())
        return *kept;
    QString sealed;
    QString error;
    if (!secrets().seal(plain, &sealed, &error)) {
        // Never in clear: the value then lives only in memory for this run.
        qWarning().noquote() << QStringLiteral("[配置] 无法保护 %1（%2），本次未写入文件").arg(what, error);
        // The older ciphertext, if there is one, goes back into the file; otherwise the entry is
        // written empty.
        return *kept;
    }
    kept->clear();
    return sealed;
}

// Must run before the next save, which would replace the file. The copy is attempted first because
// both the warning for the player and the log line depend on whether it succeeded.
void RiviviziConfig::noteDamagedFile(const QString& path, const QString& problem)
{
    damagedCopyPath = keepDamagedCopy(path);
    if (!damagedCopyPath.isEmpty()) {
        loadWarning = QStringLiteral("配置文件已损坏，已改用默认设置；原文件保存为 %1").arg(damagedCopyPath);
        qWarning().noquote() << QStringLiteral("[配置] %1，已改用默认设置；原文件保存为 %2").arg(problem, damagedCopyPath);
    } else {
        loadWarning = QStringLiteral("配置文件无法使用，已改用默认设置：%1").arg(problem);
        qWarning().noquote() << QStringLiteral("[配置] %1，已改用默认设置，原文件无法另存").arg(problem);
    }
}

void RiviviziConfig::load()
{
    *this = RiviviziConfig();
    // Set before the early return below, so a first run without a file also has a game folder.
    gameDir = defaultGameDir();

    const QString path = configPath();
    // A dangling link does not count as existing, yet it is not a first run either; it goes on to
    // the read so that the problem is reported. A true first run leaves with the defaults, and its
    // first account is made later by ensureAccount().
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return;
    // Stays empty when the file cannot be read, parsed or used as an object. The code below then
    // runs as usual and every reader returns its fallback, so a damaged file needs no separate
    // path.
    QJsonObject o;
    {
        QByteArray bytes;
        QString problem;
        if (util::readRegularFile(path, kMaxConfigBytes, &bytes, &problem)) {
            QJsonParseError parse;
            const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
            if (parse.error != QJsonParseError::NoError)
                problem = QStringLiteral("%1 无法解析（%2）").arg(path, parse.errorString());
            else if (!doc.isObject())
                problem = QStringLiteral("%1 不是配置对象").arg(path);
            else
                o = doc.object();
        }
        if (!problem.isEmpty())
            noteDamagedFile(path, problem);
    }

    const QString dir = readString(o, "gameDir", QString());
    // A gameDir made only of spaces counts as unset, whereas the other paths are taken as written.
    gameDir = blank(dir) ? defaultGameDir() : dir;
    // From here on the fallback passed is the field's own value, which is still the default after
    // the reset above. Key names must match those in save() exactly, or a setting silently returns
    // to its default on the next start.
    javaPath = readString(o, "javaPath", javaPath);
    minMemory = readInt(o, "minMemory", minMemory);
    maxMemory = readInt(o, "maxMemory", maxMemory);
    threads = readInt(o, "threads", threads);
    downloadEngine = readString(o, "downloadEngine", downloadEngine);
    useBmclapi = readBool(o, "useBmclapi", useBmclapi);
    closeOnLaunch = readBool(o, "closeOnLaunch", closeOnLaunch);
    titleText = readString(o, "titleText", titleText);
    playerName = readString(o, "playerName", playerName);
    lastVersion = readString(o, "lastVersion", lastVersion);
    lastLoader = readString(o, "lastLoader", lastLoader);
    fabricLoader = readString(o, "fabricLoader", fabricLoader);
    autoJava = readBool(o, "autoJava", autoJava);
    simplifiedUi = readBool(o, "simplifiedUi", simplifiedUi);
    homeType = readInt(o, "homeType", homeType);
    animations = readBool(o, "animations", animations);
    shadows = readBool(o, "shadows", shadows);
    splashAnim = readBool(o, "splashAnim", splashAnim);
    showNews = readBool(o, "showNews", showNews);
    newsTranslate = readBool(o, "newsTranslate", newsTranslate);
    showDownloadBubble = readBool(o, "showDownloadBubble", showDownloadBubble);
    aiBackend = readInt(o, "aiBackend", aiBackend);
    freeEngine = readInt(o, "freeEngine", freeEngine);
    aiBase = readString(o, "aiBase", aiBase);
    aiTranslate = readBool(o, "aiTranslate", aiTranslate);
    aiEndpoint = readString(o, "aiEndpoint", aiEndpoint);
    aiModel = readString(o, "aiModel", aiModel);
    installId = readString(o, "installId", installId);
    aiKey = openSecret(readString(o, "aiKey", QString()), QStringLiteral("aiKey"), &m_keptAiKey);
    accentColor = readString(o, "accentColor", accentColor);
    darkTheme = readBool(o, "darkTheme", darkTheme);
    tabPosition = readString(o, "tabPosition", tabPosition);
    navBlur = readBool(o, "navBlur", navBlur);
    backgroundImage = readString(o, "backgroundImage", backgroundImage);
    backgroundDim = qBound(0, readInt(o, "backgroundDim", backgroundDim), 100);
    renderer = readString(o, "renderer", renderer);
    signalServer = readString(o, "signalServer", signalServer);
    msClientId = readString(o, "msClientId", msClientId);
    downloadDir = readString(o, "downloadDir", downloadDir);
    debugMode = readBool(o, "debugMode", debugMode);
    lanBackend = readString(o, "lanBackend", lanBackend);
    windowWidth = readInt(o, "windowWidth", windowWidth);
    windowHeight = readInt(o, "windowHeight", windowHeight);
    fullscreen = readBool(o, "fullscreen", fullscreen);
    extraJvmArgs = readString(o, "extraJvmArgs", extraJvmArgs);
    extraGameArgs = readString(o, "extraGameArgs", extraGameArgs);
    playSeconds = readInt64(o, "playSeconds", 0);
    launchCount = readInt64(o, "launchCount", 0);
    lastPlayAt = readInt64(o, "lastPlayAt", 0);

    mapMarks.clear();
    // A missing key or one of another type yields an empty array, so the loop is skipped. An
    // element that is no object reads as an empty one and is dropped below for want of a name.
    for (const QJsonValue& v : o.value(QLatin1String("mapMarks")).toArray()) {
        const QJsonObject m = v.toObject();
        MapMark mark;
        mark.name = readString(m, "name", QString());
        mark.x = readInt(m, "x", 0);
        mark.z = readInt(m, "z", 0);
        mark.dim = readInt(m, "dim", 0);
        mark.seed = readSeed(m);
        mark.done = readBool(m, "done", false);
        mark.note = readString(m, "note", QString());
        if (!blank(mark.name))
            mapMarks.append(mark);
    }

    accounts.clear();
    for (const QJsonValue& v : o.value(QLatin1String("accounts")).toArray()) {
        const QJsonObject a = v.toObject();
        Account account;
        account.name = readString(a, "name", QString());
        // Entries without a name are skipped before their tokens are opened, and the next save no
        // longer writes them.
        if (blank(account.name))
            continue;
        const QString what = QStringLiteral("账号 %1 的").arg(account.name);
        account.uuid = readString(a, "uuid", QString());
        account.skin = readString(a, "skin", QString());
        // An entry that does not say otherwise is treated as offline.
        account.offline = readBool(a, "offline", true);
        account.accessToken =
            openSecret(readString(a, "accessToken", QString()), what + QStringLiteral("accessToken"),
                       &account.keptAccessToken);
        account.refreshToken =
            openSecret(readString(a, "refreshToken", QString()), what + QStringLiteral("refreshToken"),
                       &account.keptRefreshToken);
        account.xuid = readString(a, "xuid", QString());
        account.expiresAt = readInt64(a, "expiresAt", 0);
        accounts.append(account);
    }

    currentAccountIndex = readInt(o, "currentAccount", 0);
    // Runs after playerName and the index are read, because it uses both: with no accounts in the
    // file, the stored playerName becomes the name of a new offline account. It also makes the
    // at() on the next line valid.
    ensureAccount();
    // The account's name wins over the stored playerName, which matters only when the account list
    // is empty.
    playerName = accounts.at(currentAccountIndex).name;

    if (threads <= 0)
        threads = 1;
    else if (threads > 256)
        threads = 256;
    // maxMemory is settled first because it is the upper bound for minMemory. Its floor of 512
    // keeps that second range valid, as 256 can never exceed it. A file with maximum 300 and
    // minimum 1000 ends up with 512 for both.
    maxMemory = qBound(512, maxMemory, 65536);
    minMemory = qBound(256, minMemory, maxMemory);
    // The index must stay below the preset count, so a file naming a preset that does not exist
    // falls back to the first.
    if (aiBackend < 0 || aiBackend >= xlate::aiPresetCount())
        aiBackend = 0;
    if (freeEngine < 0 || freeEngine > 4)
        freeEngine = 0;
    // Zero is let through unchanged. Other sizes outside the range are replaced by the default,
    // not moved to the nearest limit: a width of 300 becomes 1280, not 640. Width and height are
    // checked separately, so one can be replaced while the other stays.
    if (windowWidth != 0 && (windowWidth < 640 || windowWidth > 7680))
        windowWidth = 1280;
    if (windowHeight != 0 && (windowHeight < 480 || windowHeight > 4320))
        windowHeight = 720;
    backgroundDim = qBound(0, backgroundDim, 100);
    if (tabPosition != QLatin1String("left") && tabPosition != QLatin1String("top"))
        tabPosition = QStringLiteral("left");
    if (homeType < 1 || homeType > 4)
        homeType = 1;
    if (playerName.isEmpty())
        playerName = QStringLiteral("Steve");
}

// Writes the complete set of known keys, so anything else found in the file is not carried over.
// Returns false when the file could not be written; the settings in memory stay usable either way.
bool RiviviziConfig::save()
{
    ensureAccount();
    playerName = accounts.at(currentAccountIndex).name;

    QJsonArray accountArray;
    // Taken by non-const reference because sealSecret() empties the kept ciphertext once a new
    // value has been sealed.
    for (Account& a : accounts) {
        const QString what = QStringLiteral("账号 %1 的").arg(a.name);
        QJsonObject o;
        o.insert(QStringLiteral("name"), a.name);
        o.insert(QStringLiteral("uuid"), a.uuid);
        o.insert(QStringLiteral("skin"), a.skin);
        o.insert(QStringLiteral("offline"), a.offline);
        o.insert(QStringLiteral("accessToken"),
                 sealSecret(a.accessToken, &a.keptAccessToken, what + QStringLiteral("accessToken")));
        o.insert(QStringLiteral("refreshToken"),
                 sealSecret(a.refreshToken, &a.keptRefreshToken, what + QStringLiteral("refreshToken")));
        o.insert(QStringLiteral("xuid"), a.xuid);
        // Stored as a double, which is exact for whole numbers up to 2^53.
        o.insert(QStringLiteral("expiresAt"), static_cast<double>(a.expiresAt));
        accountArray.append(o);
    }
    QJsonArray markArray;
    for (const MapMark& m : mapMarks) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), m.name);
        o.insert(QStringLiteral("x"), m.x);
        o.insert(QStringLiteral("z"), m.z);
        o.insert(QStringLiteral("dim"), m.dim);
        // Written as text for readSeed(): as a double, 9007199254740993 would come back as
        // 9007199254740992.
        o.insert(QStringLiteral("seed"), QString::number(m.seed));
        o.insert(QStringLiteral("done"), m.done);
        o.insert(QStringLiteral("note"), m.note);
        markArray.append(o);
    }

    QJsonObject o;
    o.insert(QStringLiteral("accounts"), accountArray);
    o.insert(QStringLiteral("currentAccount"), currentAccountIndex);
    o.insert(QStringLiteral("gameDir"), gameDir);
    o.insert(QStringLiteral("javaPath"), javaPath);
    o.insert(QStringLiteral("minMemory"), minMemory);
    o.insert(QStringLiteral("maxMemory"), maxMemory);
    o.insert(QStringLiteral("threads"), threads);
    o.insert(QStringLiteral("downloadEngine"), downloadEngine);
    o.insert(QStringLiteral("useBmclapi"), useBmclapi);
    o.insert(QStringLiteral("closeOnLaunch"), closeOnLaunch);
    o.insert(QStringLiteral("titleText"), titleText);
    o.insert(QStringLiteral("playerName"), playerName);
    o.insert(QStringLiteral("lastVersion"), lastVersion);
    o.insert(QStringLiteral("lastLoader"), lastLoader);
    o.insert(QStringLiteral("fabricLoader"), fabricLoader);
    o.insert(QStringLiteral("autoJava"), autoJava);
    o.insert(QStringLiteral("simplifiedUi"), simplifiedUi);
    o.insert(QStringLiteral("homeType"), homeType);
    o.insert(QStringLiteral("animations"), animations);
    o.insert(QStringLiteral("shadows"), shadows);
    o.insert(QStringLiteral("splashAnim"), splashAnim);
    o.insert(QStringLiteral("showNews"), showNews);
    o.insert(QStringLiteral("newsTranslate"), newsTranslate);
    o.insert(QStringLiteral("showDownloadBubble"), showDownloadBubble);
    o.insert(QStringLiteral("aiBackend"), aiBackend);
    o.insert(QStringLiteral("freeEngine"), freeEngine);
    o.insert(QStringLiteral("aiBase"), aiBase);
    o.insert(QStringLiteral("aiTranslate"), aiTranslate);
    o.insert(QStringLiteral("aiEndpoint"), aiEndpoint);
    o.insert(QStringLiteral("aiModel"), aiModel);
    o.insert(QStringLiteral("installId"), installId);
    o.insert(QStringLiteral("aiKey"), sealSecret(aiKey, &m_keptAiKey, QStringLiteral("aiKey")));
    o.insert(QStringLiteral("accentColor"), accentColor);
    o.insert(QStringLiteral("darkTheme"), darkTheme);
    o.insert(QStringLiteral("tabPosition"), tabPosition);
    o.insert(QStringLiteral("navBlur"), navBlur);
    o.insert(QStringLiteral("backgroundImage"), backgroundImage);
    o.insert(QStringLiteral("backgroundDim"), backgroundDim);
    o.insert(QStringLiteral("renderer"), renderer);
    o.insert(QStringLiteral("signalServer"), signalServer);
    o.insert(QStringLiteral("msClientId"), msClientId);
    o.insert(QStringLiteral("downloadDir"), downloadDir);
    o.insert(QStringLiteral("debugMode"), debugMode);
    o.insert(QStringLiteral("lanBackend"), lanBackend);
    o.insert(QStringLiteral("windowWidth"), windowWidth);
    o.insert(QStringLiteral("windowHeight"), windowHeight);
    o.insert(QStringLiteral("fullscreen"), fullscreen);
    o.insert(QStringLiteral("extraJvmArgs"), extraJvmArgs);
    o.insert(QStringLiteral("extraGameArgs"), extraGameArgs);
    o.insert(QStringLiteral("mapMarks"), markArray);
    o.insert(QStringLiteral("playSeconds"), static_cast<double>(playSeconds));
    o.insert(QStringLiteral("launchCount"), static_cast<double>(launchCount));
    o.insert(QStringLiteral("lastPlayAt"), static_cast<double>(lastPlayAt));

    // Tokens are sealed, but the rest is still nobody else's business.
    const util::WriteResult written =
        util::writeFileAtomically(configPath(), QJsonDocument(o).toJson(QJsonDocument::Indented),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // An open failure and a later write failure are logged separately, but the caller sees false
    // for both.
    if (!written.opened)
        qWarning().noquote() << QStringLiteral("[配置] 无法打开配置文件写入：%1").arg(written.error);
    else if (!written.ok)
        qWarning().noquote() << QStringLiteral("[配置] 保存失败：%1").arg(written.error);
    return written.ok;
}

// Restores three rules that the other methods depend on: the list is never empty, the index points
// into it, and the selected account has a name. Only the selected entry is named; a blank one
// elsewhere is left alone until it is selected.
void RiviviziConfig::ensureAccount()
{
    if (accounts.isEmpty()) {
        Account a;
        a.name = blank(playerName) ? QStringLiteral("Steve") : playerName.trimmed();
        a.offline = true;
        accounts.append(a);
    }
    // With two accounts, a stored index of 5 or -1 selects the first one.
    if (currentAccountIndex < 0 || currentAccountIndex >= accounts.size())
        currentAccountIndex = 0;
    if (blank(accounts.at(currentAccountIndex).name))
        accounts[currentAccountIndex].name = QStringLiteral("Steve");
}

// Returns a reference into the list, so changes reach the stored account. It must not be kept
// while accounts are added or removed.
Account& RiviviziConfig::currentAccount()
{
    ensureAccount();
    return accounts[currentAccountIndex];
}

// A stored uuid wins; otherwise one is computed from the account's name on each call and not
// written back to the account.
QString RiviviziConfig::currentUuid()
{
    const Account& a = currentAccount();
    const QString uuid = a.uuid.trimmed();
    return uuid.isEmpty() ? util::offlineUuid(a.name) : uuid;
}
