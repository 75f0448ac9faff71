#include "mods/FabricProgressDialog.h"
#include "tests/tools/ItemToolShots.h"
#include "tests/ui/UiTestMain.h"
#include "ui/SmoothBar.h"

#include <QLabel>

// The Fabric progress dialog in the middle of an install, for review, one
// run per theme; the dark run also checks that it differs from the light one.
class FabricProgressScreensTest : public QObject {
    Q_OBJECT

private slots:
    void downloading()
    {
        QWidget host;
        host.resize(900, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        FabricProgressDialog dialog(&host, QStringLiteral("安装 Fabric"), QStringLiteral("正在获取 1.20.1 的 Fabric 版本…"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.setStatus(QStringLiteral("正在下载 Fabric 运行库…"));
        dialog.setProgress(3, 5);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.progressBar->isFollowing(), 5000);
        QVERIFY(dialog.statusLabel->geometry().bottom() < dialog.progressBar->geometry().top());
        itemshots::save(&dialog, QStringLiteral("mods-page-fabric-progress"));
    }
};

VR_UI_TEST_MAIN(FabricProgressScreensTest)
#include "tst_fabricprogressscreens.moc"
