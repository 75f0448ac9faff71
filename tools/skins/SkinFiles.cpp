/*
 * Reads pictures under a size limit, writes PNG files, and stores an account's skin path. Both
 * readers end in readFrom, which reports through Picture, so callers tell a refused size from an
 * unreadable picture by tooLarge and a null image.
 */
#include "tools/skins/SkinFiles.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/SafeWrite.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

namespace skinfiles {

namespace {

Picture readFrom(QImageReader& reader)
{
    Picture out;
    out.declared = reader.size();
    // An unreadable size is invalid, with negative sides, and passes on to read(). A side of
    // exactly 4096 is accepted.
    if (out.declared.width() > kMaxSide || out.declared.height() > kMaxSide) {
        out.tooLarge = true;
        return out;
    }
    out.image = reader.read();
    // A header may lie about its size; the decoded picture decides.
    if (!out.image.isNull()) {
        out.declared = out.image.size();
        if (out.image.width() > kMaxSide || out.image.height() > kMaxSide) {
            out.tooLarge = true;
            out.image = QImage();
        }
    }
    return out;
}

} // namespace

QString skinsDir()
{
    const QString dir = RiviviziConfig::configDir() + QStringLiteral("/skins");
    QDir().mkpath(dir);
    return dir;
}

Picture readFile(const QString& path)
{
    const QFileInfo info(path);
    // The empty Picture has a null image and tooLarge false, the same as an undecodable file.
    if (!info.isFile())
        return Picture();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return readFrom(reader);
}

Picture decodePng(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return readFrom(reader);
}

bool writePng(const QString& path, const QImage& image)
{
    if (path.isEmpty() || image.isNull())
        return false;
    // Encoding goes to memory first, so a failed encode never touches the target file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return false;
    return util::writeFileAtomically(path, bytes,
                                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ReadOther)
        .ok;
}

QString fileStem(const QString& name)
{
    // Replacement keeps the length: "a:b" becomes "a_b" and ".x" becomes "_x". An empty name stays
    // empty, so callers supply their own fallback.
    static const QString refused = QStringLiteral("<>:\"/\\|?*");
    QString stem = name;
    for (QChar& c : stem) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c))
            c = QLatin1Char('_');
    }
    if (stem.startsWith(QLatin1Char('.')))
        stem[0] = QLatin1Char('_');
    return stem;
}

bool setAccountSkin(int index, const QString& path)
{
    RiviviziConfig& config = RiviviziConfig::instance();
    if (index < 0 || index >= config.accounts.size())
        return false;
    // Kept as a copy, because the next line overwrites the account's value before save() is tried.
    const QString previous = config.accounts.at(index).skin;
    config.accounts[index].skin = path;
    if (config.save())
        return true;
    // A later save elsewhere must not write the change after all.
    config.accounts[index].skin = previous;
    return false;
}

} // namespace skinfiles
