#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// The skin library folder and the file work the two skin pages share. GUI
// thread only (the configuration is touched), except decodePng, which the
// cape download also runs on a pool thread.
namespace skinfiles {

// A side above this is refused before the picture is decoded.
constexpr int kMaxSide = 4096;

// The configuration folder + "/skins", created when missing (a failure is
// not reported: the writes that follow fail instead).
QString skinsDir();

// How a picture read went.
struct Picture {
    QImage image;   // null when it could not be used
    QSize declared; // the size the header gives (invalid when unreadable)
    bool tooLarge = false;
};

// A regular file only (a FIFO or a device would block or never end), its
// size read from the header first; the format follows the content.
Picture readFile(const QString& path);
// PNG bytes as a service sent them, header first as above.
Picture decodePng(const QByteArray& bytes);

// Encodes the picture as PNG and writes it atomically; false when either fails.
bool writePng(const QString& path, const QImage& image);

// A name usable as one plain file name: the characters no file system
// takes in a name (<>:"/\|?* and control characters) and a leading dot,
// which would hide the file, become "_".
QString fileStem(const QString& name);

// Sets the skin of accounts[index] and saves the configuration. When the
// save fails the account's previous skin is put back and false returned.
bool setAccountSkin(int index, const QString& path);

} // namespace skinfiles
