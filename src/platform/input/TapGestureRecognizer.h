#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include "platform/input/PointerRouter.h"

class QWidget;

// Recognises a number of taps in quick succession on a view, as the phone's
// tap recogniser does: taps anywhere inside the view count, also on its
// subviews (cells, labels, buttons), and the touches still reach those
// widgets: the recogniser only watches, it never swallows an event.
//
// A tap is a press and release (mouse or one touch point) that stays within
// the platform's drag distance. Taps belong to one sequence when each press
// follows the previous one within the platform's double-click interval and
// distance; the mouse double-click that Qt itself detects always counts as
// the second tap. recognized() is emitted on the press that completes the
// sequence (for one tap: on its release).
class TapGestureRecognizer : public QObject, private PointerWatcher {
    Q_OBJECT
public:
    TapGestureRecognizer(QWidget* view, int numberOfTapsRequired = 1);
    ~TapGestureRecognizer() override;

    QWidget* view() const;
    int numberOfTapsRequired() const { return m_required; }
    void setNumberOfTapsRequired(int taps);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

Q_SIGNALS:
    void recognized();

private:
    // Told of every pointer event by the router.
    void pointerEvent(QWidget* receiver, QEvent* event) override;
    bool isInsideView(QWidget* receiver) const;
    void press(const QPointF& globalPos, quint64 timestamp, bool touch, bool platformDoubleClick);
    void move(const QPointF& globalPos);
    void release(const QPointF& globalPos);
    void reset();

    QPointer<QWidget> m_view;
    int m_required;
    bool m_enabled = true;

    // The tap sequence in progress.
    int m_count = 0;
    bool m_down = false;
    bool m_moved = false;
    bool m_firedOnThisPress = false;
    QPointF m_pressPos;
    quint64 m_lastPressTime = 0;
    QPointF m_lastPressPos;
};
