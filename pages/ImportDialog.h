#pragma once

#include "ui/ToolDialog.h"

#include <functional>

class QLabel;
class QVBoxLayout;

// Brings outside content into the game folder: switches the launcher to
// another existing game folder, or copies chosen mods, shader packs and
// resource packs into their folders. Every finished action adds a line to
// the dialog's own log and raises a toast.
class ImportDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit ImportDialog(QWidget* parent = nullptr);

    QVBoxLayout* logLayout = nullptr;
    QLabel* placeholderLabel = nullptr;

    void chooseGameDir();
    // Copies the files the player picks into `destination`; `jars` picks
    // mods (*.jar) rather than packs (*.zip).
    void importFiles(const QString& destination, bool jars);
    // Where the file chooser opens: the downloads folder when it exists, else
    // home, always with its closing slash so that the name field stays empty.
    static QString chooserStartFolder();

signals:
    void gameDirChanged();

private:
    void addActionRow(const QString& title, const QString& subtitle, const QString& buttonText,
                      const std::function<void()>& action);
    void addLogLine(const QString& text, const QString& colour);
};
