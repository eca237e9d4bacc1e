/*
 * Gives ordinary widgets a tree of superviews and subviews, with fractional frames, hidden flags,
 * tags and background brushes, through free functions. What QWidget has no place for is kept in
 * dynamic properties on the widget itself, so no special base class is needed. Adding to a new
 * superview and removing both read the frame and hidden flag first, change the parent, then put
 * them back. Frames of widgets on a ContentPlane are read and written through that plane.
 */
#include "platform/views/View.h"

#include "platform/PlatformLog.h"
#include "platform/views/ContentPlane.h"

#include <QApplication>
#include <QBrush>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>
#include <QVariant>
#include <QWidget>
#include <QtDebug>

namespace {

const char kFrame[] = "_tevrin_frame";
const char kTag[] = "_tevrin_tag";
const char kDetachedHidden[] = "_tevrin_detachedHidden";
const char kBackground[] = "_tevrin_background";
// Marks platform decorations (the window's activity spinner) that are
// children of a view without being among its subviews.
const char kChrome[] = "_tevrin_chrome";

// Position and size are rounded apart: x 10.4 with width 20.4 gives 10 and 20, so the right edge
// is 30 though 30.8 would round to 31. Negative sizes become 0.
QRect roundedGeometry(const QRectF& r)
{
    return QRect(qRound(r.x()), qRound(r.y()), qMax(0, qRound(r.width())), qMax(0, qRound(r.height())));
}

// The scroll view whose content plane v lies on, if any.
ContentPlane* scrollViewOf(const QWidget* v)
{
    if (v->isWindow())
        return nullptr;
    return qobject_cast<ContentPlane*>(v->parentWidget());
}

// The widget's rectangle in its superview's coordinates: for a subview of a
// scroll view its place on the content plane, not where it is shown.
QRect planeGeometry(const QWidget* v)
{
    if (const ContentPlane* scroll = scrollViewOf(v))
        return QRect(scroll->contentPosition(v), v->size());
    return v->geometry();
}

bool isSubviewOf(const QObject* o, const QWidget* parent)
{
    auto* w = qobject_cast<const QWidget*>(o);
    return w && w->parentWidget() == parent && !w->isWindow() && !w->property(kChrome).toBool();
}

// Paints the background brush of a view before the view paints itself.
class BackgroundPainter : public QObject {
public:
    static BackgroundPainter* instance()
    {
        static BackgroundPainter* painter = [] {
            auto* p = new BackgroundPainter;
            if (auto* app = QCoreApplication::instance())
                p->setParent(app);
            return p;
        }();
        return painter;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            const QVariant bg = w->property(kBackground);
            if (bg.isValid()) {
                const QBrush brush = bg.value<QBrush>();
                // This painter ends with the block, before the widget's own paintEvent() opens
                // one; returning false below lets that event go on.
                QPainter p(w);
                p.setBrushOrigin(0, 0);
                p.fillRect(w->rect(), brush);
            }
        }
        return false;
    }
};

void setBackgroundBrush(QWidget* v, const QBrush& brush)
{
    auto* painter = BackgroundPainter::instance();
    if (brush.style() == Qt::NoBrush || (brush.style() == Qt::SolidPattern && brush.color().alpha() == 0)) {
        v->setProperty(kBackground, QVariant());
        v->removeEventFilter(painter);
    } else {
        v->setProperty(kBackground, QVariant::fromValue(brush));
        v->removeEventFilter(painter);
        v->installEventFilter(painter);
    }
    v->update();
}

// Takes the keyboard focus from v or any widget inside it.
void dropFocusWithin(const QWidget* v)
{
    QWidget* focus = QApplication::focusWidget();
    if (v && focus && (focus == v || v->isAncestorOf(focus)))
        focus->clearFocus();
}

