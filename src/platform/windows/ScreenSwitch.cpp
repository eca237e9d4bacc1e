/*
 * Hands the display from one controller to another, either by refilling the current controller's
 * view or by presenting a fresh one over it.
 */
#include "platform/windows/ScreenSwitch.h"

#include "platform/views/View.h"
#include "platform/windows/ViewController.h"

#include <QWidget>

namespace ScreenSwitch {

void replaceContent(ViewController* current, ViewController* next)
{
    if (!current || !next || current == next)
        return;
    next->runSetUp();
    QWidget* container = current->view();
    // The list is fetched anew after each removal; the views are detached, not deleted.
    for (QList<QWidget*> subs = View::subviews(container); !subs.isEmpty(); subs = View::subviews(container))
        View::removeFromSuperview(subs.last());
    View::addSubview(container, next->view());
}

void startOver(ViewController* current, ViewController* fresh)
{
    if (current)
        current->presentModalViewController(fresh, false);
}

}  // namespace ScreenSwitch
