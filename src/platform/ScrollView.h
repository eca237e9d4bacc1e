#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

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
// mouse events) moves the content one to one with the pointer, beyond the
// edges as well; on release the content flings on with the release velocity
// and comes to rest inside [-inset, contentSize + inset - bounds]. A press
// that does not move further than the drag distance is a tap and goes to
// the widget under it untouched. The wheel scrolls within the range.
class ScrollView : public QWidget {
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
    QPoint contentPosition(const QWidget* child) const;

    // Gives a direct child a rectangle of the content plane (for a fixed
    // child, of the view itself). Unlike QWidget::setGeometry this also takes
    // a place that equals where the child is shown at the moment.
    void setContentGeometry(QWidget* child, const QRect& contentRect);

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
    struct Sample {
        qint64 time;
        QPointF pos;
    };

    void applyOffset(const QPointF& offset);
    void shiftChildren();
    void syncChild(QWidget* child);
    void trackChild(QWidget* child);
    QPointF clampedOffset(const QPointF& offset) const;
    // The content with its insets is wider than the view.
    bool scrollsHorizontally() const;
    bool handlePointer(QWidget* receiver, QEvent* event);
    void beginDrag(QWidget* receiver, QMouseEvent* event);
    void endDrag(qint64 timestamp);
    void stopMotion();
    void animateOffsetTo(const QPointF& target, int durationMs);
    void settle(int durationMs);
    void decelerationStep();
    QPointF releaseVelocity(qint64 timestamp) const;

    ScrollViewDelegate* m_delegate = nullptr;
    QPointF m_contentOffset;
    QMarginsF m_contentInset;
    QSizeF m_contentSize;
    bool m_scrollEnabled = true;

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
    qint64 m_pressTime = 0;
    QPointF m_pressOffset;
    QList<Sample> m_samples;

    // Motion after release.
    bool m_decelerating = false;
    QPointF m_velocity;
    QTimer* m_decelTimer = nullptr;
    QElapsedTimer m_decelClock;
    qint64 m_lastStep = 0;
    QVariantAnimation* m_animation = nullptr;
};
