#pragma once

#include "tools/commands/ItemPickerEntries.h"

#include <QVector>

class QComboBox;
class QWidget;

// The command generator's item field: an editable, searchable combo of the
// game items known from the recipes ("钻石剑 · minecraft:diamond_sword",
// the id as user data). Nothing is current at first; typing filters the
// completion list by any part of the name or the id, and a typed id that
// matches no entry is still what the field holds.

// Over the given entries.
QComboBox* makeItemPicker(const QVector<ItemPickerEntry>& entries, QWidget* parent);
// Over the process-wide game data (loaded first); empty without it.
QComboBox* makeItemPicker(QWidget* parent);

// The id a picker holds: the current entry's, else that of the entry whose
// text, id or display name the typed text is exactly (a name shared by
// several entries picks none), else the typed text as it stands.
QString itemPickerValue(const QComboBox* picker);
