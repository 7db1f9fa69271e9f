// Small routines the windows share: placing a dialog over its owner, list-box
// entries with item data, and fitting the columns of a list view.
#pragma once

#include <cstdint>
#include <optional>

class QListWidget;
class QString;
class QTreeWidget;
class QWidget;

// Puts dialog horizontally centred over owner and a little above its middle:
// left = owner left + (owner width - dialog width) / 2,
// top = owner top + (owner height - dialog height) / 2.5.
void CenterForm(QWidget& dialog, const QWidget& owner);

// Appends text as a new entry; item data, when given, is attached to it (0 otherwise).
void AddListEntry(QListWidget& list, const QString& text, std::optional<int32_t> itemData = {});
// The item data of the selected entry; -1 when no entry is selected.
int32_t GetSelectedItemData(const QListWidget& list);

// Fits the column shown at position `column` (1-based) to its widest entry, or
// every column when column is outside 1..count. includeHeaders lets the header
// texts count; fillLast widens the last column to the rest of the list's width.
void ListViewAdjustColumnWidth(QTreeWidget& list, int16_t column, bool includeHeaders,
                               bool fillLast);
