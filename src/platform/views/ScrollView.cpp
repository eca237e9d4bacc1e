#include "platform/views/ScrollView.h"

#include "platform/views/View.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace {

// How content moves on its own after a drag, in points and milliseconds.
constexpr double kDecelerationPerMs = 0.998;
constexpr double kMaxFlingSpeed = 5000.0;  // points per second
constexpr double kMinFlingSpeed = 40.0;
constexpr qint64 kVelocityWindowMs = 100;
constexpr qint64 kHeldStillMs = 50;
constexpr int kBounceBackMs = 300;
constexpr int kAnimatedOffsetMs = 300;
constexpr int kFrameMs = 16;
constexpr double kWheelNotch = 48.0;  // points per 120 eighths of a degree

// Past an edge, content follows a drag by (1 - 1 / (d * k / D + 1)) * D for
// a drag d beyond the edge of a view D long: about half of d at first, and
// never D.
constexpr double kRubberBand = 0.55;
// A fling that meets an edge runs on past it as v t e^(-w t) and comes back:
// at its farthest, 1/w seconds after the edge, v / (w e) points beyond it.
constexpr double kBounceStiffness = 12.0;  // w, per second
constexpr double kMaxBounceSpeed = 1600.0;  // points per second: at most about 49 points
// The indicators: a bar this thick, this far from the edges, at least this
// long; it stays this long after the content stops, then fades.
constexpr int kIndicatorThickness = 3;
constexpr int kIndicatorMargin = 2;
constexpr int kIndicatorMinLength = 8;
constexpr int kIndicatorLingerMs = 500;
constexpr int kIndicatorFadeMs = 250;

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
        if (p->isWindow())
            break;
    }
    return nullptr;
}

double component(const QPointF& p, int axis)
{
    return axis == 0 ? p.x() : p.y();
}

void setComponent(QPointF& p, int axis, double value)
{
    if (axis == 0)
        p.setX(value);
    else
        p.setY(value);
}

}  // namespace

// A thin rounded bar over the content, drawn in the view's corner of the
// axis it shows; it never takes the pointer.
class ScrollView::Indicator : public QWidget {
public:
    Indicator(ScrollView* parent, Qt::Orientation orientation)
        : QWidget(parent)
    {
        setObjectName(orientation == Qt::Vertical ? QStringLiteral("verticalScrollIndicator")
                                                  : QStringLiteral("horizontalScrollIndicator"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        View::markAsDecoration(this);
        parent->setFixedChild(this, true);
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(kIndicatorFadeMs);
        m_fade->setStartValue(1.0);
        m_fade->setEndValue(0.0);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_opacity = v.toReal();
            update();
        });
        connect(m_fade, &QVariantAnimation::finished, this, &QWidget::hide);
        hide();
    }

    void appear()
    {
        m_fade->stop();
        m_opacity = 1.0;
        raise();
        show();
        update();
    }
    void fade()
    {
        if (isVisible() && m_fade->state() != QAbstractAnimation::Running)
            m_fade->start();
    }
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(std::lround(115 * m_opacity))));
        const qreal r = qMin(width(), height()) / 2.0;
        p.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    QVariantAnimation* m_fade;
    qreal m_opacity = 1.0;
};

ScrollView::ScrollView(QWidget* parent)
    : ContentPlane(parent)
{
    // Drags that start on a button or a cell still scroll the content: the
    // router hands them over once they move.
    PointerRouter::instance()->addTaker(this, this);
    m_decelTimer = new QTimer(this);
    m_decelTimer->setTimerType(Qt::PreciseTimer);
    m_decelTimer->setInterval(kFrameMs);
    connect(m_decelTimer, &QTimer::timeout, this, &ScrollView::decelerationStep);
    m_indicatorFade = new QTimer(this);
    m_indicatorFade->setSingleShot(true);
    m_indicatorFade->setInterval(kIndicatorLingerMs);
    connect(m_indicatorFade, &QTimer::timeout, this, [this] {
        if (isMoving()) {
            m_indicatorFade->start();
            return;
        }
        for (Indicator* i : m_indicator)
            i->fade();
    });
    m_indicator[0] = new Indicator(this, Qt::Horizontal);
    m_indicator[1] = new Indicator(this, Qt::Vertical);
}

