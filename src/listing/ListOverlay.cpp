/*
 * Keeps a view laid over the listing's table in step with it by acting on four kinds of the
 * table's events.
 */
#include "listing/ListOverlay.h"

#include "platform/views/TableView.h"

#include <QEvent>

void ListOverlay::listEvent(QWidget* overlay, TableView* list, QEvent* event, bool shown,
                            const std::function<void()>& place)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        place();
        break;
    case QEvent::ParentChange:
        if (list->parentWidget() != overlay->parentWidget()) {
            overlay->setParent(list->parentWidget());
            place();
            // setParent() hides a widget, so its visibility is set again, after it is placed.
            overlay->setVisible(shown);
        }
        break;
    case QEvent::ZOrderChange:
        if (shown)
            overlay->raise();
        break;
    default:
        break;
    }
}