// Puts child, already a subview of parent, at index among the other subviews.
void placeAt(QWidget* parent, QWidget* child, int index)
{
    // The index counts the siblings without child. With A, B, C, moving A to 1 leaves B, C and
    // puts A under C: B, A, C.
    QList<QWidget*> others = View::subviews(parent);
    others.removeOne(child);
    if (index < 0)
        index = 0;
    if (index >= others.size())
        child->raise();
    else
        child->stackUnder(others.at(index));
}

// Reparents child into parent (or out of any parent) keeping its hidden flag.
void reparent(QWidget* parent, QWidget* child)
{
    // Read before setParent(): for a detached view isHidden() looks at the stored flag, which it
    // no longer consults once there is a superview.
    const bool hidden = View::isHidden(child);
    if (child->parentWidget() != parent) {
        const QRectF f = View::frame(child);
        dropFocusWithin(child);
        child->setParent(parent);
        // The frame is kept in the new superview's coordinates.
        View::setFrame(child, f);
    }
    child->setProperty(kDetachedHidden, QVariant());
    child->setVisible(!hidden);
}

bool canAdd(QWidget* parent, QWidget* child)
{
    if (!parent || !child || parent == child || child->isAncestorOf(parent)) {
        qCWarning(lcPlatform, "refused to add a view into itself or into one of its own subviews");
        return false;
    }
    return true;
}

}  // namespace

