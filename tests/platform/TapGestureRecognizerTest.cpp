/*
 * Checks that a tap recogniser attached to a view counts quick, close taps and signals once per
 * completed run, without taking input from the subviews below the pointer. Most tests build a
 * small window, attach the recogniser to its list and count signals with a spy. Hand-made mouse
 * events carry their own timestamps from a shared clock, so tap timing there does not depend on
 * how fast the test runs. The double-click, touch and table tests go through Qt's own delivery
 * instead, and wait in real time where they need it.
 */
#include "platform/input/TapGestureRecognizer.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "platform/windows/Window.h"
#include "tests/platform/PointerDrive.h"

#include "tests/support/Wait.h"
#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTouchEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A widget that takes touches itself, as a scrolling list does.
class TouchTaker : public QWidget {
public:
    explicit TouchTaker(QWidget* parent)
        : QWidget(parent)
    {
        // Without this attribute Qt does not send touch events to a widget, and the switch below
        // would have nothing to count.
        setAttribute(Qt::WA_AcceptTouchEvents);
    }
    // Counts finished touches, so a test can prove that the widget still received them while the
    // recogniser was watching.
    int touchEnds = 0;

protected:
    bool event(QEvent* e) override
    {
        switch (e->type()) {
        // Accepting the begin makes this widget the receiver of the rest of the touch. An ignored
        // touch would be offered to the parent and could end up as synthesised mouse events, which
        // is the other route the touch test covers.
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
            e->accept();
            return true;
        case QEvent::TouchEnd:
            ++touchEnds;
            e->accept();
            return true;
        default:
            return QWidget::event(e);
        }
    }
};