ScrollView::~ScrollView()
{
    if (PointerRouter* router = PointerRouter::instance())
        router->removeTaker(this);
}

qreal ScrollView::rubberBandDistance(qreal distance, qreal dimension)
{
    if (distance <= 0 || dimension <= 0)
        return 0;
    return (1.0 - 1.0 / (distance * kRubberBand / dimension + 1.0)) * dimension;
}

qreal ScrollView::dragDistanceForRubberBand(qreal beyond, qreal dimension)
{
    if (beyond <= 0 || dimension <= 0)
        return qMax<qreal>(0, beyond);
    const qreal left = qMax<qreal>(1e-6, 1.0 - beyond / dimension);
    return (1.0 / left - 1.0) * dimension / kRubberBand;
}

void ScrollView::setShowsVerticalScrollIndicator(bool shows)
{
    m_showsIndicator[1] = shows;
    if (!shows)
        m_indicator[1]->hide();
}

void ScrollView::setShowsHorizontalScrollIndicator(bool shows)
{
    m_showsIndicator[0] = shows;
    if (!shows)
        m_indicator[0]->hide();
}

void ScrollView::setContentOffset(const QPointF& offset, bool animated)
{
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
    const QPointF lo = minimumContentOffset();
    return QPointF(qMax(lo.x(), m_contentSize.width() + m_contentInset.right() - width()),
                   qMax(lo.y(), m_contentSize.height() + m_contentInset.bottom() - height()));
}

bool ScrollView::scrollsHorizontally() const
{
    return m_alwaysBounceHorizontal || m_contentSize.width() + m_contentInset.left() + m_contentInset.right() > width();
}

bool ScrollView::scrollsVertically() const
{
    return m_alwaysBounceVertical || m_contentSize.height() + m_contentInset.top() + m_contentInset.bottom() > height();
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
    p.content = contentRect.topLeft();
    p.shown = shownPlace(p);
    m_shifting = true;
    child->setGeometry(QRect(p.shown, contentRect.size()));
    m_shifting = false;
}

QPoint ScrollView::shownPlace(const ChildPlace& place) const
{
    return place.fixed ? place.content : place.content - m_contentOffset.toPoint();
}

void ScrollView::trackChild(QWidget* child)
{
    if (m_children.contains(child) || child->isWindow())
        return;
    ChildPlace p;
    p.content = child->pos();
    p.shown = p.content;
    m_children.insert(child, p);
    // Told when someone else moves it.
    child->installEventFilter(this);
}

void ScrollView::syncChild(QWidget* child)
{
    auto it = m_children.find(child);
    if (it == m_children.end())
        return;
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
    m_contentOffset = offset;
    layoutContent();
    shiftChildren();
    if (m_dragging || isMoving())
        flashScrollIndicators();
    else
        updateIndicators();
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
            ChildPlace& p = m_children[w];
            p.shown = shownPlace(p);
            if (p.shown != w->pos()) {
                m_shifting = true;
                w->move(p.shown);
                m_shifting = false;
            }
        } else if (event->type() == QEvent::ChildRemoved) {
            if (m_children.remove(w))
                w->removeEventFilter(this);
        }
    }
    QWidget::childEvent(event);
}

void ScrollView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
    shiftChildren();
    updateIndicators();
}

void ScrollView::wheelEvent(QWheelEvent* event)
{
    if (!m_scrollEnabled) {
        event->ignore();
        return;
    }
    QPointF delta = event->pixelDelta();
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
    flashScrollIndicators();
    event->accept();
}

