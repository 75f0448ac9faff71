#pragma once

#include "foundation/EnvSwitches.h"

#include <QString>
#include <QUrl>
#include <QStringList>

// The one table of every outside host the launcher talks to. Nothing else in
// the program names a host: callers ask for a service's base address (scheme
// and host, no trailing "/") and append their own fixed paths.
//
// The environment variable MARROW_SERVICES may name a JSON file that points
// any entry elsewhere (tests use it to stand loopback fixtures in for the
// real services):
//
//   {
//     "entries": { "versionManifest": "https://127.0.0.2:40123",
//                  "stunServers": ["127.0.0.1:3478"] },
//     "caFile": "/path/to/extra-ca.pem"
//   }
//
// A string or an array of strings is accepted for every entry; the two
// relying-party entries are identifiers, not addresses. "caFile" names
// extra certificate authorities that Qt and libcurl trust in addition to the
// system's; certificate checks are never switched off.
namespace services {

inline constexpr const char* kOverrideEnv = envswitch::kServices;

enum class Service {
    // Game files and their public mirror
    VersionManifest,
    GameLibraries,
    GameAssets,
    GameFileHosts,
    Bmclapi,
    // Mod loaders and server jars
    FabricMeta,
    QuiltMeta,
    LegacyFabricMeta,
    ForgeMaven,
    NeoForgeMaven,
    LiteLoader,
    OptiFine,
    PaperApi,
    // Mod platforms
    ModrinthApi,
    ModrinthCdn,
    ModrinthSite,            // project pages opened in the browser
    CurseForgeMirror,
    CurseForgeCdn,
    CurseForgeSite,          // the platform's home and project pages opened in the browser
    // Accounts and profiles
    MicrosoftLogin,
    XboxUserAuth,
    XboxXstsAuth,
    MinecraftServices,
    MojangApi,
    SessionServer,
    MicrosoftDeviceLogin,    // the page where a player types a device code (path "/link")
    XboxSite,                // named in sign-in error texts
    MicrosoftAccountSite,    // its "/family" page is named in sign-in error texts
    XboxRelyingParty,        // identifiers sent in sign-in requests, never connected to
    GameRelyingParty,
    TextureHost,
    // Java vendors, their mirrors and download proxies
    AdoptiumApi,
    AzulApi,
    LibericaApi,
    CorrettoDownloads,
    AdoptiumMirrors,
    DownloadProxies,
    // News
    LauncherContent,
    MinecraftSite,
    // The public game wiki the structure notes link to
    GameWiki,
    GameWikiZh,              // its Chinese edition
    // Free translation engines
    GoogleTranslate,
    BingAuth,
    BingTranslate,
    MyMemory,
    Youdao,
    // OpenAI-compatible chat-completion providers
    AiOpenAi,
    AiGemini,
    AiDeepSeek,
    AiKimi,
    AiGlm,
    AiQwen,
    AiSiliconFlow,
    AiDoubao,
    AiHunyuan,
    AiErnie,
    AiYi,
    AiGroq,
    AiOpenRouter,
    AiOllama,
    // Where a player gets a key for each provider (the local server: its download)
    AiOpenAiKeyPage,
    AiGeminiKeyPage,
    AiDeepSeekKeyPage,
    AiKimiKeyPage,
    AiGlmKeyPage,
    AiQwenKeyPage,
    AiSiliconFlowKeyPage,
    AiDoubaoKeyPage,
    AiHunyuanKeyPage,
    AiErnieKeyPage,
    AiYiKeyPage,
    AiGroqKeyPage,
    AiOpenRouterKeyPage,
    AiOllamaKeyPage,
    // Playing together
    SignalRelay,
    StunServers,
    CodeHost,
    UpnpDiscovery,
    // Host-name fragments that classify download hosts
    ModCdnFragments,
    MirrorFragments,

    Count
};

// The entry's name in the override file ("versionManifest", ...).
QString key(Service service);

// Whether the entry names places that are connected to (addresses or
// host:port pairs), as opposed to identifiers and host-name fragments.
bool isAddress(Service service);

// Every value of the entry, in order of preference.
QStringList values(Service service);

// The first value with any trailing "/" removed; empty when the entry is empty.
QString base(Service service);

// base(service) followed by path ("/mc/game/version_manifest_v2.json").
QString url(Service service, const QString& path);

// The entries of the hosts the mod platforms serve their files from: where
// the files a modpack lists come from.
QList<Service> modFileHosts();

// Whether `url` has the scheme, host and port of one of the entry's web
// addresses.
bool isOriginOf(Service service, const QUrl& url);

// Whether the override file gives the entry values other than the built-in
// ones (tests point entries at their loopback stand-ins this way).
bool isOverridden(Service service);

// Extra certificate-authority file named by the override file, or empty.
QString extraCaFile();

// Loads the override file named by MARROW_SERVICES (when set) and makes Qt's
// default TLS configuration trust the extra authorities. Called once at
// start-up on the GUI thread; safe to call again. Returns false, with a
// reason, when the override file or the CA file is unusable; the defaults
// then stay in force.
bool initialize(QString* error = nullptr);

// Replaces the table with the defaults overlaid by the given file.
bool loadOverrides(const QString& path, QString* error = nullptr);

// Back to the built-in defaults, no extra CA.
void resetToDefaults();

} // namespace services