// The window all the mouse tests share. The list spans y 45 to 345 and the outside widget starts
// at 350, so the two do not overlap. The children are made before the window is shown and so
// become visible with it; the window owns them as their Qt ancestor.
struct Scene {
    QWidget window;
    QWidget* list;  // the view the recogniser watches
    QPushButton* button;  // a subview of the list that takes clicks itself
    QWidget* label;  // a plain subview: clicks on it travel on to the list
    QWidget* outside;  // a sibling of the list
    Scene()
    {
        window.resize(320, 480);
        list = new QWidget(&window);
        list->setGeometry(0, 45, 320, 300);
        button = new QPushButton("x", list);
        button->setGeometry(10, 10, 100, 40);
        label = new QWidget(list);
        label->setGeometry(10, 60, 100, 40);
        outside = new QWidget(&window);
        outside->setGeometry(0, 350, 320, 100);
        window.show();
        // An EXPECT is used because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// Event time in milliseconds, shared by the tests. They move it on by 10,000 before a new group of
// clicks, far beyond the gaps within a group, so that a group does not join up with the one
// before.
quint64 g_clock = 1'000'000;

// Delivers one mouse event straight to the widget and returns when it has been handled, so spies
// can be read at once. The position is in the widget's own coordinates; the global one is derived
// from it and therefore agrees.
void send(QWidget* w, QEvent::Type type, QPoint pos, quint64 timestamp)
{
    // The buttons argument holds what is still pressed after the event: nothing after a release,
    // the left button during a press or a move.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    e.setTimestamp(timestamp);
    QApplication::sendEvent(w, &e);
}

// A press and release at pos; the release comes 30 ms after the press.
void click(QWidget* w, QPoint pos, quint64 at)
{
    send(w, QEvent::MouseButtonPress, pos, at);
    send(w, QEvent::MouseButtonRelease, pos, at + 30);
}

}  // namespace

TEST(TapGestureRecognizer, CountsMouseTapsByIntervalAndDistance)
{
    // Read from the platform, so the slow cases exceed the limit by 100 ms whatever it is set to.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    struct Case {
        const char* name;
        int taps;  // required
        int clicks;  // clicks sent
        int gapMs;  // press to press
        int stepPx;  // each click this far right of the one before
        int recognized;  // expected signals
    };
    // The count starts again after a recognised run. With two taps required, clicks 1 and 2 give a
    // signal and clicks 3 and 4 give another, while a lone third click gives none. With one tap
    // required the slow gaps do not matter and three clicks give three signals.
    const Case cases[] = {
        {"double click", 2, 2, 150, 0, 1},
        {"two clicks too slow", 2, 2, interval + 100, 0, 0},
        {"two clicks too far apart", 2, 2, 150, 40, 0},
        {"single click is not enough", 2, 1, 0, 0, 0},
        {"four quick clicks make two double taps", 2, 4, 150, 0, 2},
        {"three quick clicks make one double tap", 2, 3, 150, 0, 1},
        {"one tap required", 1, 3, interval + 100, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window and recogniser for each case, so a half-finished count cannot leak into
        // the next one.
        Scene s;
        TapGestureRecognizer tap(s.list, c.taps);
        QSignalSpy spy(&tap, &TapGestureRecognizer::recognized);
        // Clicks follow press to press: with a gap of 150 the first press is at 0, its release at
        // 30 and the second press at 150. With a step of 40 the clicks land at x 150 and x 190.
        g_clock += 10'000;
        for (int i = 0; i < c.clicks; ++i)
            click(s.list, QPoint(150 + i * c.stepPx, 150), g_clock + quint64(i) * c.gapMs);
        EXPECT_EQ(spy.count(), c.recognized);
    }
}

TEST(TapGestureRecognizer, SeesTapsOnSubviewsWithoutTakingThemAway)
{
    Scene s;
    TapGestureRecognizer tap(s.list, 2);
    QSignalSpy recognized(&tap, &TapGestureRecognizer::recognized);
    // The button must still report both clicks; a recogniser that swallowed events would leave
    // this spy short.
    QSignalSpy clicked(s.button, &QPushButton::clicked);

    g_clock += 10'000;
    click(s.button, QPoint(20, 20), g_clock);
    click(s.button, QPoint(20, 20), g_clock + 150);
    EXPECT_EQ(recognized.count(), 1);
    EXPECT_EQ(clicked.count(), 2);

    // A click on a plain subview reaches the list as well; it is still one tap.
    g_clock += 10'000;
    click(s.label, QPoint(20, 20), g_clock);
    // The plain label ignores the mouse, so Qt passes the same press and release on to its parent,
    // the list. If both deliveries were counted, this single click would already look like a
    // double tap.
    EXPECT_EQ(recognized.count(), 1);
    click(s.label, QPoint(20, 20), g_clock + 150);
    EXPECT_EQ(recognized.count(), 2);

    // Taps outside the view do not count.
    g_clock += 10'000;
    click(s.outside, QPoint(20, 20), g_clock);
    click(s.outside, QPoint(20, 20), g_clock + 150);
    EXPECT_EQ(recognized.count(), 2);
}

TEST(TapGestureRecognizer, DragIsNoTap)
{
    Scene s;
    TapGestureRecognizer tap(s.list, 1);
    QSignalSpy spy(&tap, &TapGestureRecognizer::recognized);
    g_clock += 10'000;
    send(s.list, QEvent::MouseButtonPress, QPoint(100, 100), g_clock);
    send(s.list, QEvent::MouseMove, QPoint(100, 140), g_clock + 20);
    send(s.list, QEvent::MouseButtonRelease, QPoint(100, 140), g_clock + 40);
    EXPECT_EQ(spy.count(), 0);
    // The drag moved 40 pixels before its release. A clean click a second later must count, which
    // shows that the failed drag leaves no state behind.
    click(s.list, QPoint(100, 100), g_clock + 1000);
    EXPECT_EQ(spy.count(), 1);
}

TEST(TapGestureRecognizer, PlatformDoubleClickCountsOnce)
{
    Scene s;
    TapGestureRecognizer tap(s.list, 2);
    QSignalSpy spy(&tap, &TapGestureRecognizer::recognized);

    // A double-click event on its own, as QTest sends it.
    QTest::mouseDClick(s.button, Qt::LeftButton, {}, QPoint(20, 20));
    // One double-click event has to satisfy a required count of two by itself, since no separate
    // first press came before it.
    EXPECT_EQ(spy.count(), 1);

    // The full sequence of the window system: press, release, press,
    // double-click, release, through the window.
    QWindow* win = s.window.windowHandle();
    ASSERT_NE(win, nullptr);
    // The point (200, 200) lies on the bare part of the list: y 155 inside it, to the right of the
    // button and the label.
    QTest::mouseDClick(win, Qt::LeftButton, {}, QPoint(200, 200));
    WAIT_EQ_MS(spy.count(), 2, 5000);
    // The extra wait gives a surplus signal time to arrive. The sequence holds both ordinary
    // presses and a double-click event, so counting both kinds would show up as a third signal.
    QTest::qWait(50);
    EXPECT_EQ(spy.count(), 2);
}

TEST(TapGestureRecognizer, CountsTouchTapsAlsoWhenASubviewTakesTheTouches)
{
    Scene s;
    auto* taker = new TouchTaker(s.list);
    taker->setGeometry(0, 100, 320, 200);
    // The window is already on screen, and Qt does not show a child added later until it is asked
    // to.
    taker->show();
    TapGestureRecognizer tap(s.list, 2);
    QSignalSpy spy(&tap, &TapGestureRecognizer::recognized);
    QPointingDevice* device = PointerDrive::touchDevice();

    // In the taker's coordinates. Mapped to the window it becomes (50, 195): 50 plus the taker's
    // 100 plus the list's 45.
    const QPoint inTaker(50, 50);
    for (int i = 0; i < 2; ++i) {
        // The temporary touch sequence is sent when it is destroyed at the end of the statement,
        // so press and release go out as two separate events.
        QTest::touchEvent(&s.window, device).press(0, taker->mapTo(&s.window, inTaker), &s.window);
        QTest::touchEvent(&s.window, device).release(0, taker->mapTo(&s.window, inTaker), &s.window);
    }
    EXPECT_EQ(taker->touchEnds, 2);
    EXPECT_EQ(spy.count(), 1);

    // Touches on a plain part of the list arrive as synthesised mouse events.
    const QPoint plain = s.list->mapTo(&s.window, QPoint(200, 60));
    // These touches run on real time, so the test waits out the double-click interval; otherwise
    // the next tap could be paired with an earlier one.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    for (int i = 0; i < 2; ++i) {
        QTest::touchEvent(&s.window, device).press(0, plain, &s.window);
        QTest::touchEvent(&s.window, device).release(0, plain, &s.window);
    }
    WAIT_EQ_MS(spy.count(), 2, 5000);
}

