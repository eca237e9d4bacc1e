#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include "platform/input/PointerRouter.h"
#include "platform/views/ContentPlane.h"

class QTimer;
class QVariantAnimation;
class ScrollView;

// Told of the scroll view's movements. Every operation is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // After every change of the content offset (drag, deceleration,
    // animation, wheel or a direct call).
    virtual void scrollViewDidScroll(ScrollView* scrollView) {}
    // When the finger or mouse button is lifted after a drag; willDecelerate
    // is true when the content keeps moving (a fling or a bounce back).
    virtual void scrollViewDidEndDragging(ScrollView* scrollView, bool willDecelerate) {}
};

// A view whose subviews live on a content plane that slides under it.
//
// The direct child widgets are laid out in content coordinates: a child
// placed at (x, y) is shown at (x, y) - contentOffset. View::frame and
// View::setFrame read and set that place on the plane whatever the offset
// (setContentGeometry is the same in whole points). QWidget::move and
// setGeometry on a child while the content is scrolled place it on the plane
// as well, except a move to where the child is shown at that moment, which
// Qt does not report. contentPosition() gives a child's place on the plane.
// Children marked fixed (setFixedChild) stay put.
//
// Dragging with the mouse or a finger (touch reaches widgets as synthesized
// mouse events) moves the content with the pointer; past an edge it follows
// with growing resistance (rubberBandDistance). On release the content
// flings on with the release velocity; a fling that reaches an edge runs a
// short way past it and springs back, and content let go beyond an edge
// slides back: it comes to rest inside [-inset, contentSize + inset - bounds].
// The drag is routed by the PointerRouter: of the views under the press that
// can take a drag (scroll views, picker wheels), the innermost one that
// scrolls in the drag's direction gets it; a scroll view scrolls along an
// axis when its content with the insets is larger than the view that way,
// or always when alwaysBounceVertical (Horizontal) is set. A press that does
// not move further than the drag distance is a tap and goes to the widget
// under it untouched. The wheel scrolls within the range. While the content
// moves, thin indicators at the right and bottom edges show which part of it
// is in view; they fade shortly after it stops. They are child widgets of
// the view, not among its subviews (View::subviews).
class ScrollView : public ContentPlane, private DragTaker {
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);
    ~ScrollView() override;

    QPointF contentOffset() const { return m_contentOffset; }
    // Without animation the offset is taken as given (it may lie outside the
    // resting range); with animation the content slides there in 0.3 s.
    void setContentOffset(const QPointF& offset, bool animated = false);

    QMarginsF contentInset() const { return m_contentInset; }
    // Sets the inset at once; when the content rests outside the new range,
    // it moves into it over durationMs (0: at once). Does not move content
    // that is being dragged.
    void setContentInset(const QMarginsF& inset);
    void setContentInset(const QMarginsF& inset, int durationMs);

    QSizeF contentSize() const;
    void setContentSize(const QSizeF& size);

    ScrollViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { m_delegate = delegate; }

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }

    // Drags along an axis move the content even when it fits the view that
    // way (it then only stretches and springs back). Off by default; a table
    // view bounces vertically.
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool bounces) { m_alwaysBounceVertical = bounces; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool bounces) { m_alwaysBounceHorizontal = bounces; }

    bool showsVerticalScrollIndicator() const { return m_showsIndicator[1]; }
    void setShowsVerticalScrollIndicator(bool shows);
    bool showsHorizontalScrollIndicator() const { return m_showsIndicator[0]; }
    void setShowsHorizontalScrollIndicator(bool shows);
    // Shows the indicators for a moment, as a scroll does.
    void flashScrollIndicators();

    // How far content dragged `distance` points past an edge moves beyond
    // it, for a view `dimension` points long in that direction: at first
    // about half the distance, never as far as the dimension.
    static qreal rubberBandDistance(qreal distance, qreal dimension);
    // The inverse: the drag that moves content `beyond` points past an edge.
    static qreal dragDistanceForRubberBand(qreal beyond, qreal dimension);

    // The pointer is down and has moved beyond the drag distance.
    bool isDragging() const { return m_dragging; }
    // The pointer is down (dragging or not yet).
    bool isTracking() const { return m_tracking; }
    // The content moves on its own after a drag.
    bool isDecelerating() const { return m_decelerating; }

    // The resting range of the offset.
    QPointF minimumContentOffset() const;
    QPointF maximumContentOffset() const;

    // Where a direct child lies on the content plane (its geometry's top-left
    // plus the scrolled distance); for a fixed child its plain position.
    QPoint contentPosition(const QWidget* child) const override;

    // Gives a direct child a rectangle of the content plane (for a fixed
    // child, of the view itself). Unlike QWidget::setGeometry this also takes
    // a place that equals where the child is shown at the moment.
    void setContentGeometry(QWidget* child, const QRect& contentRect) override;

    // A fixed child does not move with the content (a background).
    void setFixedChild(QWidget* child, bool fixed);

