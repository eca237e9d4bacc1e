/*
 * Filters the application's mouse and touch events and decides whether a press becomes a tap, a
 * drag for a registered view, or stays with the widgets. eventFilter() drops repeated passes,
 * tells the watchers, then hands mouse events to press(), move() and release(); touch events are
 * only watched. A press collects the takers under it in m_chain, and m_undecided holds until the
 * drag distance is reached or the press ends. A true result keeps the event from the widget.
 * Callbacks may remove views, so takers are looked up afresh before they are called.
 */
#include "platform/input/PointerRouter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>

PointerRouter* PointerRouter::instance()
{
    // A QPointer, because the router is a child of the application and goes with it. Without an
    // application the result is nullptr, which callers at shutdown must expect.
    static QPointer<PointerRouter> router;
    if (!router && qApp) {
        router = new PointerRouter(qApp);
        qApp->installEventFilter(router);
    }
    return router;
}

PointerRouter::PointerRouter(QObject* parent)
    : QObject(parent)
{
}

void PointerRouter::addTaker(QWidget* view, DragTaker* taker)
{
    // Neither pointer is owned or watched, so removeTaker() must be called before the view or its
    // taker goes away. A second taker for the same view replaces the first.
    m_takers.insert(view, taker);
}

void PointerRouter::removeTaker(QWidget* view)
{
    m_takers.remove(view);
    // A view removed in mid-drag gets no dragEnd(); the moves that follow go to the widgets again.
    if (m_owner == view)
        m_owner = nullptr;
}

void PointerRouter::addWatcher(PointerWatcher* watcher)
{
    if (!m_watchers.contains(watcher))
        m_watchers.append(watcher);
}

void PointerRouter::removeWatcher(PointerWatcher* watcher)
{
    m_watchers.removeOne(watcher);
}

DragTaker* PointerRouter::takerOf(QWidget* view) const
{
    return view ? m_takers.value(view, nullptr) : nullptr;
}

bool PointerRouter::isRepeat(QWidget* receiver, QEvent::Type type, quint64 timestamp, const QPointF& global)
{
    // An event that its widget ignores travels on to the parents, passing
    // this filter once per widget, as a copy with the same time and place.
    if (type == m_lastType && timestamp == m_lastTimestamp && global == m_lastGlobal && m_lastReceiver
        && receiver->isAncestorOf(m_lastReceiver))
        return true;
    // Reached for a new event only, so m_lastReceiver stays the innermost widget while the copies
    // climb. A label's ignored press is thus recognised at its parent and again at its
    // grandparent.
    m_lastType = type;
    m_lastTimestamp = timestamp;
    m_lastGlobal = global;
    m_lastReceiver = receiver;
    return false;
}

bool PointerRouter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        // An application filter also sees the event on its way to the window object; only the
        // delivery to a widget counts.
        if (!watched->isWidgetType())
            return false;
        auto* receiver = static_cast<QWidget*>(watched);
        auto* me = static_cast<QMouseEvent*>(event);
        if (isRepeat(receiver, event->type(), me->timestamp(), me->globalPosition()))
            return m_lastResult;
        // A watcher may go away in its callback (a recogniser deleted by
        // the screen it told): walk a copy.
        const QList<PointerWatcher*> watchers = m_watchers;
        // Watchers come before the routing, so they also see events that are then kept from the
        // widgets. The test against m_watchers skips one that an earlier callback removed.
        for (PointerWatcher* w : watchers)
            if (m_watchers.contains(w))
                w->pointerEvent(receiver, event);
        m_lastResult = mouse(receiver, me);
        return m_lastResult;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        if (!watched->isWidgetType())
            return false;
        auto* receiver = static_cast<QWidget*>(watched);
        auto* te = static_cast<QTouchEvent*>(event);
        const QPointF global = te->points().isEmpty() ? QPointF() : te->points().first().globalPosition();
        if (isRepeat(receiver, event->type(), te->timestamp(), global))
            return false;
        m_lastResult = false;
        const QList<PointerWatcher*> watchers = m_watchers;
        for (PointerWatcher* w : watchers)
            if (m_watchers.contains(w))
                w->pointerEvent(receiver, event);
        return false;
    }
    default:
        return false;
    }
}

bool PointerRouter::mouse(QWidget* receiver, QMouseEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() != Qt::LeftButton)
            return false;
        return press(receiver, event);
    case QEvent::MouseButtonDblClick:
        // Follows the second press of a double click.
        return event->button() == Qt::LeftButton && m_down && m_pressStoppedMotion;
    case QEvent::MouseMove:
        return move(event);
    case QEvent::MouseButtonRelease:
        if (event->button() != Qt::LeftButton)
            return false;
        return release(event);
    default:
        return false;
    }
}

