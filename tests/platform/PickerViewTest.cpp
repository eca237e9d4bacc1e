/*
 * Drives a PickerView with mouse, touch, wheel and key events and checks the selected row, the
 * position of the wheel and the calls to the delegate. The Wheel fixture shows a picker in a
 * window, with Rows supplying the titles and recording the selections. A gesture can leave the
 * wheel turning after its last event, so tests wait for it to rest before they read the settled
 * row. Selection from code must stay silent, while a gesture that changes the row is reported
 * once.
 */
#include "platform/views/PickerView.h"
#include "tests/platform/PointerDrive.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Serves as data source and delegate at once. Tests edit titles directly, and the picker learns of
// a new row count through reloadAllComponents().
struct Rows : PickerView::DataSource, PickerView::Delegate {
    QStringList titles;
    QList<QPair<int, int>> selected;  // (row, component) per delegate call

    int pickerViewNumberOfRowsInComponent(PickerView*, int) override { return int(titles.size()); }
    // QStringList::value() gives an empty string for a row that does not exist, so asking for one
    // is harmless.
    QString pickerViewTitleForRow(PickerView*, int row, int) override { return titles.value(row); }
    void pickerViewDidSelectRow(PickerView*, int row, int component) override { selected.append({row, component}); }
};

// The window owns the picker as its Qt parent, so the plain pointer needs no delete.
struct Wheel {
    QWidget window;
    PickerView* picker;
    Rows rows;
    explicit Wheel(int count = 10)
    {
        for (int i = 0; i < count; ++i)
            rows.titles << QStringLiteral("第%1项").arg(i);
        window.resize(320, 480);
        picker = new PickerView(&window);
        // The picker is 320 by 216, which puts its middle at (160, 108). The gestures below count
        // from that point.
        picker->setGeometry(0, 264, 320, 216);
        picker->setDataSource(&rows);
        picker->setDelegate(&rows);
        picker->setShowsSelectionIndicator(true);
        window.show();
    }
    void mouse(QEvent::Type type, QPoint pos)
    {
        // The buttons of a mouse event are those held after it, so a release carries none.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, pos, picker->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        // sendEvent() delivers at once, so the picker has handled the event when this returns.
        QApplication::sendEvent(picker, &e);
    }
    // Drags from the middle by dy points in small steps.
    void drag(int dy, bool holdBeforeRelease)
    {
        const QPoint start(160, 108);
        mouse(QEvent::MouseButtonPress, start);
        const int steps = 10;
        // Multiplying before dividing keeps the integer steps even and ends exactly on dy: for -88
        // the offsets run -8, -17 and so on to -88.
        for (int i = 1; i <= steps; ++i)
            mouse(QEvent::MouseMove, start + QPoint(0, dy * i / steps));
        if (holdBeforeRelease)
            QTest::qWait(200);  // the finger rests: no fling
        mouse(QEvent::MouseButtonRelease, start + QPoint(0, dy));
    }
    bool waitUntilAtRest()
    {
        // Runs the event loop while it waits, which lets the animation advance, and gives false
        // after three seconds.
        return QTest::qWaitFor([this] { return !picker->isMoving(); }, 3000);
    }
};

}  // namespace

TEST(PickerView, SelectRowFromCodeTellsTheDelegateNothing)
{
    Wheel w;
    EXPECT_EQ(w.picker->numberOfRowsInComponent(0), 10);
    EXPECT_EQ(w.picker->selectedRowInComponent(0), 0);

    w.picker->selectRow(3, 0, false);
    EXPECT_EQ(w.picker->selectedRowInComponent(0), 3);
    // The position is measured in rows, and without animation it jumps together with the
    // selection.
    EXPECT_DOUBLE_EQ(w.picker->position(), 3.0);

    w.picker->selectRow(7, 0, true);
    EXPECT_EQ(w.picker->selectedRowInComponent(0), 7);  // at once, while the wheel turns
    EXPECT_TRUE(w.picker->isMoving());
    ASSERT_TRUE(w.waitUntilAtRest());
    EXPECT_DOUBLE_EQ(w.picker->position(), 7.0);

    // Out of range rows are clamped to the rows there are.
    w.picker->selectRow(99, 0, false);
    EXPECT_EQ(w.picker->selectedRowInComponent(0), 9);
    w.picker->selectRow(-4, 0, false);
    EXPECT_EQ(w.picker->selectedRowInComponent(0), 0);
    // Covers all four calls above, the animated and the clamped ones included.
    EXPECT_TRUE(w.rows.selected.isEmpty());
}

