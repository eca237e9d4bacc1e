/*
 * Counts taps on a view and its subviews and emits recognized() when the required number is
 * reached. The pointer router feeds pointerEvent(), which reduces mouse and touch events to
 * press(), move() and release(). A single tap fires on release, a multiple tap on its last press.
 * m_count runs across presses, while m_down, m_moved and m_firedOnThisPress describe the current
 * one.
 */
#include "platform/input/TapGestureRecognizer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>

namespace {
qreal distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}
}  // namespace

// The application must exist already, since the router is used here without a test. The view is
// the parent and deletes the recogniser with itself.
TapGestureRecognizer::TapGestureRecognizer(QWidget* view, int numberOfTapsRequired)
    : QObject(view)
    , m_view(view)
    , m_required(qMax(1, numberOfTapsRequired))
{
    // Seeing every pointer event lets taps on the view's subviews count even
    // when one of them accepts the event and stops it from reaching the view
    // itself.
    PointerRouter::instance()->addWatcher(this);
}

TapGestureRecognizer::~TapGestureRecognizer()
{
    // The router may be gone by now if the application is closing.
    if (PointerRouter* router = PointerRouter::instance())
        router->removeWatcher(this);
}

QWidget* TapGestureRecognizer::view() const
{
    return m_view;
}

void TapGestureRecognizer::setNumberOfTapsRequired(int taps)
{
    m_required = qMax(1, taps);
    // Taps counted towards the old number are dropped, and a press in progress no longer counts.
    reset();
}

void TapGestureRecognizer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    reset();
}

void TapGestureRecognizer::reset()
{
    m_count = 0;
    m_down = false;
    m_moved = false;
    m_firedOnThisPress = false;
}

bool TapGestureRecognizer::isInsideView(QWidget* w) const
{
    return m_view && (w == m_view || m_view->isAncestorOf(w)) && m_view->isVisible() && m_view->isEnabled();
}

void TapGestureRecognizer::pointerEvent(QWidget* receiver, QEvent* event)
{
    if (!m_enabled || !isInsideView(receiver))
        return;
    const QEvent::Type type = event->type();
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        // A move reports no button of its own, so it is exempt from the test; move() ignores it
        // unless a press is active.
        if (me->button() != Qt::LeftButton && type != QEvent::MouseMove)
            return;
        if (type == QEvent::MouseButtonPress)
            press(me->globalPosition(), me->timestamp(), false, false);
        else if (type == QEvent::MouseButtonDblClick)
            press(me->globalPosition(), me->timestamp(), false, true);
        else if (type == QEvent::MouseMove)
            move(me->globalPosition());
        else
            release(me->globalPosition());
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* te = static_cast<QTouchEvent*>(event);
        if (te->points().isEmpty())
            return;
        const QPointF pos = te->points().first().globalPosition();
        if (te->points().size() > 1 || type == QEvent::TouchCancel) {
            // A second finger or a cancelled touch is no tap.
            reset();
        } else if (type == QEvent::TouchBegin) {
            press(pos, te->timestamp(), true, false);
        } else if (type == QEvent::TouchUpdate) {
            move(pos);
        } else {
            release(pos);
        }
        break;
    }
    default:
        break;
    }
}

void TapGestureRecognizer::press(const QPointF& globalPos, quint64 timestamp, bool touch, bool platformDoubleClick)
{
    const QStyleHints* hints = QGuiApplication::styleHints();
    if (platformDoubleClick && m_down) {
        // Qt sends the double-click right after the second press: that press
        // was counted already, and Qt's word makes it the second tap at least.
        if (m_firedOnThisPress)
            return;
        // Covers a second press that the test below took for a new sequence: the count of 1
        // becomes 2. A count already at 2 stays, so the same press is not counted twice.
        m_count = qMax(m_count, 2);
    } else {
        if (platformDoubleClick) {
            // A double-click on its own, in place of the second press.
            m_count = qMax(m_count + 1, 2);
        } else {
            const int slop = touch ? hints->touchDoubleTapDistance() : hints->mouseDoubleClickDistance();
            // Time runs from the previous press, not from the first. With an interval of 400 ms
            // and a press at 1000, one at 1300 continues the sequence if it is near enough, and
            // one at 1500 starts again at 1.
            const bool continues = m_count > 0 && timestamp >= m_lastPressTime
                && timestamp - m_lastPressTime <= quint64(hints->mouseDoubleClickInterval())
                && distance(globalPos, m_lastPressPos) <= slop;
            m_count = continues ? m_count + 1 : 1;
        }
        m_down = true;
        m_moved = false;
        m_firedOnThisPress = false;
        m_pressPos = globalPos;
        m_lastPressTime = timestamp;
        m_lastPressPos = globalPos;
    }
    if (m_required > 1 && m_count >= m_required) {
        // State is settled before the signal, and nothing here touches the object after it, as a
        // slot may delete the recogniser. The flag stops the double-click event of this same press
        // from firing again.
        m_count = 0;
        m_firedOnThisPress = true;
        Q_EMIT recognized();
    }
}

void TapGestureRecognizer::move(const QPointF& globalPos)
{
    // Once set, m_moved lasts until the next press or a reset, even if the pointer comes back. The
    // straight distance counts: with a limit of 10, a move by (8, 8) is about 11.3 and no tap.
    if (m_down && distance(globalPos, m_pressPos) > QGuiApplication::styleHints()->startDragDistance())
        m_moved = true;
}

void TapGestureRecognizer::release(const QPointF& globalPos)
{
    if (!m_down)
        return;
    // Takes in a jump between the last move and the release.
    move(globalPos);
    m_down = false;
    if (m_moved) {
        // A drag ends the sequence.
        m_count = 0;
        return;
    }
    // At least 1, not exactly 1, because a double-click event may have raised the count to 2; that
    // release still fires once. When more taps are required, the count is kept for the next press.
    if (m_required == 1 && m_count >= 1) {
        m_count = 0;
        Q_EMIT recognized();
    }
}