bool PointerRouter::press(QWidget* receiver, QMouseEvent* event)
{
    // A release we never saw ended the last gesture.
    if (m_down)
        abandon(qint64(event->timestamp()));
    m_chain.clear();
    // Climbs from the widget to its window, which makes the chain innermost first; the search for
    // an owner relies on that order. Hidden or disabled takers are left out.
    for (QWidget* w = receiver; w; w = w->parentWidget()) {
        if (takerOf(w) && w->isVisible() && w->isEnabled())
            m_chain.append(w);
        if (w->isWindow())
            break;
    }
    m_owner = nullptr;
    m_pressStoppedMotion = false;
    m_down = !m_chain.isEmpty();
    if (!m_down)
        return false;
    m_undecided = true;
    m_pressGlobal = event->globalPosition();
    const QList<QPointer<QWidget>> chain = m_chain;
    for (const QPointer<QWidget>& w : chain) {
        // Each taker must hear of the press, so the results are gathered without stopping at the
        // first true. If an inner view is at rest and an outer one was moving, the press is still
        // swallowed.
        if (DragTaker* t = takerOf(w))
            m_pressStoppedMotion |= t->dragPress(receiver, event);
    }
    return m_pressStoppedMotion;
}

bool PointerRouter::move(QMouseEvent* event)
{
    if (!m_down)
        return false;
    if (!(event->buttons() & Qt::LeftButton)) {  // the release went elsewhere
        abandon(qint64(event->timestamp()));
        return false;
    }
    if (m_owner) {
        if (DragTaker* t = takerOf(m_owner))
            t->dragMove(event);
        return true;
    }
    if (!m_undecided)  // a drag that no view took: the widgets have it
        return false;
    const QPointF d = event->globalPosition() - m_pressGlobal;
    const int threshold = QApplication::startDragDistance();
    // The axes are tested separately. With a drag distance of 10, a move by (9, 9) is undecided,
    // while (4, 12) is a vertical drag. Equal distances, such as (10, 10), count as vertical.
    if (std::abs(d.x()) < threshold && std::abs(d.y()) < threshold)
        return m_pressStoppedMotion;

    // The direction is settled once per press; a later change of direction does not start a new
    // search.
    m_undecided = false;
    const Qt::Orientation along = std::abs(d.x()) > std::abs(d.y()) ? Qt::Horizontal : Qt::Vertical;
    const Qt::Orientation across = along == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal;
    QWidget* owner = nullptr;
    for (const QPointer<QWidget>& w : std::as_const(m_chain)) {
        DragTaker* t = takerOf(w);
        if (t && t->canTakeDrag(along)) {
            owner = w;
            break;
        }
    }
    if (!owner) {
        for (const QPointer<QWidget>& w : std::as_const(m_chain)) {
            DragTaker* t = takerOf(w);
            if (t && t->takesCrossDrags() && t->canTakeDrag(across)) {
                owner = w;
                break;
            }
        }
    }
    // The views that lose are told before the winner begins. With no owner, all are told here and
    // the rest of the drag belongs to the widgets.
    const QList<QPointer<QWidget>> chain = m_chain;
    for (const QPointer<QWidget>& w : chain) {
        if (w != owner)
            if (DragTaker* t = takerOf(w))
                t->dragPressEnd(false, nullptr);
    }
    // Looked up after those callbacks, since one of them may have removed the chosen view.
    DragTaker* t = takerOf(owner);
    if (!t)
        return false;
    m_owner = owner;
    t->dragBegin(event);
    // The event that crossed the threshold is also the first move, so its position is not lost.
    // dragBegin() may have removed the view, hence the second lookup.
    if (DragTaker* still = takerOf(m_owner))
        still->dragMove(event);
    return true;
}

bool PointerRouter::release(QMouseEvent* event)
{
    if (!m_down)
        return false;
    // The gesture is closed before any callback runs, so dragOwner() is already nullptr inside
    // dragEnd().
    m_down = false;
    if (m_owner) {
        QWidget* owner = m_owner;
        m_owner = nullptr;
        if (DragTaker* t = takerOf(owner))
            t->dragEnd(qint64(event->timestamp()));
        return true;
    }
    if (m_undecided) {
        m_undecided = false;
        // Measured again, because the pointer may have jumped without a move event in between.
        // With a drag distance of 10, a release at (3, 2) from the press is a tap unless the press
        // stopped motion; one at (0, 15) is not.
        const QPointF d = event->globalPosition() - m_pressGlobal;
        const int threshold = QApplication::startDragDistance();
        const bool still = std::abs(d.x()) < threshold && std::abs(d.y()) < threshold;
        const bool tap = still && !m_pressStoppedMotion;
        const QList<QPointer<QWidget>> chain = m_chain;
        for (const QPointer<QWidget>& w : chain)
            if (DragTaker* t = takerOf(w))
                t->dragPressEnd(tap, event);
    }
    m_chain.clear();
    return m_pressStoppedMotion;
}

void PointerRouter::abandon(qint64 timestamp)
{
    m_down = false;
    if (m_owner) {
        QWidget* owner = m_owner;
        m_owner = nullptr;
        if (DragTaker* t = takerOf(owner))
            t->dragEnd(timestamp);
    } else if (m_undecided) {
        // Reached only while undecided: once a drag has been settled, the views without it have
        // had their dragPressEnd() and must not get another.
        const QList<QPointer<QWidget>> chain = m_chain;
        for (const QPointer<QWidget>& w : chain)
            if (DragTaker* t = takerOf(w))
                t->dragPressEnd(false, nullptr);
    }
    m_undecided = false;
    m_chain.clear();
}
