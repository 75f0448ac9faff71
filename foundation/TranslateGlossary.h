#pragma once

#include <QList>
#include <QPair>
#include <QString>

// A small fixed glossary of game terms, the last resort when no translation
// engine answers: the player then at least sees the known terms in Chinese.
namespace xlate {

// English term and its Chinese text, in the order they are applied: longer
// terms first, so that "Minecraft Snapshot" wins over "Snapshot".
const QList<QPair<QString, QString>>& glossary();

// Replaces every glossary term in text (letter case ignored, whole words
// only, so "patch" leaves "dispatch" alone).
QString applyGlossary(const QString& text);

} // namespace xlate
