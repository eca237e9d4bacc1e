/*
 * Tests which of several nested views a pointer drag goes to. The fixture puts a picker, a strip
 * that scrolls sideways and a button into a scrolling form, and PointerDrive sends presses, moves
 * and releases through the window. The place where a drag starts and its main direction decide
 * what moves, which the tests read from content offsets, picker rows and the router's drag owner.
 * A press that grows into a drag must not end as a click or a tap.
 */
#include "platform/input/PointerRouter.h"
#include "platform/input/TapGestureRecognizer.h"
#include "platform/views/PickerView.h"
#include "platform/views/ScrollView.h"
#include "platform/views/View.h"
#include "tests/platform/PointerDrive.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/Wait.h"

#include <gtest/gtest.h>

namespace {

struct Rows : PickerView::DataSource, PickerView::Delegate {
    QList<int> selected;
    int pickerViewNumberOfRowsInComponent(PickerView*, int) override { return 12; }
    QString pickerViewTitleForRow(PickerView*, int row, int) override { return QStringLiteral("第%1项").arg(row); }
    void pickerViewDidSelectRow(PickerView*, int row, int) override { selected.append(row); }
};

// A scrolling form, 320 x 400 of a 2000-point page, holding a picker wheel,
// a strip that scrolls only sideways (1000 points wide) and a button. The
// pointer is driven in the form's coordinates: the views inside it move.
class PointerRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(320, 480);
        form = new ScrollView(&window);
        form->setGeometry(0, 0, 320, 400);
        form->setContentSize(QSizeF(320, 2000));
        picker = new PickerView;
        View::addSubview(form, picker);
        // The frame is given in the coordinates of the form's content. The widget's real geometry
        // differs from it as soon as the form is scrolled, so setGeometry() would not do here.
        View::setFrame(picker, QRectF(0, 20, 320, 216));
        picker->setDataSource(&rows);
        picker->setDelegate(&rows);
        strip = new ScrollView;
        View::addSubview(form, strip);
        View::setFrame(strip, QRectF(0, 250, 320, 100));
        // The content is exactly as high as the strip, 100 points, so there is nothing to scroll
        // up or down and an upward drag is left to the form.
        strip->setContentSize(QSizeF(1000, 100));
        button = new QPushButton(QStringLiteral("确定"));
        View::addSubview(strip, button);
        View::setFrame(button, QRectF(10, 10, 100, 40));
        window.show();
        // PointerDrive sends its events to the QWindow, which a widget gets only when it is shown,
        // so this has to be done before a test drives the pointer.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    ScrollView* form = nullptr;
    PickerView* picker = nullptr;
    ScrollView* strip = nullptr;
    QPushButton* button = nullptr;
    Rows rows;
};

TEST_F(PointerRouterTest, APickerInsideAScrollingFormTurnsAndTheFormStaysPut)
{
    // The wheel's middle in the form is (160, 128): 20 from the top of its frame plus half its
    // height, 108.
    const QPoint mid = picker->mapTo(form, QPoint(160, 108));
    PointerDrive::press(form, mid);
    // Three rows up from row 0 select row 3, and the form's offset must stay at 0 although it
    // could scroll the same way.
    PointerDrive::moveTo(form, mid, mid - QPoint(0, 3 * PickerView::kRowHeight));
    QTest::qWait(150);  // the finger rests: no fling
    PointerDrive::release(form, mid - QPoint(0, 3 * PickerView::kRowHeight));
    EXPECT_EQ(form->contentOffset(), QPointF(0, 0));
    EXPECT_FALSE(form->isDragging());
    WAIT_UNTIL(!picker->isMoving());
    EXPECT_EQ(rows.selected, QList<int>{3});

    // A sideways drag on the wheel is no turn; the form does not scroll
    // sideways either, so it moves nothing.
    PointerDrive::drag(form, mid, mid + QPoint(100, 0));
    EXPECT_EQ(form->contentOffset(), QPointF(0, 0));
    EXPECT_EQ(picker->position(), 3.0);

    // Beside the wheel the form scrolls as before.
    PointerDrive::drag(form, QPoint(160, 380), QPoint(160, 300));
    // The strip ends at 350, so a press at 380 meets the form itself. The 80 points of the drag
    // arrive in full, with nothing lost to the distance that tells a drag from a tap.
    EXPECT_EQ(form->contentOffset(), QPointF(0, 80));
}

TEST_F(PointerRouterTest, EachDragGoesToTheInnermostViewThatScrollsItsWay)
{
    struct Case {
        const char* name;
        QPoint move;
        QPointF form;  // offsets after the drag
        QPointF strip;
    };
    // The longer axis decides: (-60, -20) counts as sideways, so the strip moves by 60 and the 20
    // points up are dropped. The content offset grows as the finger goes left or up, hence the
    // opposite signs.
    const Case cases[] = {
        {"upwards on the strip scrolls the form", {0, -60}, {0, 60}, {0, 0}},
        {"sideways on the strip scrolls the strip", {-60, 0}, {0, 0}, {60, 0}},
        {"mostly sideways, a little up", {-60, -20}, {0, 0}, {60, 0}},
        {"mostly up, a little sideways", {-20, -60}, {0, 60}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both offsets go back to 0 so that the expected values hold for each case alone. The
        // starting point is worked out after this, because the button moves along with both views.
        form->setContentOffset(QPointF(0, 0));
        strip->setContentOffset(QPointF(0, 0));
        QSignalSpy clicked(button, &QPushButton::clicked);
        // Starting on the button: a drag is no click.
        const QPoint from = button->mapTo(form, QPoint(50, 20));
        PointerDrive::drag(form, from, from + c.move);
        EXPECT_EQ(form->contentOffset(), c.form);
        EXPECT_EQ(strip->contentOffset(), c.strip);
        EXPECT_EQ(clicked.count(), 0);
        // The drag began on the button, so whichever view takes it over must also leave the button
        // released.
        EXPECT_FALSE(button->isDown());
    }
    // A tap still clicks.
    QSignalSpy clicked(button, &QPushButton::clicked);
    PointerDrive::tap(form, button->mapTo(form, QPoint(50, 20)));
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(PointerRouterTest, ATapRecogniserSeesTapsButNotDragsInsideScrollingViews)
{
    TapGestureRecognizer taps(strip, 1);
    QSignalSpy recognized(&taps, &TapGestureRecognizer::recognized);
    // x = 200 lies to the right of the button, which ends at 110, so the tap meets the strip
    // itself.
    const QPoint onStrip = strip->mapTo(form, QPoint(200, 50));
    PointerDrive::tap(form, onStrip);
    EXPECT_EQ(recognized.count(), 1);
    PointerDrive::press(form, onStrip);
    PointerDrive::moveTo(form, onStrip, onStrip - QPoint(0, 40));
    // Read while the button is still held, as the owner is cleared with the release. The strip is
    // under the pointer but cannot move vertically, so the drag belongs to the form.
    EXPECT_EQ(PointerRouter::instance()->dragOwner(), form);
    PointerDrive::release(form, onStrip - QPoint(0, 40));
    EXPECT_EQ(form->contentOffset(), QPointF(0, 40));
    EXPECT_EQ(recognized.count(), 1);
    EXPECT_EQ(PointerRouter::instance()->dragOwner(), nullptr);
}

}  // namespace
