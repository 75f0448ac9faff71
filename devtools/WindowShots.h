#pragma once

#include <QString>

class MainWindow;

namespace devmode {

// Pictures of the main window into sub-folders of the configuration folder,
// with short results shown as the tour caption. Each series blocks while
// the event loop keeps running and returns when its last picture is saved;
// the series return the number of pictures they could save. GUI thread only.
class WindowShots {
public:
    explicit WindowShots(MainWindow& window);

    // One picture under "screenshots".
    void takeScreenshot();
    // Every page into a new folder under "screenshots", back on the page that
    // was current.
    void exportAllPageShots();
    int savePageShots(const QString& dir);
    int saveHomeTypeShots(const QString& dir);
    int saveSchematicShot(const QString& dir, const QString& file);

private:
    bool savePicture(const QString& path);

    MainWindow& m_window;
};

} // namespace devmode
