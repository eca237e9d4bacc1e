/*
 * Slides child widgets by a content offset and turns pointer and wheel input into changes of that
 * offset. Mouse events arrive through an application-wide filter and go on to handlePointer(),
 * which tells taps from drags; a drag's release passes through endDrag() to a fling, a bounce or
 * rest. Every offset change goes through applyOffset(). m_children remembers where each child lies
 * on the plane and where it was last shown, which is how moves made from outside are recognised.
 * The fling timer and the offset animation are separate sources of motion; stopMotion() halts
 * both.
 */
#include "ScrollView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace {

// How content moves on its own after a drag, in points and milliseconds.
constexpr double kDecelerationPerMs = 0.998;
constexpr double kMaxFlingSpeed = 5000.0;  // points per second
// The least release speed that starts a fling; a running fling ends below half of it.
constexpr double kMinFlingSpeed = 40.0;
constexpr qint64 kVelocityWindowMs = 100;
// A pointer that rested longer than this before its release gives no fling.
constexpr qint64 kHeldStillMs = 50;
constexpr int kBounceBackMs = 300;
constexpr int kAnimatedOffsetMs = 300;
constexpr int kFrameMs = 16;
constexpr double kWheelNotch = 48.0;  // points per 120 eighths of a degree

// Event times in milliseconds, signed so that differences between them and
// windows before them never wrap.
qint64 eventTime(const QInputEvent* event)
{
    return qint64(event->timestamp());
}

ScrollView* innermostScrollView(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* sv = qobject_cast<ScrollView*>(p))
            return sv;
        // Stops at the window, so a press in a popup or dialog does not count for a scroll view
        // that merely owns that window.
        if (p->isWindow())
            break;
    }
    return nullptr;
}

} // namespace

ScrollView::ScrollView(QWidget* parent)
    : QWidget(parent)
{
    // Every pointer event of the program passes here first, so that a drag
    // that starts on a button or a cell still scrolls the content.
    qApp->installEventFilter(this);
    m_decelTimer = new QTimer(this);
    m_decelTimer->setTimerType(Qt::PreciseTimer);
    m_decelTimer->setInterval(kFrameMs);
    connect(m_decelTimer, &QTimer::timeout, this, &ScrollView::decelerationStep);
}

ScrollView::~ScrollView()
{
    qApp->removeEventFilter(this);
}

void ScrollView::setContentOffset(const QPointF& offset, bool animated)
{
    // A fling or animation still running would overwrite the new offset on its next step.
    stopMotion();
    if (animated)
        animateOffsetTo(offset, kAnimatedOffsetMs);
    else
        applyOffset(offset);
}

void ScrollView::setContentInset(const QMarginsF& inset)
{
    setContentInset(inset, 0);
}

void ScrollView::setContentInset(const QMarginsF& inset, int durationMs)
{
    m_contentInset = inset;
    if (m_endingDrag) {
        // Called from scrollViewDidEndDragging: the release settles the
        // content into the new range right after the delegate returns.
        m_pendingSettleMs = durationMs;
        return;
    }
    // Content held by the pointer stays where it is; the release settles it.
    if (m_dragging)
        return;
    if (m_decelTimer->isActive()) {
        // A fling inside the new range runs on and stops at its edges.
        if (clampedOffset(m_contentOffset) == m_contentOffset)
            return;
        m_decelTimer->stop();
        m_decelerating = false;
    }
    settle(durationMs);
}

QSizeF ScrollView::contentSize() const
{
    ensureContentSize();
    return m_contentSize;
}

void ScrollView::setContentSize(const QSizeF& size)
{
    m_contentSize = size;
}

QPointF ScrollView::minimumContentOffset() const
{
    return QPointF(-m_contentInset.left(), -m_contentInset.top());
}

