/*
 * Exercises the atomic writers, the tree remover and the bounded, streamed and copying readers on
 * real entries in a temporary folder. Each case takes a fresh numbered subfolder, plants a file,
 * link, FIFO, socket or folder there, calls the helper, then inspects what is left on disk and
 * what the error text says. Decoy files outside that subfolder record bytes and mode, so a helper
 * that follows a link is caught by the damage it does. Slots ending in _data fill the rows that
 * the slot of the same name runs through one by one. Reads that could block on a FIFO run on a
 * worker thread under a time limit.
 */
#include "foundation/SafeRead.h"
#include "foundation/SafeRemove.h"
#include "foundation/SafeWrite.h"
#include "foundation/Zip.h"
#include "tests/support/FifoBeside.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The three helpers every file the launcher writes, removes or parses goes
// through, against what a hostile or careless neighbour can leave at a path:
// links to other files and folders, FIFOs, folders, sockets.
namespace {

// A file outside the area under test whose bytes and mode must survive.
struct Decoy {
    // These three record what was planted, not what is on disk now; intact() compares the disk
    // against them.
    QString path;
    QByteArray bytes;
    int mode = 0;

    // Plants the file and returns the expectation for it in one step. A failed open is not
    // reported here, but it surfaces later, because intact() then finds no matching file.
    static Decoy plant(const QString& path, const QByteArray& bytes, int mode = 0644)
    {
        // Creates the parent folders first, so callers can name a path several levels deep, such
        // as sub/deep.dat, without preparing it.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        // The mode is set by chmod after the close, since the mode given at creation is narrowed
        // by the umask. A decoy asked for 0640 therefore has exactly 0640 whatever the umask is.
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
        return {path, bytes, mode};
    }
    // True while content, type and permission bits all match. Reading goes through links, so lstat
    // is needed as well: it looks at the path itself and rejects a link that happens to lead to
    // the same bytes.
    bool intact() const
    {
        QFile f(path);
        struct stat st {};
        return f.open(QIODevice::ReadOnly) && f.readAll() == bytes
            && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
            && int(st.st_mode & 0777) == mode;
    }
};

// Creates the FIFO without opening it. Nobody holds the other end, so a plain blocking open of it
// for reading would wait until a writer came.
bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Leaves a socket entry in the file system. Binding creates the entry and closing the descriptor
// does not remove it, so the path stays occupied by something that is neither file nor folder.
bool makeSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed, so the name copied in below is already followed by a null byte.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A socket address holds only a short fixed-length path. Using >= keeps one byte for the
    // terminating null, so a name that exactly fills sun_path is refused too.
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Returns an empty array both for an empty file and for one that can't be opened, so compare the
// result with non-empty bytes when existence matters.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Uses lstat because QFileInfo::exists follows links and calls a dangling one absent. This sees
// the link whether or not its target exists.
bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The player reads the reason in Chinese, not the system's English words:
// apart from the path it names, the sentence has no Latin letters.
bool saysWhyInChinese(QString error, const QString& path)
{
    // The error is taken by value because remove() edits it in place. Each occurrence of the path
    // is cut out first, since the path itself holds Latin letters; one letter left over, for
    // instance from strerror text, fails the check.
    return !error.remove(path).contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

} // namespace

// One instance serves all cases, so m_dir and m_serial are shared between them; separation comes
// from freshFolder(), not from a new object for each row.
class SafeFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the folders handed out. Some cases also put it in the names of decoys outside their
    // folder, which works only after freshFolder() has raised it.
    int m_serial = 0;

    // Gives case1, case2 and so on under the temporary folder. Each call makes an empty folder, so
    // a case may compare the full listing with the names it expects.
    QString freshFolder()
    {
        const QString folder = m_dir.path() + QStringLiteral("/case%1").arg(++m_serial);
        QDir().mkpath(folder);
        return folder;
    }