namespace View {

QList<QWidget*> subviews(const QWidget* v)
{
    QList<QWidget*> result;
    if (!v)
        return result;
    // children() runs from bottom to top and follows raise() and stackUnder(), so an index into
    // the result is a stacking position.
    for (QObject* o : v->children())
        if (isSubviewOf(o, v))
            result.append(static_cast<QWidget*>(o));
    return result;
}

QWidget* superview(const QWidget* v)
{
    if (!v || v->isWindow())
        return nullptr;
    return v->parentWidget();
}

void addSubview(QWidget* parent, QWidget* child)
{
    if (!canAdd(parent, child))
        return;
    reparent(parent, child);
    child->raise();
}

void insertSubview(QWidget* parent, QWidget* child, int index)
{
    if (!canAdd(parent, child))
        return;
    reparent(parent, child);
    placeAt(parent, child, index);
}

void exchangeSubviews(QWidget* parent, int i, int j)
{
    const QList<QWidget*> subs = subviews(parent);
    if (i == j || i < 0 || j < 0 || i >= subs.size() || j >= subs.size())
        return;
    // With A, B, C, D and indexes 1 and 3, D goes under B (A, D, B, C), then B, having no old
    // neighbour above index 3, is raised (A, D, C, B). subs is a copy taken before the moves, so
    // its indexes still name the old places.
    if (i > j)
        std::swap(i, j);
    QWidget* a = subs.at(i);
    QWidget* b = subs.at(j);
    // b goes to index i, then a to index j.
    b->stackUnder(a);
    if (j + 1 < subs.size())
        a->stackUnder(subs.at(j + 1));
    else
        a->raise();
}

void bringSubviewToFront(QWidget* parent, QWidget* child)
{
    if (child && superview(child) == parent)
        child->raise();
}

void sendSubviewToBack(QWidget* parent, QWidget* child)
{
    if (child && superview(child) == parent)
        placeAt(parent, child, 0);
}

// The view leaves with no parent, so Qt no longer deletes it along with the old superview; the
// caller has to keep it.
void removeFromSuperview(QWidget* v)
{
    if (!superview(v))
        return;
    const bool hidden = isHidden(v);
    const QRectF f = frame(v);
    dropFocusWithin(v);
    // setParent(nullptr) turns the widget into a window; it stays unshown.
    v->setParent(nullptr);
    v->hide();
    // hide() above marks the widget as hidden on purpose, so the flag it had before must be stored
    // for isHidden() and a later add.
    v->setProperty(kDetachedHidden, hidden);
    setFrame(v, f);
}

QRectF frame(const QWidget* v)
{
    const QVariant stored = v->property(kFrame);
    if (stored.isValid()) {
        // The stored frame counts only while it still rounds to the real geometry. A stored x of
        // 10.4 is returned while the widget sits at 10; if a layout moved it to 12, the stored
        // frame is stale and 12 is returned.
        const QRectF f = stored.toRectF();
        if (roundedGeometry(f) == planeGeometry(v))
            return f;
    }
    return QRectF(planeGeometry(v));
}

void setFrame(QWidget* v, const QRectF& f)
{
    v->setProperty(kFrame, f);
    if (ContentPlane* scroll = scrollViewOf(v))
        scroll->setContentGeometry(v, roundedGeometry(f));
    else
        v->setGeometry(roundedGeometry(f));
}

QRectF bounds(const QWidget* v)
{
    const QRectF f = frame(v);
    return QRectF(0, 0, f.width(), f.height());
}

QPointF center(const QWidget* v)
{
    return frame(v).center();
}

void setCenter(QWidget* v, const QPointF& c)
{
    QRectF f = frame(v);
    f.moveCenter(c);
    setFrame(v, f);
}

int tag(const QWidget* v)
{
    // A view never tagged reads as 0, so viewWithTag(root, 0) returns root itself unless it has
    // another tag.
    return v->property(kTag).toInt();
}

void setTag(QWidget* v, int t)
{
    v->setProperty(kTag, t);
}

// Depth first, root included; among siblings the lower one's whole branch is searched before the
// next, so the first match wins when tags repeat.
QWidget* viewWithTag(QWidget* root, int t)
{
    if (!root)
        return nullptr;
    if (tag(root) == t)
        return root;
    for (QWidget* sub : subviews(root))
        if (QWidget* found = viewWithTag(sub, t))
            return found;
    return nullptr;
}

bool isHidden(const QWidget* v)
{
    // A removed view was hidden by force, so its stored flag decides; a view without a stored flag
    // falls through to the attributes.
    if (!superview(v)) {
        const QVariant detached = v->property(kDetachedHidden);
        if (detached.isValid())
            return detached.toBool();
    }
    // Hidden on purpose, as opposed to merely not shown yet.
    return v->testAttribute(Qt::WA_WState_Hidden) && v->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

void setHidden(QWidget* v, bool hidden)
{
    if (superview(v)) {
        v->setProperty(kDetachedHidden, QVariant());
        v->setVisible(!hidden);
    } else {
        // A detached view is never shown as a window; remember the flag.
        v->setProperty(kDetachedHidden, hidden);
        // Clearing the flag here shows nothing yet; reparent() applies it when the view is next
        // added.
        if (hidden)
            v->hide();
    }
}

void setBackgroundColor(QWidget* v, const QColor& color)
{
    setBackgroundBrush(v, color.alpha() == 0 ? QBrush() : QBrush(color));
}

QColor backgroundColor(const QWidget* v)
{
    const QVariant bg = v->property(kBackground);
    if (!bg.isValid())
        return QColor(Qt::transparent);
    const QBrush brush = bg.value<QBrush>();
    // A pattern has no single colour, so it reads as transparent, just as no background does.
    return brush.style() == Qt::SolidPattern ? brush.color() : QColor(Qt::transparent);
}

void setBackgroundPattern(QWidget* v, const QPixmap& pattern)
{
    if (pattern.isNull()) {
        qCWarning(lcPlatform, "empty background picture; background cleared");
        setBackgroundBrush(v, QBrush());
        return;
    }
    setBackgroundBrush(v, QBrush(pattern));
}

void setUserInteractionEnabled(QWidget* v, bool enabled)
{
    v->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

bool isUserInteractionEnabled(const QWidget* v)
{
    return !v->testAttribute(Qt::WA_TransparentForMouseEvents);
}

void endEditing(QWidget* root)
{
    dropFocusWithin(root);
    // The input method is hidden even when the focus was outside root and stayed there.
    if (auto* im = QGuiApplication::inputMethod())
        im->hide();
}

void markAsDecoration(QWidget* v)
{
    // Leaves the widget out of subviews(), and so out of indexes and tag searches; superview()
    // still names its parent.
    v->setProperty(kChrome, true);
}

}  // namespace View
