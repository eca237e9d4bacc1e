/*
 * Turns moves among siblings into operations on the superview's subview list, which runs from back
 * to front. The superview is looked up on each call, and so are the indices where needed, because
 * a reorder makes earlier ones stale.
 */
#include "uikit/Hierarchy.h"

#include "platform/views/View.h"

#include <QWidget>

namespace Hierarchy {

int getSubviewIndex(const QWidget* v)
{
    const QWidget* parent = View::superview(v);
    if (!parent)
        return -1;
    // The const_cast only matches the list's element type; the view is not changed.
    return int(View::subviews(parent).indexOf(const_cast<QWidget*>(v)));
}

void bringToFront(QWidget* v)
{
    if (QWidget* parent = View::superview(v))
        View::bringSubviewToFront(parent, v);
}

void sentToBack(QWidget* v)
{
    if (QWidget* parent = View::superview(v))
        View::sendSubviewToBack(parent, v);
}

void bringOneLevelUp(QWidget* v)
{
    QWidget* parent = View::superview(v);
    if (!parent)
        return;
    const int index = getSubviewIndex(v);
    // Of three subviews, index 1 changes places with 2, while index 2 stops because 3 is not below
    // 3.
    if (index + 1 < View::subviews(parent).size())
        View::exchangeSubviews(parent, index, index + 1);
}

void sendOneLevelDown(QWidget* v)
{
    QWidget* parent = View::superview(v);
    const int index = getSubviewIndex(v);
    if (parent && index > 0)
        View::exchangeSubviews(parent, index, index - 1);
}

bool isInFront(const QWidget* v)
{
    const QWidget* parent = View::superview(v);
    // last() needs a non-empty list; this relies on v being among its superview's subviews.
    return parent && View::subviews(parent).last() == v;
}

bool isAtBack(const QWidget* v)
{
    const QWidget* parent = View::superview(v);
    return parent && View::subviews(parent).first() == v;
}

void swapDepthsWithView(QWidget* v, QWidget* other)
{
    QWidget* parent = View::superview(v);
    if (!parent || !other || other == v || View::superview(other) != parent)
        return;
    View::exchangeSubviews(parent, getSubviewIndex(v), getSubviewIndex(other));
}

}  // namespace Hierarchy