    // The writers the launcher has: the plain one and the streaming one.
    static bool writeWith(const QString& writer, const QString& path, const QByteArray& bytes, QString* error)
    {
        // Selects the writer by name: "bytes" and "zip" are matched, and any other name reaches
        // the streaming writer at the end.
        if (writer == QLatin1String("bytes")) {
            // Owner read and write only, matching the streaming branch below.
            const util::WriteResult r = util::writeFileAtomically(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            *error = r.error;
            return r.ok;
        }
        // The payload becomes the single entry a.txt of an archive, so the file at the path holds
        // more than the given bytes.
        if (writer == QLatin1String("zip"))
            return zip::writeStored(path, {{QStringLiteral("a.txt"), bytes}}, error);
        // Splits the data to cover more than one write: "new contents" goes in as "new" and "
        // contents". The && chain stops at the first failure, so commit() is reached only when
        // both writes succeeded, and the error is read after that.
        util::AtomicFile file;
        const bool ok = file.open(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(bytes.left(3))
            && file.write(bytes.mid(3)) && file.commit();
        *error = file.errorString();
        return ok;
    }

private slots:
    // The second word of each row is the selector writeWith() expects; the first is only the label
    // in the test output.
    void writeReplacesALinkInsteadOfWritingThroughIt_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("whole bytes") << QStringLiteral("bytes");
        QTest::newRow("streamed") << QStringLiteral("stream");
        QTest::newRow("zip archive") << QStringLiteral("zip");
    }

    void writeReplacesALinkInsteadOfWritingThroughIt()
    {
        QFETCH(QString, writer);
        const QString folder = freshFolder();
        // Must come after freshFolder(), which raised m_serial: the row working in case1 gets
        // outside-1.txt, so rows don't share a decoy.
        const Decoy decoy = Decoy::plant(m_dir.path() + QStringLiteral("/outside-%1.txt").arg(m_serial), "someone else's");
        const QString path = folder + QStringLiteral("/config.json");
        QVERIFY(QFile::link(decoy.path, path));

        QString error;
        // Writing through the link would put the new bytes in the decoy. The next checks want the
        // decoy unchanged and the link's own name now held by a regular file.
        QVERIFY2(writeWith(writer, path, "new contents", &error), qPrintable(error));
        QVERIFY(decoy.intact());
        QVERIFY(!isLink(path));
        QVERIFY(QFileInfo(path).isFile());
        // An archive wraps the payload in headers, so its raw bytes can't equal the text that went
        // in.
        if (writer != QLatin1String("zip"))
            QCOMPARE(readBytes(path), QByteArray("new contents"));
        // Nothing left beside it.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("config.json")});
    }

    // Covers links with no file behind them. Following the first could drop a file into the
    // outside folder, and following the second could create its missing target.
    void writeReplacesADanglingOrFolderLink()
    {
        const QString folder = freshFolder();
        const QString outsideFolder = m_dir.path() + QStringLiteral("/outside-folder");
        QDir().mkpath(outsideFolder);
        QVERIFY(QFile::link(outsideFolder, folder + QStringLiteral("/to-folder")));
        // The target is deliberately not created; its absence is checked again at the end.
        QVERIFY(QFile::link(folder + QStringLiteral("/nowhere"), folder + QStringLiteral("/dangling")));
        for (const QString& name : {QStringLiteral("to-folder"), QStringLiteral("dangling")}) {
            const util::WriteResult r = util::writeFileAtomically(folder + QLatin1Char('/') + name, "x",
                                                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QVERIFY2(r.ok, qPrintable(r.error));
            QVERIFY(!isLink(folder + QLatin1Char('/') + name));
        }
        // Both places a followed link would have led to must still be as they were: the folder
        // empty, the missing name missing.
        QVERIFY(QDir(outsideFolder).isEmpty());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/nowhere")));
    }

    // A folder has its own wording in the error, while a FIFO and a socket share one.
    void writeRefusesSpecialFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("特殊文件");
        QTest::newRow("socket") << QStringLiteral("socket") << QStringLiteral("特殊文件");
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("文件夹");
    }

    void writeRefusesSpecialFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        const QString folder = freshFolder();
        const QString path = folder + QStringLiteral("/s");
        if (kind == QLatin1String("fifo"))
            QVERIFY(makeFifo(path));
        else if (kind == QLatin1String("socket"))
            QVERIFY(makeSocket(path));
        else
            QVERIFY(QDir().mkpath(path + QStringLiteral("/keep")));
        // All writers meet the same entry in turn. Had one replaced it with a file, the next would
        // find nothing to refuse and the case would fail.
        for (const QString& writer : {QStringLiteral("bytes"), QStringLiteral("stream"), QStringLiteral("zip")}) {
            QString error;
            QVERIFY(!writeWith(writer, path, "data", &error));
            QVERIFY2(error.contains(expected) && error.contains(path), qPrintable(error));
        }
        const QFileInfo info(path);
        QVERIFY(info.exists() && !info.isFile());
        if (kind == QLatin1String("folder"))
            QVERIFY(QFileInfo(path + QStringLiteral("/keep")).isDir());
        // QDir lists FIFOs and sockets only with the System flag. With it, the listing shows both
        // that the entry is still there and that no temporary file was left beside it.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("s")});
    }

