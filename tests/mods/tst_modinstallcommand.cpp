#include "foundation/RiviviziConfig.h"
#include "mods/ModInstallCommand.h"
#include "mods/ModManager.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <cstdio>

namespace {

// Runs fn with a temporary stream and returns what it printed.
template <typename Fn>
QString capture(Fn fn, int* code = nullptr)
{
    std::FILE* out = std::tmpfile();
    const int result = fn(out);
    // code may be null, as in printers, where the lambda returns a fixed 0 that nobody checks.
    if (code)
        *code = result;
    // C requires a flush or a reposition between writing a stream and reading it; without the
    // rewind the read would start at the end and find nothing.
    std::fflush(out);
    std::rewind(out);
    QByteArray text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, int(n));
    std::fclose(out);
    return QString::fromUtf8(text);
}

} // namespace

class ModInstallCommandTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    ModPlatformStandIn m_platforms;

private slots:
    void initTestCase()
    {
        RiviviziConfig::instance().load();
        m_env.pointServices(m_platforms.serviceEntries());
        ModManager::instance();
    }

    void printers()
    {
        QCOMPARE(capture([](std::FILE* out) { devmode::printModStage(out, QStringLiteral("正在下载 2 个文件")); return 0; }),
                 QStringLiteral("[模组] 正在下载 2 个文件\n"));
        QCOMPARE(capture([](std::FILE* out) { devmode::printModResult(out, QStringLiteral("Sodium"), 2, 1); return 0; }),
                 QStringLiteral("[模组结果] Sodium：成功 2，失败 1\n"));
    }

    void installsBySlug()
    {
        ModPlatformStandIn::Project p(QStringLiteral("AANobbMI"), QStringLiteral("sodium"), QStringLiteral("Sodium"));
        p.versions << ModPlatformStandIn::version(QStringLiteral("s1"), {"1.20.1"}, {"fabric"}, QStringLiteral("sodium.jar"));
        m_platforms.addProject(p);
        int code = -1;
        const QString text = capture([](std::FILE* out) { return modcli::installMod(QStringLiteral("sodium"), out); }, &code);
        QCOMPARE(code, 0);
        QCOMPARE(text, QStringLiteral("[模组] 正在解析依赖…\n[模组] 正在下载 1 个文件\n[模组结果] Sodium：成功 1，失败 0\n"));
        QVERIFY(QFile::exists(m_env.gameDir() + QStringLiteral("/mods/sodium.jar")));
    }

    void unknownSlugExitsWithOne()
    {
        // Starts at -1, so neither expected exit code, 0 or 1, can pass by default.
        int code = -1;
        const QString text = capture([](std::FILE* out) { return modcli::installMod(QStringLiteral("nope"), out); }, &code);
        QCOMPARE(code, 1);
        QCOMPARE(text, QStringLiteral("[模组结果] nope：成功 0，失败 1\n"));
    }
};

VR_TEST_MAIN(ModInstallCommandTest)
#include "tst_modinstallcommand.moc"