bool ScrollView::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the direct children only.
    if (event->type() == QEvent::Move && !m_shifting && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->parentWidget() == this)
        syncChild(static_cast<QWidget*>(watched));
    return false;
}

bool ScrollView::isMoving() const
{
    return m_decelerating || m_decelTimer->isActive()
        || (m_animation && m_animation->state() == QAbstractAnimation::Running);
}

bool ScrollView::dragPress(QWidget* receiver, QMouseEvent* event)
{
    m_pressReceiver = receiver;
    m_pressStoppedMotion = false;
    m_dragging = false;
    // With scrolling off, the press can still be a tap on the content.
    m_tracking = m_scrollEnabled;
    if (!m_scrollEnabled)
        return false;
    m_pressGlobal = event->globalPosition();
    m_pressStoppedMotion = isMoving();
    stopMotion();
    m_samples = {{eventTime(event), m_pressGlobal}};
    // Catching moving content only stops it; the press is not a tap.
    return m_pressStoppedMotion;
}

bool ScrollView::canTakeDrag(Qt::Orientation orientation) const
{
    if (!m_scrollEnabled || !m_tracking)
        return false;
    return orientation == Qt::Vertical ? scrollsVertically() : scrollsHorizontally();
}

void ScrollView::dragBegin(QMouseEvent* event)
{
    m_dragging = true;
    m_dragX = scrollsHorizontally();
    // A drag taken across its direction moves the content along the axis
    // the view has.
    m_dragY = scrollsVertically() || !m_dragX;
    // The content follows from where the press was, as if it had been held
    // from the start; content caught beyond an edge stays where it is.
    m_pressOffset = unbandedOffset(m_contentOffset);
    m_samples = {{eventTime(event), event->globalPosition()}};
    // The press was the start of a drag, not of a click: let go of any
    // button that took it.
    for (QWidget* w = m_pressReceiver; w && w != this; w = w->parentWidget()) {
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->isDown())
                button->setDown(false);
        }
    }
    flashScrollIndicators();
}

void ScrollView::dragMove(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const QPointF global = event->globalPosition();
    QPointF unbanded = m_pressOffset - (global - m_pressGlobal);
    if (!m_dragX)
        unbanded.setX(m_pressOffset.x());
    if (!m_dragY)
        unbanded.setY(m_pressOffset.y());
    m_samples.append({eventTime(event), global});
    while (m_samples.size() > 2 && m_samples.first().time < eventTime(event) - kVelocityWindowMs)
        m_samples.removeFirst();
    applyOffset(bandedOffset(unbanded));
}

QPointF ScrollView::unbandedOffset(const QPointF& offset) const
{
    // The far edge from the content size as measured so far: reading the
    // exact size may measure the whole content.
    const QPointF lo = minimumContentOffset();
    const QPointF hi(qMax(lo.x(), m_contentSize.width() + m_contentInset.right() - width()),
                     qMax(lo.y(), m_contentSize.height() + m_contentInset.bottom() - height()));
    QPointF out = offset;
    for (int axis = 0; axis < 2; ++axis) {
        const double v = component(offset, axis);
        const double dim = axis == 0 ? width() : height();
        if (v < component(lo, axis))
            setComponent(out, axis, component(lo, axis) - dragDistanceForRubberBand(component(lo, axis) - v, dim));
        else if (v > component(hi, axis))
            setComponent(out, axis, component(hi, axis) + dragDistanceForRubberBand(v - component(hi, axis), dim));
    }
    return out;
}

