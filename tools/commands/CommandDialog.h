#pragma once

#include "formats/GameIds.h"
#include "tools/commands/GameVersion.h"
#include "ui/ToolDialog.h"

#include <QStringList>
#include <QVector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QVBoxLayout;

// The command generator: a searchable list of the command templates on the
// left; on the right the chosen template's form, the command built from it
// (regenerated on every edit), a copy button and the template's syntax,
// note and version. The command is written in the syntax of the target
// game version (the launch version at first); a template the version does
// not have, an item that is no game id, an item, block, entity or effect the
// version's game data lacks, or an enchantment level the game refuses gives
// no command but the reason. Writes nothing and keeps
// nothing; each dialog starts on the first template. GUI thread only.
class CommandDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit CommandDialog(QWidget* parent = nullptr);
    ~CommandDialog() override;

    // Replaces the form rows by those of currentTemplate.
    void rebuildForm();
    // Collects the values, checks integer rows, runs the builder and fills
    // the output, error and info labels.
    void regenerate();
    // The values the builder gets, one per form row.
    QStringList formValues() const;
    // Hides templates matching neither title nor syntax, and headings left
    // without a visible template. Never touches the form.
    void filterTemplates(const QString& text);
    // The list's current row changed: show that template's form unless it
    // is a heading or already shown.
    void selectTemplate(int row);
    // The version the command is written for.
    GameVersion targetVersion() const;
    // Puts the shown command on the clipboard.
    void copyCommand();
    // Why the game would refuse `id` of that kind in form row `row`: the
    // installed game data of the target version (else of the newest
    // installed one) lacks it. Empty when it has it or no data exists.
    QString missingIdReason(gamedata::IdKind kind, const QString& id, int row) const;

    QLineEdit* searchEdit = nullptr;
    QListWidget* templateList = nullptr;
    QWidget* formHost = nullptr;
    QVBoxLayout* formLayout = nullptr;
    QLabel* output = nullptr;
    QLabel* infoLabel = nullptr;
    QLabel* errorLabel = nullptr;
    QComboBox* versionCombo = nullptr; // target game version, its id as user data
    QVector<QWidget*> paramWidgets;
    int currentTemplate = 0;
};