QPointF ScrollView::maximumContentOffset() const
{
    ensureContentSize();
    // Content smaller than the view would give a maximum below the minimum, which qBound() does
    // not allow. With no insets, a height of 200 in a view of 500 gives -300, raised to 0, so the
    // range is the single point 0.
    const QPointF lo = minimumContentOffset();
    return QPointF(qMax(lo.x(), m_contentSize.width() + m_contentInset.right() - width()),
                   qMax(lo.y(), m_contentSize.height() + m_contentInset.bottom() - height()));
}

bool ScrollView::scrollsHorizontally() const
{
    return m_contentSize.width() + m_contentInset.left() + m_contentInset.right() > width();
}

QPointF ScrollView::clampedOffset(const QPointF& offset) const
{
    const QPointF lo = minimumContentOffset();
    const QPointF hi = maximumContentOffset();
    return QPointF(qBound(lo.x(), offset.x(), hi.x()), qBound(lo.y(), offset.y(), hi.y()));
}

QPoint ScrollView::contentPosition(const QWidget* child) const
{
    const auto it = m_children.constFind(child);
    if (it == m_children.constEnd())
        return child->pos();
    if (child->pos() != it->shown)  // moved by someone else since we placed it
        return child->pos();
    return it->content;
}

void ScrollView::setFixedChild(QWidget* child, bool fixed)
{
    if (child->parentWidget() != this)
        return;
    trackChild(child);
    if (!m_children.contains(child))
        return;
    ChildPlace& p = m_children[child];
    if (p.fixed == fixed)
        return;
    // Takes in a move made from outside before the flag changes the meaning of the position. With
    // an offset of (0, 30), a child at (0, 10) on the plane is shown at (0, -20) and jumps to (0,
    // 10) once fixed.
    syncChild(child);
    p.fixed = fixed;
    shiftChildren();
}

void ScrollView::setContentGeometry(QWidget* child, const QRect& contentRect)
{
    if (child->parentWidget() != this) {
        child->setGeometry(contentRect);
        return;
    }
    trackChild(child);
    if (!m_children.contains(child)) {
        child->setGeometry(contentRect);
        return;
    }
    ChildPlace& p = m_children[child];
    // Both places are recorded before the widget moves, so a Move event that comes later finds the
    // child where it is expected and changes nothing.
    p.content = contentRect.topLeft();
    p.shown = shownPlace(p);
    m_shifting = true;
    child->setGeometry(QRect(p.shown, contentRect.size()));
    m_shifting = false;
}

QPoint ScrollView::shownPlace(const ChildPlace& place) const
{
    // At offset (0, 30), a child at (0, 100) is shown at (0, 70). The offset is rounded to whole
    // points here only, so m_contentOffset keeps its fraction during slow motion.
    return place.fixed ? place.content : place.content - m_contentOffset.toPoint();
}

void ScrollView::trackChild(QWidget* child)
{
    // Windows that have this view as parent are not on the plane and get no entry, so callers must
    // check for one afterwards.
    if (m_children.contains(child) || child->isWindow())
        return;
    ChildPlace p;
    p.content = child->pos();
    p.shown = p.content;
    m_children.insert(child, p);
}

void ScrollView::syncChild(QWidget* child)
{
    auto it = m_children.find(child);
    if (it == m_children.end())
        return;
    // With an offset of (0, 50), a child moved from outside to (0, 200) gets that as its content
    // place and is moved on to (0, 150). m_shifting keeps eventFilter() from treating this second
    // move as another placement.
    if (child->pos() != it->shown) {
        // Someone placed the child: that position is on the content plane.
        it->content = child->pos();
        const QPoint target = shownPlace(*it);
        it->shown = target;
        if (target != child->pos()) {
            m_shifting = true;
            child->move(target);
            m_shifting = false;
        }
    }
}

void ScrollView::shiftChildren()
{
    m_shifting = true;
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        QWidget* child = const_cast<QWidget*>(it.key());
        if (child->isWindow())
            continue;
        // A position that differs from the last shown one was set from outside and not yet synced;
        // without this the shift would overwrite it.
        if (child->pos() != it->shown)
            it->content = child->pos();
        const QPoint target = shownPlace(*it);
        if (child->pos() != target)
            child->move(target);
        it->shown = target;
    }
    m_shifting = false;
}

