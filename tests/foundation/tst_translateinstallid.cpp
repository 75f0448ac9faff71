/*
 * Checks that the first call of installIdentifier creates a UUID and saves it to the configuration
 * file, and that later calls return the same one.
 */
#include "foundation/RiviviziConfig.h"
#include "foundation/TranslateInstallId.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QUuid>

class TranslateInstallIdTest : public QObject {
    Q_OBJECT

private slots:
    void identifierIsRandomStoredOnceAndStable()
    {
        RiviviziConfig::instance().load();
        // Proves that the id below is newly created, not loaded.
        QVERIFY(RiviviziConfig::instance().installId.isEmpty());
        const QString id = xlate::installIdentifier();
        QVERIFY(!QUuid(id).isNull());
        QCOMPARE(xlate::installIdentifier(), id);
        QCOMPARE(RiviviziConfig::instance().installId, id);

        QFile file(RiviviziConfig::configPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(id.toUtf8()));

        // A separate object reads the file again, ruling out a match from memory.
        RiviviziConfig reread;
        reread.load();
        QCOMPARE(reread.installId, id);
    }
};

VR_TEST_MAIN(TranslateInstallIdTest)
#include "tst_translateinstallid.moc"
