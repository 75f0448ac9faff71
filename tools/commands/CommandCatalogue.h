#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "tools/commands/GameVersion.h"

#include <functional>

// The command generator's vocabulary: 39 command templates in five
// categories, each with its syntax line, a usage note, the game versions it
// applies to, its form parameters and the builder that turns the form's
// values into the command text of a target version
// (tools/commands/CommandBuilders.h).

// What a form row is and what value it hands to the builder.
enum CommandParamKind : int {
    KindText = 0,         // line edit; the text, trimmed
    KindInteger = 1,      // line edit with an integer validator; the text, trimmed
    KindChoice = 2,       // combo of the presets; the value part (the label when that is empty)
    KindItem = 3,         // item picker; the picked id, or the typed text
    KindEntity = 4,       // combo over entityChoices
    KindEffect = 5,       // combo over effectChoices
    KindEnchantment = 6,  // combo over enchantmentChoices
    KindGameRule = 7,     // combo over gameRuleChoices
    KindBlock = 8,        // line edit for a block (with its states or data, as typed); the text, trimmed
};

struct CommandParam {
    QString label;        // empty for every KindChoice row
    QString value;        // initial text, or the preset value to preselect
    QString placeholder;
    int kind = KindText;
    QStringList presets;  // "shown label|value"; without "|" both
};

// The values (one per parameter) and the target game version to the command.
using CommandBuilder = std::function<QString(const QStringList&, const GameVersion&)>;

// The syntax line of the versions up to and including `last`.
struct SyntaxForm {
    GameVersion last;
    QString syntax;
};

struct CommandTemplate {
    QString title;     // "give — 给予物品"
    QString category;
    QString syntax;    // of the newest versions
    QVector<SyntaxForm> earlierSyntax; // older forms, oldest first
    QString note;
    QString version;   // the range as text, "Java 1.13+"
    QVector<CommandParam> params;
    CommandBuilder build;
    VersionRange range; // the versions that have the command in a form the builder writes

    // The syntax line of a (syntax) release: the first earlier form that
    // holds for it, else the newest.
    QString syntaxFor(const GameVersion& version) const;
};

// One entry of a fixed choice list: Chinese name and game id (no namespace).
struct ChoicePair {
    const char* name;  // UTF-8
    const char* id;    // Latin-1
};

extern const ChoicePair entityChoices[];
extern const int entityChoiceCount;
extern const ChoicePair effectChoices[];
extern const int effectChoiceCount;
extern const ChoicePair enchantmentChoices[];
extern const int enchantmentChoiceCount;
extern const ChoicePair gameRuleChoices[];
extern const int gameRuleChoiceCount;

// The presets rule: a preset's shown text is the part before its first "|",
// its value the part after (the whole preset when there is no "|").
QString presetLabel(const QString& preset);
QString presetValue(const QString& preset);
// What a choice row hands to the builder: the value part, or the shown text
// when the value part is empty ("无|" gives "无").
QString presetResult(const QString& preset);
// The preset a choice parameter starts on: the first whose value part equals
// the parameter's value exactly, else the first.
int presetIndex(const CommandParam& param);

// The 39 templates in catalogue order, built once (thread-safe) and never
// changed; safe to read from any thread.
const QVector<CommandTemplate>& commandCatalogue();

// Builds the 39 templates afresh (commandCatalogue keeps one such list).
QVector<CommandTemplate> buildCommandCatalogue();