void ScrollView::applyOffset(const QPointF& offset)
{
    if (offset == m_contentOffset)
        return;
    // The order matters: the subclass lays out for the new offset, the children move, and only
    // then do the signal and the delegate run, so listeners find everything in place. A listener
    // may change the offset again from here.
    m_contentOffset = offset;
    layoutContent();
    shiftChildren();
    Q_EMIT contentOffsetChanged(m_contentOffset);
    if (m_delegate)
        m_delegate->scrollViewDidScroll(this);
}

void ScrollView::childEvent(QChildEvent* event)
{
    if (event->child()->isWidgetType()) {
        auto* w = static_cast<QWidget*>(event->child());
        if (event->type() == QEvent::ChildAdded) {
            trackChild(w);
            if (!m_children.contains(w)) {
                QWidget::childEvent(event);
                return;
            }
            // The position a new child arrives with counts as its place on the plane: added at (0,
            // 0) under an offset of (0, 50), it is shown at (0, -50).
            ChildPlace& p = m_children[w];
            p.shown = shownPlace(p);
            if (p.shown != w->pos()) {
                m_shifting = true;
                w->move(p.shown);
                m_shifting = false;
            }
        } else if (event->type() == QEvent::ChildRemoved) {
            // Only the pointer's value is used as the key, since the child may already be in its
            // destructor.
            m_children.remove(w);
        }
    }
    QWidget::childEvent(event);
}

void ScrollView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The subclass lays out for the new size first, then children it placed are shifted. The
    // offset is not clamped here.
    layoutContent();
    shiftChildren();
}

void ScrollView::wheelEvent(QWheelEvent* event)
{
    if (!m_scrollEnabled) {
        // An ignored wheel event goes on to the parent widget, so an outer scroll view can take
        // it. The same happens below when this view is already at its edge.
        event->ignore();
        return;
    }
    QPointF delta = event->pixelDelta();
    // Devices without pixel deltas report angles: one notch of 120 becomes 48 points.
    if (delta.isNull())
        delta = QPointF(event->angleDelta()) / 120.0 * kWheelNotch;
    if (!scrollsHorizontally())
        delta.setX(0);
    stopMotion();
    const QPointF target = clampedOffset(m_contentOffset - delta);
    if (target == m_contentOffset) {
        event->ignore();
        return;
    }
    applyOffset(target);
    event->accept();
}

bool ScrollView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
        // m_shifting marks moves made by this class; any other move of a direct child is a
        // placement on the plane.
        if (!m_shifting && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->parentWidget() == this)
            syncChild(static_cast<QWidget*>(watched));
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // Qt sends mouse events to the window object before the widget, and the filter sees both;
        // only the widget's copy counts.
        if (!watched->isWidgetType())
            return false;
        return handlePointer(static_cast<QWidget*>(watched), event);
    default:
        return false;
    }
}