    // The second write lands on a file that already has wider permissions. The result must be
    // 0600, so the mode comes from the request and is not inherited from the file being replaced.
    void writeKeepsTheAskedMode()
    {
        const QString path = freshFolder() + QStringLiteral("/options.txt");
        QVERIFY(util::writeFileAtomically(path, "a", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther).ok);
        // Qt reports owner bits (0x4000 for read) apart from those of the current user (0x0400).
        // The mask drops the owner group and leaves user, group and other to compare.
        QCOMPARE(QFile::permissions(path) & 0x0fff, QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QVERIFY(util::writeFileAtomically(path, "b", QFileDevice::ReadOwner | QFileDevice::WriteOwner).ok);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // The player's umask narrows the asked mode, as for any file a program
    // makes; a secret stays the owner's alone.
    void writeAppliesTheUmask_data()
    {
        // All three columns are octal modes. The result is the asked mode with the mask's bits
        // cleared: 0644 under 077 becomes 0600, while 002 takes nothing away because group write
        // was not asked for.
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("ordinary");
        QTest::addColumn<int>("secret");
        QTest::newRow("usual 022") << 022 << 0644 << 0600;
        QTest::newRow("private 077") << 077 << 0600 << 0600;
        QTest::newRow("shared group 002") << 002 << 0644 << 0600;
    }
    void writeAppliesTheUmask()
    {
        QFETCH(int, mask);
        QFETCH(int, ordinary);
        QFETCH(int, secret);
        const QString folder = freshFolder();
        const QString options = folder + QStringLiteral("/options.txt");
        const QString token = folder + QStringLiteral("/token.bin");
        // Set on this, the main thread, and put back before any check can end the case.
        const mode_t before = ::umask(mode_t(mask));
        const bool wroteOptions = util::writeFileAtomically(options, "a", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                              | QFileDevice::ReadGroup | QFileDevice::ReadOther)
                                      .ok;
        const bool wroteToken =
            util::writeFileAtomically(token, "b", QFileDevice::ReadOwner | QFileDevice::WriteOwner).ok;
        ::umask(before);
        QVERIFY(wroteOptions && wroteToken);
        // Reads the modes through stat, since Qt's permission flags would need translating before
        // they could be compared with the octal columns.
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(options).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), ordinary);
        QVERIFY(::stat(QFile::encodeName(token).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), secret);
    }

    void removeNeverFollowsALink_data()
    {
        QTest::addColumn<bool>("topIsLink");
        QTest::newRow("the folder itself is a link") << true;
        QTest::newRow("links inside the folder") << false;
    }

