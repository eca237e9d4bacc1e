#pragma once

#include <functional>

class QEvent;
class QWidget;
class TableView;

// What a view laid over the listing's table (the offline bar, the trend
// summary) does when the table moves, is resized, changes parent or is
// restacked: it follows it.
namespace ListOverlay {

// Handles `event` of `list` for `overlay`: `place` lays the overlay out
// again when the list moved or was resized, or after the overlay took the
// list's new parent as its own (shown again when `shown`); a shown overlay
// is raised again when the list's stacking changes.
void listEvent(QWidget* overlay, TableView* list, QEvent* event, bool shown, const std::function<void()>& place);

}  // namespace ListOverlay