bool ScrollView::handlePointer(QWidget* receiver, QEvent* event)
{
    auto* me = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // A press that nobody accepts travels up the parents and passes the
        // filter once per widget: take only the first.
        if (me->button() != Qt::LeftButton)
            return false;
        // The same time and position mean the same press on its way up, so it gets the same answer
        // as the first time.
        if (m_tracking && eventTime(me) == m_pressTime && me->globalPosition() == m_pressGlobal)
            return m_pressStoppedMotion;
        // Otherwise a new press; a release we never saw ended the last one.
        if (m_dragging)
            endDrag(eventTime(me));
        m_tracking = false;
        // The filter sees presses anywhere in the program; among nested scroll views, the
        // innermost around the receiver takes the press.
        if (!m_scrollEnabled || !isVisible() || innermostScrollView(receiver) != this)
            return false;
        m_tracking = true;
        m_dragging = false;
        m_pressReceiver = receiver;
        m_pressGlobal = me->globalPosition();
        m_pressTime = eventTime(me);
        // Must be read before stopMotion(), which clears both states.
        m_pressStoppedMotion = m_decelerating || (m_animation && m_animation->state() == QAbstractAnimation::Running);
        stopMotion();
        m_pressOffset = m_contentOffset;
        m_samples = {{eventTime(me), m_pressGlobal}};
        // Catching moving content only stops it; the press is not a tap.
        return m_pressStoppedMotion;
    }
    case QEvent::MouseMove: {
        if (!m_tracking)
            return false;
        if (!(me->buttons() & Qt::LeftButton)) {  // the release went elsewhere
            m_tracking = false;
            if (m_dragging)
                endDrag(eventTime(me));
            return false;
        }
        const QPointF global = me->globalPosition();
        const bool horizontal = scrollsHorizontally();
        if (!m_dragging) {
            const QPointF d = global - m_pressGlobal;
            const int threshold = QApplication::startDragDistance();
            // Sideways movement counts towards a drag only when the content can scroll sideways.
            // Moves after a press that caught moving content are kept from the widgets, as the
            // press was.
            if (std::abs(d.y()) < threshold && (!horizontal || std::abs(d.x()) < threshold))
                return m_pressStoppedMotion;
            beginDrag(receiver, me);
        }
        // Measured from the press rather than from the last move, so errors do not add up. Pressed
        // at y 300 with offset 40, a pointer now at y 250 gives offset 90.
        QPointF target = m_pressOffset - (global - m_pressGlobal);
        if (!horizontal)
            target.setX(m_pressOffset.x());
        m_samples.append({eventTime(me), global});
        // At least two samples stay, however old, because releaseVelocity() needs a pair.
        while (m_samples.size() > 2 && m_samples.first().time < eventTime(me) - kVelocityWindowMs)
            m_samples.removeFirst();
        applyOffset(target);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_tracking || me->button() != Qt::LeftButton)
            return false;
        // Cleared before endDrag(), so the delegate no longer sees the view as tracking.
        m_tracking = false;
        if (m_dragging) {
            endDrag(eventTime(me));
            return true;
        }
        if (m_pressStoppedMotion) {
            // The content may have been caught beyond an edge, so it is brought back. The release
            // is consumed because no widget received the press.
            settle(kBounceBackMs);
            return true;
        }
        // A tap: the widget under the pointer gets it as usual; we are told
        // once the event has been handled.
        const QPointF contentPoint = mapFromGlobal(me->globalPosition()) + m_contentOffset;
        // The receiver may be deleted while it handles the release; tapped() then gets a null
        // pointer.
        QPointer<QWidget> target = m_pressReceiver;
        QMetaObject::invokeMethod(this, [this, contentPoint, target] {
            tapped(contentPoint, target.data());
        }, Qt::QueuedConnection);
        return false;
    }
    default:
        return false;
    }
}

void ScrollView::beginDrag(QWidget* receiver, QMouseEvent* event)
{
    m_dragging = true;
    // Starts the samples afresh, so time spent holding still before the drag does not lower the
    // release velocity.
    m_samples = {{eventTime(event), event->globalPosition()}};
    // The press was the start of a drag, not of a click: let go of any
    // button that took it.
    for (QWidget* w = m_pressReceiver; w && w != this; w = w->parentWidget()) {
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->isDown())
                button->setDown(false);
        }
    }
}

QPointF ScrollView::releaseVelocity(qint64 timestamp) const
{
    if (m_samples.size() < 2)
        return {};
    const Sample& last = m_samples.last();
    if (timestamp - last.time > kHeldStillMs)
        return {};
    const Sample& first = m_samples.first();
    // Samples that share one timestamp give no usable speed and would divide by zero.
    const qint64 dt = last.time - first.time;
    if (dt <= 0)
        return {};
    // The offset moves against the pointer.
    QPointF v = (first.pos - last.pos) * (1000.0 / double(dt));
    const double speed = std::hypot(v.x(), v.y());
    if (speed > kMaxFlingSpeed)
        v *= kMaxFlingSpeed / speed;
    return v;
}

