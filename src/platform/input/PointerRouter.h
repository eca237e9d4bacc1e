#pragma once

#include <QEvent>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QMouseEvent;
class QWidget;

// A view that can take over a drag that starts inside it: a scroll view, a
// picker wheel. The router asks the views under a press, innermost first,
// and gives the drag to the first one that takes its direction.
class DragTaker {
public:
    virtual ~DragTaker() = default;
    // A press on the view or inside it. Returns true when the press only
    // stopped content that was moving: then it is no tap, and neither it nor
    // its release reaches the widget under the pointer.
    virtual bool dragPress(QWidget* receiver, QMouseEvent* event) = 0;
    // Whether the view takes a drag that set out along orientation.
    virtual bool canTakeDrag(Qt::Orientation orientation) const = 0;
    // Whether the view takes a drag along the other axis as a last resort,
    // when no view under the press takes the drag's own direction.
    virtual bool takesCrossDrags() const { return false; }
    // The view got the drag: from now on it gets every move and the release
    // (which no widget sees any more).
    virtual void dragBegin(QMouseEvent* event) = 0;
    virtual void dragMove(QMouseEvent* event) = 0;
    // timestamp: of the release, or of the event that showed it was lost.
    virtual void dragEnd(qint64 timestamp) = 0;
    // The press ended without the view taking a drag (it was released, a
    // drag went to another view, or the release was lost). tap: the press
    // was released without a drag and stopped no motion; event: the release,
    // or nullptr when there was none.
    virtual void dragPressEnd(bool tap, QMouseEvent* release) = 0;
};

// Told of every pointer event inside the program, before any widget gets
// it; a watcher only watches (a tap recogniser).
class PointerWatcher {
public:
    virtual ~PointerWatcher() = default;
    // A mouse or touch event on its first way to a widget (not the passes up
    // the parents that follow when the widget ignores it).
    virtual void pointerEvent(QWidget* receiver, QEvent* event) = 0;
};

// The one filter of the program's pointer events. A press goes to the widget
// under the pointer as usual; once it has moved beyond the drag distance,
// the innermost registered view under it that takes the drag's direction
// gets the drag, and the widgets see no more of it.
class PointerRouter : public QObject {
    Q_OBJECT
public:
    static PointerRouter* instance();

    void addTaker(QWidget* view, DragTaker* taker);
    void removeTaker(QWidget* view);
    void addWatcher(PointerWatcher* watcher);
    void removeWatcher(PointerWatcher* watcher);

    // The view that holds the drag in progress, or nullptr.
    QWidget* dragOwner() const { return m_owner; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PointerRouter(QObject* parent);
    bool isRepeat(QWidget* receiver, QEvent::Type type, quint64 timestamp, const QPointF& global);
    bool mouse(QWidget* receiver, QMouseEvent* event);
    bool press(QWidget* receiver, QMouseEvent* event);
    bool move(QMouseEvent* event);
    bool release(QMouseEvent* event);
    // Ends the gesture in progress without a release (a new press came, or
    // the button was found up).
    void abandon(qint64 timestamp);
    DragTaker* takerOf(QWidget* view) const;

    QHash<QWidget*, DragTaker*> m_takers;
    QList<PointerWatcher*> m_watchers;

    // The gesture in progress: the takers under the press, innermost first.
    bool m_down = false;
    bool m_pressStoppedMotion = false;
    QPointF m_pressGlobal;
    QList<QPointer<QWidget>> m_chain;
    QPointer<QWidget> m_owner;
    bool m_undecided = false;

    // The last event let through, to know its passes up the parents.
    QEvent::Type m_lastType = QEvent::None;
    quint64 m_lastTimestamp = 0;
    QPointF m_lastGlobal;
    QPointer<QWidget> m_lastReceiver;
    bool m_lastResult = false;
};