TEST(PickerView, UserGesturesSettleOnARowAndTellTheDelegateOnce)
{
    struct Case {
        const char* name;
        int from;
        std::function<void(Wheel&)> gesture;
        int expected;  // -1: any row beyond `from + 2`
    };
    constexpr int row = PickerView::kRowHeight;
    // Dragging up leads to higher rows. From row 3, a drag down by one and a third rows leaves the
    // wheel near 1.67, which settles on 2. From row 8, six rows up would reach 14 and ends on 9,
    // the last row.
    const Case cases[] = {
        {"drag up two rows and rest", 3, [](Wheel& w) { w.drag(-2 * row, true); }, 5},
        {"drag down one and a bit", 3, [](Wheel& w) { w.drag(row + row / 3, true); }, 2},
        {"drag past the last row", 8, [](Wheel& w) { w.drag(-6 * row, true); }, 9},
        {"drag past the first row", 1, [](Wheel& w) { w.drag(5 * row, true); }, 0},
        {"fling carries the wheel on", 1, [](Wheel& w) { w.drag(-2 * row, false); }, -1},
        {"tap on the second row below the band", 4,
         [](Wheel& w) {
             // Press and release share one point, so this is a tap and not a drag. Two rows below
             // the middle lies row 4 + 2 = 6.
             w.mouse(QEvent::MouseButtonPress, {160, 108 + 2 * row});
             w.mouse(QEvent::MouseButtonRelease, {160, 108 + 2 * row});
         },
         6},
        {"wheel one notch down", 4,
         [](Wheel& w) {
             // Qt reports one notch of a usual mouse wheel as 120, negative when turned towards
             // the user; it moves the picker by one row.
             QWheelEvent e(QPointF(160, 108), w.picker->mapToGlobal(QPointF(160, 108)), {}, {0, -120}, Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(w.picker, &e);
         },
         5},
        {"arrow key up", 4, [](Wheel& w) { QTest::keyClick(w.picker, Qt::Key_Up); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wheel w;
        // Sets the start without telling the delegate, so the one call expected below comes from
        // the gesture.
        w.picker->selectRow(c.from, 0, false);
        c.gesture(w);
        ASSERT_TRUE(w.waitUntilAtRest());
        // Has to stop the test on failure, since first() must not be called on an empty list.
        ASSERT_EQ(w.rows.selected.size(), 1);
        const int settled = w.rows.selected.first().first;
        EXPECT_EQ(w.rows.selected.first().second, 0);
        // The fling drags two rows from row 1, which alone would end on 3, so a higher row proves
        // that the wheel ran on. How far it runs is left open.
        if (c.expected >= 0)
            EXPECT_EQ(settled, c.expected);
        else
            EXPECT_GT(settled, c.from + 2);
        EXPECT_EQ(w.picker->selectedRowInComponent(0), settled);
        EXPECT_DOUBLE_EQ(w.picker->position(), double(settled));
    }
}

// The wheel turns under a finger even inside a page that scrolls by touch.
TEST(PickerView, TouchDragTurnsTheWheelInsideATouchScrollingPage)
{
    // Accepts and counts each touch event that reaches it. Qt offers a touch that a child does not
    // accept to its parent, so a count of zero shows that the picker kept the whole drag.
    struct Page : QWidget {
        int touches = 0;
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate || e->type() == QEvent::TouchEnd) {
                ++touches;
                e->accept();
                return true;
            }
            return QWidget::event(e);
        }
    };
    Wheel w;
    auto* page = new Page;
    page->setAttribute(Qt::WA_AcceptTouchEvents);
    page->setParent(&w.window);
    page->setGeometry(0, 0, 320, 480);
    w.picker->setParent(page);
    // setParent() hides a widget and moves it to the origin of its new parent, hence the second
    // setGeometry() and the show() below.
    w.picker->setGeometry(0, 264, 320, 216);
    page->show();
    w.picker->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    w.picker->selectRow(2, 0, false);

    QPointingDevice* device = PointerDrive::touchDevice();
    // Touch points are given relative to the window: (160, 108) in the picker is (160, 372) there.
    const QPoint start = w.picker->mapTo(&w.window, QPoint(160, 108));
    // The temporary sequence sends its event when it is destroyed at the end of the statement, so
    // each press, move and release arrives separately.
    QTest::touchEvent(&w.window, device).press(0, start, &w.window);
    for (int i = 1; i <= 8; ++i)
        QTest::touchEvent(&w.window, device).move(0, start - QPoint(0, 3 * PickerView::kRowHeight * i / 8), &w.window);
    // Resting before the release prevents a fling, so three rows up from row 2 give exactly row 5.
    QTest::qWait(200);
    QTest::touchEvent(&w.window, device).release(0, start - QPoint(0, 3 * PickerView::kRowHeight), &w.window);
    ASSERT_TRUE(w.waitUntilAtRest());
    EXPECT_EQ(w.rows.selected, (QList<QPair<int, int>>{{5, 0}}));
    EXPECT_EQ(page->touches, 0);
}

TEST(PickerView, TapOnTheSelectedRowChangesNothing)
{
    Wheel w;
    w.picker->selectRow(2, 0, false);
    w.mouse(QEvent::MouseButtonPress, {160, 108});
    w.mouse(QEvent::MouseButtonRelease, {160, 108});
    // There is no movement to wait for; the pause gives a late delegate call time to show up.
    QTest::qWait(50);
    EXPECT_TRUE(w.rows.selected.isEmpty());
    EXPECT_EQ(w.picker->selectedRowInComponent(0), 2);
}

TEST(PickerView, ReloadFollowsTheDataSource)
{
    Wheel w;
    w.picker->selectRow(8, 0, false);
    w.rows.titles = {"甲", "乙", "丙"};
    // Row 8 no longer exists, so the selection moves to the last of the three rows, 2.
    w.picker->reloadAllComponents();
    EXPECT_EQ(w.picker->numberOfRowsInComponent(0), 3);
    EXPECT_EQ(w.picker->selectedRowInComponent(0), 2);

    w.rows.titles.clear();
    w.picker->reloadAllComponents();
    // With no rows there is no selection, shown as -1, and the drag below must neither change that
    // nor reach the delegate.
    EXPECT_EQ(w.picker->selectedRowInComponent(0), -1);
    w.drag(-2 * PickerView::kRowHeight, true);
    QTest::qWait(50);
    EXPECT_TRUE(w.rows.selected.isEmpty());
    EXPECT_EQ(w.picker->selectedRowInComponent(0), -1);

    w.rows.titles = {"甲", "乙"};
    w.picker->reloadAllComponents();
    // Coming back from -1, the selection starts at the first row.
    EXPECT_EQ(w.picker->selectedRowInComponent(0), 0);
}

TEST(PickerView, DrawsTheSelectedTitleInTheBand)
{
    Wheel w(5);
    const QRect band = w.picker->selectionRect();
    // The band is 44 high and centred on the middle at 108, so it starts 22 above it.
    EXPECT_EQ(band, QRect(0, 108 - 22, 320, 44));

    // The band holds ink only when a row is drawn in it.
    auto inkInBand = [&] {
        QImage image = w.picker->grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        int dark = 0;
        // The image is in device pixels, so the bounds are scaled by the pixel ratio. The margins
        // of 4 and 20 keep the edges of the band out of the count.
        for (int y = int((band.top() + 4) * dpr); y < int((band.bottom() - 4) * dpr); ++y)
            for (int x = int(20 * dpr); x < int(300 * dpr); ++x)
                dark += qGray(image.pixel(x, y)) < 100;
        return dark;
    };
    EXPECT_GT(inkInBand(), 30);
    // The number of rows stays the same and only the text goes, so any ink left would come from
    // the band itself.
    w.rows.titles = {QString(), QString(), QString(), QString(), QString()};
    // No reload is made, so the picker has to ask for the titles again when it paints.
    w.picker->update();
    EXPECT_EQ(inkInBand(), 0);
}