void ScrollView::endDrag(qint64 timestamp)
{
    m_dragging = false;
    QPointF v = releaseVelocity(timestamp);
    if (!scrollsHorizontally())
        v.setX(0);
    const bool outside = clampedOffset(m_contentOffset) != m_contentOffset;
    const bool fling = !outside && std::hypot(v.x(), v.y()) >= kMinFlingSpeed;

    // While this is set, setContentInset() only stores its duration in m_pendingSettleMs; -1 means
    // the delegate did not call it.
    m_endingDrag = true;
    m_pendingSettleMs = -1;
    if (m_delegate)
        m_delegate->scrollViewDidEndDragging(this, outside || fling);
    m_endingDrag = false;

    // Checked again because the delegate may have changed the inset. Being outside the range wins
    // over a fling, and a settle time of 0 is honoured, since only -1 selects the default bounce.
    if (clampedOffset(m_contentOffset) != m_contentOffset) {
        settle(m_pendingSettleMs >= 0 ? m_pendingSettleMs : kBounceBackMs);
        // A settle without animation has already finished, so nothing is left moving.
        m_decelerating = m_animation != nullptr;
    } else if (fling) {
        m_velocity = v;
        m_decelerating = true;
        m_decelClock.start();
        m_lastStep = 0;
        m_decelTimer->start();
    }
}

void ScrollView::decelerationStep()
{
    const qint64 now = m_decelClock.elapsed();
    // Steps follow the time really elapsed, so a late timer does not slow the fling. At 1000
    // points per second, a step of 16 ms moves 16 points and leaves a speed of about 968.
    const double dt = double(qMax<qint64>(1, now - m_lastStep));
    m_lastStep = now;
    QPointF target = m_contentOffset + m_velocity * (dt / 1000.0);
    m_velocity *= std::pow(kDecelerationPerMs, dt);
    const QPointF clamped = clampedOffset(target);
    const bool hitEdge = clamped != target;
    // Reaching an edge on either axis ends the whole fling.
    if (hitEdge || std::hypot(m_velocity.x(), m_velocity.y()) < kMinFlingSpeed / 2) {
        // The state is cleared before the last applyOffset(), so listeners see the fling as over
        // and may start a new motion that is not cut off here.
        m_decelTimer->stop();
        m_decelerating = false;
        applyOffset(clamped);
        return;
    }
    applyOffset(target);
}

void ScrollView::stopMotion()
{
    m_decelTimer->stop();
    if (m_animation) {
        m_animation->stop();
        // Deleted later because this can run inside the animation's own signal, when a listener
        // told by applyOffset() sets a new offset.
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    m_decelerating = false;
}

void ScrollView::animateOffsetTo(const QPointF& target, int durationMs)
{
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(m_contentOffset);
    m_animation->setEndValue(target);
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    QVariantAnimation* anim = m_animation;
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        applyOffset(v.toPointF());
    });
    connect(anim, &QVariantAnimation::finished, this, [this, anim, target] {
        // Lands exactly on the target. A listener may start another animation during this call, so
        // the members are reset only if they still belong to this one.
        applyOffset(target);
        if (m_animation == anim) {
            m_animation = nullptr;
            m_decelerating = false;
        }
        anim->deleteLater();
    });
    anim->start();
}

void ScrollView::settle(int durationMs)
{
    // A running animation may be heading for a place outside the range.
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    // With a range of 0 to 600, an offset of 650 goes back to 600 and one of -40 to 0; an offset
    // within the range stays where it is.
    const QPointF target = clampedOffset(m_contentOffset);
    if (target == m_contentOffset) {
        m_decelerating = false;
        return;
    }
    if (durationMs <= 0)
        applyOffset(target);
    else
        animateOffsetTo(target, durationMs);
}