Q_SIGNALS:
    void contentOffsetChanged(const QPointF& offset);

protected:
    // Called before the content size is read: a subclass that measures its
    // content lazily completes the measure here.
    virtual void ensureContentSize() const {}
    // Called after the offset or the size changed, before the children are
    // shifted to the new offset. Subclasses lay out what became visible.
    virtual void layoutContent() {}
    // A tap (press and release without a drag) at a point in content
    // coordinates; receiver is the widget that got the press.
    virtual void tapped(const QPointF& contentPoint, QWidget* receiver) {}

    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    class Indicator;
    struct Sample {
        qint64 time;
        QPointF pos;
    };

    // DragTaker
    bool dragPress(QWidget* receiver, QMouseEvent* event) override;
    bool canTakeDrag(Qt::Orientation orientation) const override;
    bool takesCrossDrags() const override { return true; }
    void dragBegin(QMouseEvent* event) override;
    void dragMove(QMouseEvent* event) override;
    void dragEnd(qint64 timestamp) override;
    void dragPressEnd(bool tap, QMouseEvent* release) override;

    void applyOffset(const QPointF& offset);
    void shiftChildren();
    void syncChild(QWidget* child);
    void trackChild(QWidget* child);
    QPointF clampedOffset(const QPointF& offset) const;
    // The content with its insets is wider (taller) than the view.
    bool scrollsHorizontally() const;
    bool scrollsVertically() const;
    // Where the finger would have put the content without resistance, for
    // content at offset (the inverse of the rubber band on each axis).
    QPointF unbandedOffset(const QPointF& offset) const;
    QPointF bandedOffset(const QPointF& unbanded);
    void stopMotion();
    void animateOffsetTo(const QPointF& target, int durationMs);
    void settle(int durationMs);
    void decelerationStep();
    QPointF releaseVelocity(qint64 timestamp) const;
    void updateIndicators();
    bool isMoving() const;

    ScrollViewDelegate* m_delegate = nullptr;
    QPointF m_contentOffset;
    QMarginsF m_contentInset;
    QSizeF m_contentSize;
    bool m_scrollEnabled = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;

    struct ChildPlace {
        QPoint content;
        QPoint shown;
        bool fixed = false;
    };
    // Where a child at that place is shown at the current offset.
    QPoint shownPlace(const ChildPlace& place) const;
    QHash<const QWidget*, ChildPlace> m_children;
    bool m_shifting = false;

    // Pointer state.
    bool m_tracking = false;
    bool m_dragging = false;
    bool m_pressStoppedMotion = false;
    bool m_endingDrag = false;
    int m_pendingSettleMs = -1;
    QPointer<QWidget> m_pressReceiver;
    QPointF m_pressGlobal;
    QPointF m_pressOffset;  // unbanded
    bool m_dragX = false;
    bool m_dragY = false;
    QList<Sample> m_samples;

    // Motion after release, per axis (x, y): a fling, and where it meets an
    // edge, a spring that carries it a short way past and back.
    struct Axis {
        double velocity = 0;
        bool bouncing = false;
        double edge = 0;
        double bounceSpeed = 0;
        qint64 bounceStart = 0;
        bool done = true;
    };
    bool m_decelerating = false;
    Axis m_axis[2];
    QTimer* m_decelTimer = nullptr;
    QElapsedTimer m_decelClock;
    qint64 m_lastStep = 0;
    QVariantAnimation* m_animation = nullptr;

    // Scroll indicators (x, y).
    bool m_showsIndicator[2] = {true, true};
    Indicator* m_indicator[2] = {nullptr, nullptr};
    QTimer* m_indicatorFade = nullptr;
};
