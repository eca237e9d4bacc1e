#pragma once

// Drives the pointer through the window system path (QWindow events), so
// that the widget under the pointer, the implicit mouse grab and the
// application's event filters work as they do for a real user.

#include "platform/views/ScrollView.h"

#include <QCoreApplication>
#include <QPoint>
#include <QPointingDevice>
#include <QTest>

#include <QWidget>
#include <QWindow>
#include <cmath>

namespace PointerDrive {

// One touch screen for the whole test program, removed with the
// application (QTest::createTouchDevice hands its caller a device that
// nothing else frees).
inline QPointingDevice* touchDevice()
{
    static QPointingDevice* device = nullptr;
    if (!device) {
        device = QTest::createTouchDevice();
        qAddPostRoutine([] {
            delete device;
            device = nullptr;
        });
    }
    return device;
}

inline QWindow* windowOf(QWidget* w)
{
    return w->window()->windowHandle();
}

inline QPoint inWindow(QWidget* w, QPoint p)
{
    return w->mapTo(w->window(), p);
}

inline void tap(QWidget* w, QPoint p)
{
    QTest::mousePress(windowOf(w), Qt::LeftButton, {}, inWindow(w, p));
    QTest::mouseRelease(windowOf(w), Qt::LeftButton, {}, inWindow(w, p));
}

inline void press(QWidget* w, QPoint p)
{
    QTest::mousePress(windowOf(w), Qt::LeftButton, {}, inWindow(w, p));
}

// Moves with the button held, in `steps` equal steps, 10 ms apart.
inline void moveTo(QWidget* w, QPoint from, QPoint to, int steps = 10)
{
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        QTest::mouseMove(windowOf(w), inWindow(w, p), 10);
    }
}

// heldMs: how long the pointer rests before it is lifted; a long rest
// means no fling.
inline void release(QWidget* w, QPoint p, int heldMs = 200)
{
    QTest::mouseRelease(windowOf(w), Qt::LeftButton, {}, inWindow(w, p), heldMs);
}

inline void drag(QWidget* w, QPoint from, QPoint to, int heldMs = 200, int steps = 10)
{
    press(w, from);
    moveTo(w, from, to, steps);
    release(w, to, heldMs);
}

// The least whole-point drag that moves content at least `beyond` points
// past an edge of a scroll view `dimension` points long: past an edge the
// content meets resistance and moves less than the pointer.
inline int dragPast(qreal beyond, qreal dimension)
{
    int d = int(std::floor(ScrollView::dragDistanceForRubberBand(beyond, dimension)));
    while (ScrollView::rubberBandDistance(d, dimension) < beyond)
        ++d;
    return d;
}

}  // namespace PointerDrive
