/*
 * Keeps overlays in front of a window's other children. attach() makes the overlay a child of the
 * window and hands it to that window's Keeper, created when first needed; the Keeper watches the
 * window and its child widgets through an event filter and raises its list again after a change.
 * detach() only takes the overlay off that list: hiding or deleting it is left to the caller.
 */
#include "platform/overlays/OverlayHost.h"

#include "platform/views/View.h"
#include "platform/windows/Window.h"

#include <QApplication>
#include <QChildEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// One per window that carries overlays: re-raises them, in the order they
// came, whenever something else was added to or raised in the window.
class Keeper : public QObject {
public:
    explicit Keeper(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("_tevrin_overlayKeeper"));
        window->installEventFilter(this);
        // A ZOrderChange event goes to the widget that was raised, not to its parent, so the child
        // widgets need the filter too.
        for (QObject* child : window->children())
            if (child->isWidgetType())
                child->installEventFilter(this);
    }

    void add(QWidget* overlay)
    {
        // An overlay attached again moves to the end, the front place: A, B becomes B, A when A is
        // added.
        m_overlays.removeAll(overlay);
        m_overlays.append(overlay);
        raiseAll();
    }
    void remove(QWidget* overlay) { m_overlays.removeAll(overlay); }

    static Keeper* of(QWidget* window, bool create)
    {
        auto* k = window->findChild<Keeper*>(QStringLiteral("_tevrin_overlayKeeper"), Qt::FindDirectChildrenOnly);
        if (!k && create)
            k = new Keeper(window);
        return k;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_window && e->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(e)->child();
            if (child->isWidgetType() && !isOurs(child)) {
                child->installEventFilter(this);
                schedule();
            }
        } else if (e->type() == QEvent::ZOrderChange && watched != m_window && !isOurs(watched)
                   && watched->parent() == m_window) {
            schedule();
        }
        return false;
    }

private:
    // Overlays and the window's own spinner stay out of the bookkeeping,
    // or raising one would trigger raising the other for ever.
    bool isOurs(QObject* o) const
    {
        for (const QPointer<QWidget>& w : m_overlays)
            if (w == o)
                return true;
        if (auto* win = qobject_cast<Window*>(m_window))
            return o == win->networkActivityIndicator();
        return false;
    }

    void schedule()
    {
        if (m_pending || m_overlays.isEmpty())
            return;
        m_pending = true;
        // Waiting for the event loop gathers several changes into one round of raising, and lets
        // the code that caused them finish first.
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            raiseAll();
        });
    }

    void raiseAll()
    {
        m_overlays.removeAll(QPointer<QWidget>());
        // Raising in list order leaves the newest overlay on top.
        for (const QPointer<QWidget>& w : m_overlays)
            if (w && w->parentWidget() == m_window)
                w->raise();
    }

    QWidget* m_window;
    QList<QPointer<QWidget>> m_overlays;
    bool m_pending = false;
};

}  // namespace

namespace OverlayHost {

QWidget* windowFor(QWidget* view)
{
    if (view && view->window() && view->window() != view)
        return view->window();
    // A widget without a parent is its own window, so one not yet placed or shown is passed over
    // here in favour of the key window.
    if (view && view->isWindow() && view->isVisible())
        return view;
    if (Window* key = Window::keyWindow())
        return key;
    if (Window* first = Window::firstWindow())
        return first;
    return QApplication::activeWindow();
}

void attach(QWidget* overlay, QWidget* window)
{
    if (!overlay || !window)
        return;
    View::markAsDecoration(overlay);
    if (overlay->parentWidget() != window)
        overlay->setParent(window);
    Keeper::of(window, true)->add(overlay);
    // setParent() hides a widget, so it has to be shown again.
    overlay->show();
}

void detach(QWidget* overlay)
{
    if (!overlay || !overlay->parentWidget())
        return;
    if (Keeper* k = Keeper::of(overlay->parentWidget(), false))
        k->remove(overlay);
}

}  // namespace OverlayHost