QPointF ScrollView::bandedOffset(const QPointF& unbanded)
{
    const QPointF lo = minimumContentOffset();
    QPointF hi(qMax(lo.x(), m_contentSize.width() + m_contentInset.right() - width()),
               qMax(lo.y(), m_contentSize.height() + m_contentInset.bottom() - height()));
    // Near the estimated end, the exact one.
    if (unbanded.x() > hi.x() || unbanded.y() > hi.y())
        hi = maximumContentOffset();
    QPointF out = unbanded;
    for (int axis = 0; axis < 2; ++axis) {
        const double v = component(unbanded, axis);
        const double dim = axis == 0 ? width() : height();
        if (v < component(lo, axis))
            setComponent(out, axis, component(lo, axis) - rubberBandDistance(component(lo, axis) - v, dim));
        else if (v > component(hi, axis))
            setComponent(out, axis, component(hi, axis) + rubberBandDistance(v - component(hi, axis), dim));
    }
    return out;
}

void ScrollView::dragPressEnd(bool tap, QMouseEvent* release)
{
    m_tracking = false;
    m_dragging = false;
    if (m_pressStoppedMotion) {
        // Caught beyond an edge and let go: back into the range.
        settle(kBounceBackMs);
        m_decelerating = m_animation != nullptr;
        return;
    }
    if (!tap || !release || innermostScrollView(m_pressReceiver) != this)
        return;
    // A tap: the widget under the pointer gets it as usual; we are told
    // once the event has been handled.
    const QPointF contentPoint = mapFromGlobal(release->globalPosition()) + m_contentOffset;
    QPointer<QWidget> target = m_pressReceiver;
    QMetaObject::invokeMethod(
        this, [this, contentPoint, target] { tapped(contentPoint, target.data()); }, Qt::QueuedConnection);
}