// The listing's case: two taps on a row of a scrolling table.
TEST(TapGestureRecognizer, DoubleTapOnATableRowIsSeenAndTheRowStillSelects)
{
    // Data source and delegate in one. It is declared before the window, so it is destroyed after
    // it and the table's pointers to it stay valid for as long as the table lives.
    struct Rows : TableViewDataSource, TableViewDelegate {
        QList<int> selected;
        int tableViewNumberOfRowsInSection(TableView*, int) override { return 30; }
        TableViewCell* tableViewCellForRowAtIndexPath(TableView* t, const IndexPath&) override
        {
            // A reusable cell is taken first; a new one is made when the table has none to hand
            // back.
            TableViewCell* cell = t->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
            return cell ? cell : new TableViewCell(QStringLiteral("row"));
        }
        void tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& p) override { selected.append(p.row); }
    } rows;
    Window window;
    auto* table = new TableView;
    View::addSubview(&window, table);
    View::setFrame(table, QRectF(0, 45, 320, 380));
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    table->reloadData();
    window.makeKeyAndVisible();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    TapGestureRecognizer tap(table, 2);
    QSignalSpy spy(&tap, &TapGestureRecognizer::recognized);
    // With rows 44 points high, row 2 spans y 88 to 132 in the table, and 2 * 44 + 20 = 108 falls
    // well inside it.
    const QPoint onRow2 = table->mapTo(&window, QPoint(160, 2 * 44 + 20));
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, onRow2);
    WAIT_EQ_MS(spy.count(), 1, 5000);
    // Selection must still work with the recogniser attached. The first entry is what counts,
    // because a double click may select the row more than once.
    EXPECT_FALSE(rows.selected.isEmpty());
    EXPECT_EQ(rows.selected.value(0), 2);
}