    // Removes a tree in which links lead to precious files, either at the very top or further
    // down. In both rows the link has to go and what it points to has to stay.
    void removeNeverFollowsALink()
    {
        QFETCH(bool, topIsLink);
        const QString folder = freshFolder();
        const QString outside = m_dir.path() + QStringLiteral("/precious-%1").arg(m_serial);
        // The two decoys sit at different depths and have modes other than the default 0644. A
        // remover that descends through the link, or loosens permissions on its way, makes
        // intact() fail.
        const Decoy file = Decoy::plant(outside + QStringLiteral("/world.dat"), "level data", 0640);
        const Decoy deep = Decoy::plant(outside + QStringLiteral("/sub/deep.dat"), "deeper", 0600);
        const QString target = folder + QStringLiteral("/natives");
        if (topIsLink) {
            QVERIFY(QFile::link(outside, target));
        } else {
            // A mixed tree: a real file to delete, a link to a folder, a link to a file and a
            // FIFO, spread over several levels so that the remover has to recurse.
            QVERIFY(QDir().mkpath(target + QStringLiteral("/a/b")));
            Decoy::plant(target + QStringLiteral("/a/b/own.so"), "ours");
            QVERIFY(QFile::link(outside, target + QStringLiteral("/a/to-folder")));
            QVERIFY(QFile::link(file.path, target + QStringLiteral("/a/b/to-file")));
            QVERIFY(makeFifo(target + QStringLiteral("/pipe")));
        }
        QString error;
        QVERIFY2(util::removeTree(target, &error), qPrintable(error));
        // exists() alone would miss a link whose target had been deleted, since it follows the
        // link and finds nothing; isLink() covers that.
        QVERIFY(!QFileInfo::exists(target) && !isLink(target));
        QVERIFY(file.intact());
        QVERIFY(deep.intact());
        QVERIFY(util::removeTree(target)); // gone already: fine
    }