QPointF ScrollView::releaseVelocity(qint64 timestamp) const
{
    if (m_samples.size() < 2)
        return {};
    const Sample& last = m_samples.last();
    if (timestamp - last.time > kHeldStillMs)
        return {};
    const Sample& first = m_samples.first();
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

void ScrollView::dragEnd(qint64 timestamp)
{
    m_tracking = false;
    if (!m_dragging)
        return;
    m_dragging = false;
    QPointF v = releaseVelocity(timestamp);
    if (!m_dragX)
        v.setX(0);
    if (!m_dragY)
        v.setY(0);
    const bool outside = clampedOffset(m_contentOffset) != m_contentOffset;
    const bool fling = !outside && std::hypot(v.x(), v.y()) >= kMinFlingSpeed;

    m_endingDrag = true;
    m_pendingSettleMs = -1;
    if (m_delegate)
        m_delegate->scrollViewDidEndDragging(this, outside || fling);
    m_endingDrag = false;

    if (clampedOffset(m_contentOffset) != m_contentOffset) {
        settle(m_pendingSettleMs >= 0 ? m_pendingSettleMs : kBounceBackMs);
        m_decelerating = m_animation != nullptr;
    } else if (fling) {
        for (int axis = 0; axis < 2; ++axis) {
            m_axis[axis] = Axis();
            m_axis[axis].velocity = component(v, axis);
            m_axis[axis].done = std::abs(m_axis[axis].velocity) < kMinFlingSpeed / 2;
        }
        m_decelerating = true;
        m_decelClock.start();
        m_lastStep = 0;
        m_decelTimer->start();
    }
    flashScrollIndicators();
}

void ScrollView::decelerationStep()
{
    const qint64 now = m_decelClock.elapsed();
    const double dt = double(qMax<qint64>(1, now - m_lastStep));
    m_lastStep = now;
    const QPointF lo = minimumContentOffset();
    const QPointF hi = maximumContentOffset();
    QPointF target = m_contentOffset;
    bool moving = false;
    for (int axis = 0; axis < 2; ++axis) {
        Axis& a = m_axis[axis];
        if (a.done)
            continue;
        double pos = component(m_contentOffset, axis);
        const double low = component(lo, axis);
        const double high = component(hi, axis);
        if (!a.bouncing) {
            pos += a.velocity * (dt / 1000.0);
            a.velocity *= std::pow(kDecelerationPerMs, dt);
            const bool below = pos < low;
            if (below || pos > high) {
                // Met the edge: the spring takes over from the moment the
                // content crossed it.
                a.bouncing = true;
                a.edge = below ? low : high;
                a.bounceSpeed = qBound(-kMaxBounceSpeed, a.velocity, kMaxBounceSpeed);
                const double past = a.velocity != 0 ? (pos - a.edge) / a.velocity : 0;  // seconds
                a.bounceStart = now - qint64(std::lround(past * 1000.0));
            } else if (std::abs(a.velocity) < kMinFlingSpeed / 2) {
                a.done = true;
            }
        }
        if (a.bouncing) {
            const double t = double(now - a.bounceStart) / 1000.0;
            const double beyond = a.bounceSpeed * t * std::exp(-kBounceStiffness * t);
            pos = a.edge + beyond;
            if (t > 1.0 / kBounceStiffness && std::abs(beyond) < 0.5) {
                pos = a.edge;
                a.done = true;
            }
        }
        setComponent(target, axis, pos);
        moving |= !a.done;
    }
    if (!moving) {
        m_decelTimer->stop();
        m_decelerating = false;
        applyOffset(target);
        // The range may have changed under the fling.
        settle(kBounceBackMs);
        m_decelerating = m_animation != nullptr;
        m_indicatorFade->start();
        return;
    }
    applyOffset(target);
}

void ScrollView::stopMotion()
{
    m_decelTimer->stop();
    if (m_animation) {
        m_animation->stop();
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
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { applyOffset(v.toPointF()); });
    connect(anim, &QVariantAnimation::finished, this, [this, anim, target] {
        applyOffset(target);
        if (m_animation == anim) {
            m_animation = nullptr;
            m_decelerating = false;
        }
        anim->deleteLater();
        m_indicatorFade->start();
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

void ScrollView::flashScrollIndicators()
{
    updateIndicators();
    const bool axes[2] = {scrollsHorizontally(), scrollsVertically()};
    for (int axis = 0; axis < 2; ++axis) {
        if (m_showsIndicator[axis] && axes[axis] && !m_indicator[axis]->geometry().isEmpty())
            m_indicator[axis]->appear();
    }
    m_indicatorFade->start();
}

void ScrollView::updateIndicators()
{
    // From the content size as measured so far: the bar need not be exact,
    // and reading the exact size may measure the whole content.
    const QPointF lo = minimumContentOffset();
    const QSizeF extent(m_contentSize.width() + m_contentInset.left() + m_contentInset.right(),
                        m_contentSize.height() + m_contentInset.top() + m_contentInset.bottom());
    for (int axis = 0; axis < 2; ++axis) {
        Indicator* bar = m_indicator[axis];
        const double view = axis == 0 ? width() : height();
        const double across = axis == 0 ? height() : width();
        // Leave the corner to the other bar.
        const double track = view - 2 * kIndicatorMargin - (kIndicatorThickness + kIndicatorMargin);
        const double content = qMax(axis == 0 ? extent.width() : extent.height(), view);
        if (track <= kIndicatorMinLength || across < 2 * kIndicatorThickness) {
            bar->setGeometry(QRect());
            continue;
        }
        const double low = component(lo, axis);
        const double high = qMax(low, low + content - view);
        const double pos = component(m_contentOffset, axis);
        double length = qMax<double>(kIndicatorMinLength, track * view / content);
        double start;
        if (pos < low) {
            length = qMax<double>(kIndicatorMinLength, length - (low - pos));
            start = 0;
        } else if (pos > high) {
            length = qMax<double>(kIndicatorMinLength, length - (pos - high));
            start = track - length;
        } else {
            start = high > low ? (pos - low) / (high - low) * (track - length) : 0;
        }
        const int a = kIndicatorMargin + int(std::lround(start));
        const int len = int(std::lround(length));
        const int b = int(across) - kIndicatorMargin - kIndicatorThickness;
        const QRect r = axis == 0 ? QRect(a, b, len, kIndicatorThickness) : QRect(b, a, kIndicatorThickness, len);
        setContentGeometry(bar, r);
    }
}
