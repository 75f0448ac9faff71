#pragma once

#include "formats/AssetPack.h"
#include "formats/GameAssets.h"
#include "formats/GameDataPath.h"
#include "foundation/RiviviziConfig.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>

// Skin pictures, skin data packs and the library folder for the skin tests.
namespace skintest {

// A skin filled with `body`, the face block (8..15, 8..15) in `face`.
inline QImage skin(const QColor& body, const QColor& face, QSize size = QSize(64, 64))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(body);
    for (int y = 8; y < 16 && y < size.height(); ++y)
        for (int x = 8; x < 16 && x < size.width(); ++x)
            image.setPixelColor(x, y, face);
    return image;
}

// A simple player in the skin layout, for pictures: skin, hair, shirt,
// trousers and shoes on every face of the unfolded net; slim arms are 3
// pixels wide. The hat layer adds a fringe.
inline QImage sampleSkin(bool slim = false, QSize size = QSize(64, 64))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    auto fill = [&image](int x, int y, int w, int h, const char* colour) {
        for (int yy = y; yy < y + h && yy < image.height(); ++yy)
            for (int xx = x; xx < x + w && xx < image.width(); ++xx)
                image.setPixelColor(xx, yy, QColor(QLatin1String(colour)));
    };
    const int arm = slim ? 3 : 4;
    fill(0, 8, 32, 8, "#C08A5F");     // head sides
    fill(8, 0, 16, 8, "#3B2A1A");     // top and bottom
    fill(0, 8, 32, 2, "#3B2A1A");     // hair line
    fill(9, 12, 2, 1, "#FFFFFF");     // eyes
    fill(13, 12, 2, 1, "#FFFFFF");
    fill(10, 12, 1, 1, "#3C44AA");
    fill(13, 12, 1, 1, "#3C44AA");
    fill(11, 14, 2, 1, "#8B5A2B");    // mouth
    fill(16, 20, 24, 12, "#169C9C");  // body
    fill(20, 16, 16, 4, "#169C9C");
    fill(40, 20, 4 * arm, 12, "#C08A5F");   // right arm
    fill(40, 20, 4 * arm, 4, "#169C9C");
    fill(0, 20, 16, 12, "#3C44AA");   // right leg
    fill(0, 30, 16, 2, "#5E5E5E");
    if (size.height() >= 64) {
        fill(16, 52, 16, 12, "#3C44AA");      // left leg
        fill(16, 62, 16, 2, "#5E5E5E");
        fill(32, 52, 4 * arm, 12, "#C08A5F"); // left arm
        fill(32, 52, 4 * arm, 4, "#169C9C");
        fill(40, 8, 8, 2, "#4A3520");         // hat fringe
    }
    return image;
}

inline QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QString skinsDir()
{
    return RiviviziConfig::configDir() + QStringLiteral("/skins");
}

// The face colour the pack gives each preset: a different one each.
inline QColor presetFace(int i)
{
    return QColor(QColor::fromHsv(i * 37 % 360, 200, 220).rgb());
}

inline const QStringList& presetIds()
{
    static const QStringList ids{"steve", "alex", "ari", "efe", "kai", "makena", "noor", "sunny", "zuri"};
    return ids;
}

inline const QStringList& presetFiles()
{
    static const QStringList files{"Steve 史蒂夫.png", "Alex 艾利克斯.png", "Ari 阿里.png",
                                   "Efe 艾菲.png",     "Kai 凯.png",         "Makena 玛肯娜.png",
                                   "Noor 努尔.png",    "Sunny 桑妮.png",     "Zuri 祖莉.png"};
    return files;
}

// Forgets what the process-wide store read, so the next ensureLoaded reads
// the packs now on disk (no recipes file is written, so it always reads).
inline void forgetAssets()
{
    GameAssets* assets = GameAssets::instance();
    for (int slot = 0; slot < 2; ++slot) {
        assets->packNames[slot].clear();
        assets->packIndex[slot].clear();
        assets->packData[slot].clear();
    }
    assets->imageCache.clear();
}

// Writes "mcassets.pak" into the data folder: every preset as a wide skin
// ("ari" only as a slim one) when withSkins, else one unrelated entry.
inline bool writePack(bool withSkins)
{
    QList<QPair<QString, QByteArray>> entries;
    entries.append({QStringLiteral("item/stick"), png(skin(Qt::gray, Qt::gray, QSize(16, 16)))});
    if (withSkins) {
        for (int i = 0; i < presetIds().size(); ++i) {
            const QString variant = presetIds().at(i) == QLatin1String("ari") ? QStringLiteral("slim")
                                                                             : QStringLiteral("wide");
            entries.append({QStringLiteral("skin/%1/%2").arg(variant, presetIds().at(i)),
                            png(skin(QColor("#334455"), presetFace(i)))});
        }
    }
    QByteArray pack;
    if (!assetpack::write(entries, &pack))
        return false;
    forgetAssets();
    return writeBytes(gamedata::userDataFolder() + QStringLiteral("mcassets.pak"), pack);
}

namespace detail {
inline quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
inline void putBig(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}
inline void chunk(QByteArray& out, const char* type, const QByteArray& data)
{
    putBig(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    out.append(typed);
    putBig(out, crc32(typed));
}
} // namespace detail

// A small file whose PNG header claims width × height (8-bit RGBA) and
// whose pixel data is only a stub: decoding it for real would take
// width · height · 4 bytes.
inline QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    detail::putBig(header, width);
    detail::putBig(header, height);
    header.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    detail::chunk(out, "IHDR", header);
    detail::chunk(out, "IDAT", qCompress(QByteArray(4096, '\0')).mid(4));
    detail::chunk(out, "IEND", QByteArray());
    return out;
}

} // namespace skintest