    void removeReportsWhatStayed()
    {
        // Root may delete entries from a folder without write permission, so the failure this case
        // needs would not occur.
        if (::geteuid() == 0)
            QSKIP("permission bits do not hold for root");
        const QString folder = freshFolder();
        const QString locked = folder + QStringLiteral("/tree/locked");
        Decoy::plant(locked + QStringLiteral("/f"), "x");
        // Deleting a file needs write permission on its folder, not on the file. Read and execute
        // let the remover list and enter "locked" but not unlink f.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QString error;
        QVERIFY(!util::removeTree(folder + QStringLiteral("/tree"), &error));
        QVERIFY2(error.contains(QStringLiteral("无法删除")), qPrintable(error));
        // Only the path of the tree's root is stripped before the search for letters, so a message
        // that also spelled out "locked/f" would fail here.
        QVERIFY2(saysWhyInChinese(error, folder + QStringLiteral("/tree")), qPrintable(error));
        // Gives write permission back, so that the temporary folder can be cleared when the test
        // object goes.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Failures the system reports on any account, root's too.
    void removeSaysWhyInChinese_data()
    {
        // Neither path can exist, yet neither failure is a plain "no such file". Looking below a
        // regular file reports that a parent is no folder, and 300 characters exceed the usual
        // limit of 255 bytes for a name. Both must count as errors, unlike the absent target that
        // removeTree() accepts.
        QTest::addColumn<QString>("below");
        QTest::newRow("below a file") << QStringLiteral("file/child");
        QTest::newRow("name too long") << QString(300, QLatin1Char('n'));
    }

    void removeSaysWhyInChinese()
    {
        QFETCH(QString, below);
        const QString folder = freshFolder();
        Decoy::plant(folder + QStringLiteral("/file"), "x");
        const QString path = folder + QLatin1Char('/') + below;
        QString error;
        QVERIFY(!util::removeTree(path, &error));
        QVERIFY2(error.contains(QStringLiteral("无法删除")) && error.contains(path), qPrintable(error));
        QVERIFY2(saysWhyInChinese(error, path), qPrintable(error));
    }

    // Puts an entry of the kind at a fresh path and returns the path; empty
    // when that fails.
    QString plantKind(const QString& kind)
    {
        // Although it stands among the slots, Qt Test does not run it as a case, because it takes
        // an argument.
        const QString folder = freshFolder();
        const QString path = folder + QStringLiteral("/list.json");
        const QString real = folder + QStringLiteral("/real");
        // Stays true for the kinds made by Decoy::plant, which reports no failure, and for
        // "missing", which matches no branch: the caller then gets a path with nothing at it.
        bool made = true;
        if (kind == QLatin1String("regular")) {
            Decoy::plant(path, "{\"a\":1}");
        } else if (kind == QLatin1String("link")) {
            Decoy::plant(real, "{\"a\":1}");
            made = QFile::link(real, path);
        } else if (kind == QLatin1String("fifo")) {
            made = makeFifo(path);
        } else if (kind == QLatin1String("fifo-link")) {
            // The FIFO is at "real" and the link at the returned path, so a reader that checks
            // only the link itself would not notice what it leads to.
            made = makeFifo(real) && QFile::link(real, path);
        } else if (kind == QLatin1String("folder")) {
            made = QDir().mkpath(path);
        } else if (kind == QLatin1String("large")) {
            // Twice the 1024-byte cap used in the capped read test, and far more than the 4 bytes
            // asked of the head reader.
            Decoy::plant(path, QByteArray(2048, 'x'));
        }
        return made ? path : QString();
    }

    // The head reader and the stream opener take the same files: a longer
    // file is no failure for them, anything but a regular file is.
    void headAndStreamTakeOnlyRegularFiles_data()
    {
        // The head column is what should come back: the first 4 bytes for the head reader,
        // everything for the stream. The planted text {"a":1} therefore gives {"a" or all 7 bytes.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("stream");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("head");
        // Each kind is listed once for each reader, and the prefix keeps the row names distinct.
        for (const bool stream : {false, true}) {
            const char* how = stream ? "stream, " : "head, ";
            QTest::newRow(QByteArray(how).append("regular")) << QStringLiteral("regular") << stream << true
                                                            << QByteArray(stream ? "{\"a\":1}" : "{\"a\"");
            QTest::newRow(QByteArray(how).append("link")) << QStringLiteral("link") << stream << true
                                                         << QByteArray(stream ? "{\"a\":1}" : "{\"a\"");
            QTest::newRow(QByteArray(how).append("longer than asked")) << QStringLiteral("large") << stream << true
                                                                      << QByteArray(stream ? 2048 : 4, 'x');
            QTest::newRow(QByteArray(how).append("fifo")) << QStringLiteral("fifo") << stream << false << QByteArray();
            QTest::newRow(QByteArray(how).append("link to a fifo")) << QStringLiteral("fifo-link") << stream << false
                                                                   << QByteArray();
            QTest::newRow(QByteArray(how).append("folder")) << QStringLiteral("folder") << stream << false << QByteArray();
            QTest::newRow(QByteArray(how).append("missing")) << QStringLiteral("missing") << stream << false
                                                            << QByteArray();
        }
    }

    void headAndStreamTakeOnlyRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, stream);
        QFETCH(bool, ok);
        QFETCH(QByteArray, head);
        const QString path = plantKind(kind);
        QVERIFY(!path.isEmpty());
        // A value no row expects, so a reader that reports success without filling the buffer
        // fails the comparison.
        QByteArray bytes = "stale";
        QString error;
        // On a worker, so a read that blocks shows as a time-out, not a hung test.
        QFuture<bool> read = QtConcurrent::run([&] {
            if (!stream)
                return util::readRegularFileHead(path, 4, &bytes, &error);
            QFile file(path);
            // openRegularFile() opens the QFile it is given, and the contents are then read from
            // that same object, not by opening the path again.
            if (!util::openRegularFile(path, &file, &error))
                return false;
            bytes = file.readAll();
            return true;
        });
        // A reader that waits on a FIFO without a writer stays unfinished and fails here after ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(read.isFinished(), 10000);
        QCOMPARE(read.result(), ok);
        if (ok)
            QCOMPARE(bytes, head);
        else
            QVERIFY2(error.contains(path), qPrintable(error));
    }

    void readTakesOnlyRegularFilesWithinTheCap_data()
    {
        // The copy test reuses this table, so a change to a row affects both tests.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        QTest::newRow("regular") << QStringLiteral("regular") << true << QString();
        QTest::newRow("link to a regular file") << QStringLiteral("link") << true << QString();
        QTest::newRow("fifo with no writer") << QStringLiteral("fifo") << false << QStringLiteral("不是普通文件");
        QTest::newRow("link to a fifo") << QStringLiteral("fifo-link") << false << QStringLiteral("不是普通文件");
        QTest::newRow("folder") << QStringLiteral("folder") << false << QStringLiteral("不是普通文件");
        QTest::newRow("over the cap") << QStringLiteral("large") << false << QStringLiteral("文件过大");
        QTest::newRow("missing") << QStringLiteral("missing") << false << QStringLiteral("无法读取");
    }

    void readTakesOnlyRegularFilesWithinTheCap()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        const QString path = plantKind(kind);
        QVERIFY(!path.isEmpty());
        // On a worker, so a read that blocks shows as a time-out, not a hung test.
        QByteArray bytes = "stale";
        QString error;
        // The cap of 1024 bytes lies between the two planted sizes: 7 bytes pass, 2048 do not.
        QFuture<bool> read = QtConcurrent::run([&] { return util::readRegularFile(path, 1024, &bytes, &error); });
        QTRY_VERIFY_WITH_TIMEOUT(read.isFinished(), 10000);
        QCOMPARE(read.result(), ok);
        if (ok) {
            QCOMPARE(bytes, QByteArray("{\"a\":1}"));
        } else {
            // On failure the buffer must be emptied, not left at "stale", so a caller that ignores
            // the result doesn't go on with old data.
            QVERIFY(bytes.isEmpty());
            QVERIFY2(error.contains(expected) && error.contains(path), qPrintable(error));
            QVERIFY2(saysWhyInChinese(error, path), qPrintable(error));
        }
    }

    // A copy takes the files a read takes, without a cap: at a FIFO it fails
    // at once instead of waiting for a writer. One is kept ready beside a
    // FIFO, so a copy that waits takes its bytes instead of hanging the test.
    void copyTakesOnlyRegularFiles_data() { readTakesOnlyRegularFilesWithinTheCap_data(); }

    void copyTakesOnlyRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        const QString path = plantKind(kind);
        QVERIFY(!path.isEmpty());
        // The shared table marks "large" as a failure because of the read cap. Copying has none,
        // so that row is turned into a success here and its expected error text goes unused.
        const bool copyable = ok || kind == QLatin1String("large");
        const QByteArray bytes = copyable ? readBytes(path) : QByteArray();   // never opens a FIFO
        // The copy goes beside the source, in this row's own folder, so no earlier copy can be
        // there.
        const QString folder = QFileInfo(path).path();
        const QString copy = folder + QStringLiteral("/copy.json");
        QString error;
        // Wrapped in a lambda so that the same call can run either directly or next to a waiting
        // FIFO writer. It captures by reference, so a failure's message ends up in the local
        // error.
        const auto run = [&] { return util::copyFileAtomically(path, copy, &error); };
        bool copied = false;
        if (kind == QLatin1String("fifo"))
            copied = testsupport::runBesideFifo(path, "{\"a\":1}", run);
        else if (kind == QLatin1String("fifo-link"))
            copied = testsupport::runBesideFifo(folder + QStringLiteral("/real"), "{\"a\":1}", run);
        else
            copied = run();
        // In the FIFO rows, a copy that waited for the writer would get valid bytes and report
        // success, and this comparison would catch it.
        QCOMPARE(copied, copyable);
        if (copyable) {
            QCOMPARE(readBytes(copy), bytes);
        } else {
            // A refused copy must not leave an empty or partial file under the destination name.
            QVERIFY(!QFileInfo::exists(copy));
            QVERIFY2(error.contains(expected) && error.contains(path), qPrintable(error));
            QVERIFY2(saysWhyInChinese(error, path), qPrintable(error));
        }
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in this source file,
// not in a header; its meta-object code needs to see the full class first.
VR_TEST_MAIN(SafeFilesTest)
#include "tst_safefiles.moc"
