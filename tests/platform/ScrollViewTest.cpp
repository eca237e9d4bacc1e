#include "platform/views/ScrollView.h"
#include "platform/views/View.h"
#include "tests/platform/PointerDrive.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointingDevice>
#include <QTest>

#include "tests/support/Wait.h"

#include <gtest/gtest.h>

namespace {

class Recorder : public ScrollViewDelegate {
public:
    QList<QPointF> offsets;
    QList<bool> endDrags;
    QList<QPointF> offsetsAtEndDrag;
    void scrollViewDidScroll(ScrollView* sv) override { offsets.append(sv->contentOffset()); }
    void scrollViewDidEndDragging(ScrollView* sv, bool willDecelerate) override
    {
        endDrags.append(willDecelerate);
        offsetsAtEndDrag.append(sv->contentOffset());
    }
};

class ScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(320, 480);
        scroll = new ScrollView(&window);
        scroll->setGeometry(0, 0, 320, 400);
        scroll->setContentSize(QSizeF(320, 2000));
        scroll->setDelegate(&recorder);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    ScrollView* scroll = nullptr;
    Recorder recorder;
};

TEST_F(ScrollViewTest, SubviewsLiveOnTheContentPlane)
{
    auto* label = new QLabel(QStringLiteral("内容"));
    View::addSubview(scroll, label);
    View::setFrame(label, QRectF(0, 100, 320, 30));
    auto* fixed = new QWidget(scroll);
    fixed->setGeometry(0, 0, 10, 10);
    scroll->setFixedChild(fixed, true);

    scroll->setContentOffset(QPointF(0, 30));
    EXPECT_EQ(label->geometry(), QRect(0, 70, 320, 30));
    EXPECT_EQ(scroll->contentPosition(label), QPoint(0, 100));
    EXPECT_EQ(fixed->pos(), QPoint(0, 0));

    // Placed while scrolled: the new place is on the content plane too.
    View::setFrame(label, QRectF(0, 200, 320, 30));
    EXPECT_EQ(label->geometry(), QRect(0, 170, 320, 30));
    EXPECT_EQ(scroll->contentPosition(label), QPoint(0, 200));
    // The frame reads back as it was set, not where the label is shown.
    EXPECT_EQ(View::frame(label), QRectF(0, 200, 320, 30));
    EXPECT_EQ(View::center(label), QPointF(160, 215));
    // A place on the plane that equals where the label is shown right now
    // is a move as well.
    View::setFrame(label, QRectF(0, 170.25, 320, 30));
    EXPECT_EQ(scroll->contentPosition(label), QPoint(0, 170));
    EXPECT_EQ(label->geometry(), QRect(0, 140, 320, 30));
    EXPECT_EQ(View::frame(label), QRectF(0, 170.25, 320, 30));
    View::setCenter(label, QPointF(160, 215));
    EXPECT_EQ(View::frame(label), QRectF(0, 200, 320, 30));
    EXPECT_EQ(label->geometry(), QRect(0, 170, 320, 30));

    // A subview added while scrolled.
    auto* late = new QLabel(QStringLiteral("后加"));
    late->move(5, 300);
    View::addSubview(scroll, late);
    EXPECT_EQ(late->pos(), QPoint(5, 270));
    EXPECT_EQ(View::frame(late).topLeft(), QPointF(5, 300));

    scroll->setContentOffset(QPointF(0, 0));
    EXPECT_EQ(label->pos(), QPoint(0, 200));
    EXPECT_EQ(late->pos(), QPoint(5, 300));
    EXPECT_EQ(recorder.offsets, (QList<QPointF>{QPointF(0, 30), QPointF(0, 0)}));
}

TEST_F(ScrollViewTest, ADragPastAnEdgeMeetsGrowingResistanceAndSettlesBack)
{
    // Inside the range the content follows the pointer one to one.
    scroll->setContentOffset(QPointF(0, 100));
    PointerDrive::press(scroll, QPoint(100, 100));
    PointerDrive::moveTo(scroll, QPoint(100, 100), QPoint(100, 160));
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 40));
    // Past the top, the next 65 points of drag move it about half as far,
    // and the 65 after those less again.
    PointerDrive::moveTo(scroll, QPoint(100, 160), QPoint(100, 265));
    EXPECT_TRUE(scroll->isDragging());
    const qreal first = -scroll->contentOffset().y();
    EXPECT_GT(first, 65 * 0.4);
    EXPECT_LT(first, 65 * 0.6);
    PointerDrive::moveTo(scroll, QPoint(100, 265), QPoint(100, 330));
    const qreal second = -scroll->contentOffset().y() - first;
    EXPECT_GT(second, 0);
    EXPECT_LT(second, first * 0.9);
    EXPECT_EQ(scroll->contentOffset().x(), 0);
    // Moving back gives the same place for the same pointer.
    PointerDrive::moveTo(scroll, QPoint(100, 330), QPoint(100, 265));
    EXPECT_DOUBLE_EQ(-scroll->contentOffset().y(), first);
    PointerDrive::release(scroll, QPoint(100, 265));

    ASSERT_EQ(recorder.endDrags, QList<bool>{true});  // it bounces back
    EXPECT_DOUBLE_EQ(recorder.offsetsAtEndDrag.first().y(), -first);
    EXPECT_FALSE(scroll->isDragging());
    WAIT_EQ(scroll->contentOffset(), QPointF(0, 0));

    // Content caught while it springs back stays under the finger.
    PointerDrive::drag(scroll, QPoint(100, 100), QPoint(100, 300), 200);
    PointerDrive::press(scroll, QPoint(100, 300));
    const QPointF caught = scroll->contentOffset();
    EXPECT_LT(caught.y(), 0);
    PointerDrive::moveTo(scroll, QPoint(100, 300), QPoint(100, 310), 2);
    EXPECT_LT(scroll->contentOffset().y(), caught.y());
    EXPECT_GT(scroll->contentOffset().y(), caught.y() - 10);
    PointerDrive::release(scroll, QPoint(100, 310));
    WAIT_EQ(scroll->contentOffset(), QPointF(0, 0));

    // With a top inset the content comes to rest at -inset.
    scroll->setContentInset(QMarginsF(0, 60, 0, 0));
    PointerDrive::drag(scroll, QPoint(100, 100), QPoint(100, 300));
    WAIT_EQ(scroll->contentOffset(), QPointF(0, -60));
    scroll->setContentInset(QMarginsF(0, 0, 0, 0), 300);
    WAIT_EQ(scroll->contentOffset(), QPointF(0, 0));

    // Beyond the bottom as well.
    scroll->setContentOffset(QPointF(0, 1600));
    PointerDrive::press(scroll, QPoint(100, 300));
    PointerDrive::moveTo(scroll, QPoint(100, 300), QPoint(100, 200));
    EXPECT_GT(scroll->contentOffset().y(), 1600 + 100 * 0.4);
    EXPECT_LT(scroll->contentOffset().y(), 1600 + 100 * 0.6);
    PointerDrive::release(scroll, QPoint(100, 200));
    WAIT_EQ(scroll->contentOffset(), QPointF(0, 1600));
}

TEST_F(ScrollViewTest, AFlingThatReachesAnEdgeRunsShortlyPastItAndSpringsBack)
{
    struct Case {
        const char* name;
        qreal from;
        int fromY, toY;
        qreal edge;
    };
    for (const Case& c : {Case{"top", 350, 50, 350, 0}, Case{"bottom", 1250, 350, 50, 1600}}) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset(QPointF(0, c.from));
        recorder.offsets.clear();
        PointerDrive::drag(scroll, QPoint(100, c.fromY), QPoint(100, c.toY), 1, 5);
        ASSERT_TRUE(scroll->isDecelerating());
        const qsizetype released = recorder.offsets.size();
        // Past the edge within a moment, back on it in well under a second.
        QElapsedTimer clock;
        clock.start();
        WAIT_UNTIL_MS(!scroll->isDecelerating(), 5000);
        EXPECT_LT(clock.elapsed(), 1500);
        EXPECT_EQ(scroll->contentOffset(), QPointF(0, c.edge));
        qreal farthest = 0;
        for (qsizetype i = released; i < recorder.offsets.size(); ++i) {
            const qreal y = recorder.offsets[i].y();
            farthest = qMax(farthest, c.edge == 0 ? -y : y - c.edge);
        }
        EXPECT_GT(farthest, 10);
        EXPECT_LT(farthest, 80);
    }
}

TEST_F(ScrollViewTest, AFlingKeepsMovingAfterTheReleaseAndStopsInsideTheRange)
{
    // Fast: 300 points in 50 ms, released at once.
    PointerDrive::drag(scroll, QPoint(100, 350), QPoint(100, 50), 1, 5);
    ASSERT_EQ(recorder.endDrags, QList<bool>{true});
    EXPECT_EQ(recorder.offsetsAtEndDrag.first(), QPointF(0, 300));
    EXPECT_TRUE(scroll->isDecelerating());
    WAIT_UNTIL_MS(!scroll->isDecelerating(), 10000);
    EXPECT_GT(scroll->contentOffset().y(), 400);
    EXPECT_LE(scroll->contentOffset().y(), 1600);

    // A slow drag that rests before the release does not fling.
    const QPointF before = scroll->contentOffset();
    PointerDrive::drag(scroll, QPoint(100, 250), QPoint(100, 300), 300);
    EXPECT_EQ(recorder.endDrags.last(), false);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(scroll->contentOffset(), before - QPointF(0, 50));

    // A fling towards the top stops at the top edge, not beyond it.
    PointerDrive::drag(scroll, QPoint(100, 50), QPoint(100, 350), 1, 5);
    WAIT_UNTIL_MS(!scroll->isDecelerating(), 10000);
    EXPECT_GE(scroll->contentOffset().y(), 0);
}

TEST_F(ScrollViewTest, TheReleaseSpeedIsTakenOverTheLastTenthOfASecondFromTheFirstEvents)
{
    // Event times start near zero, as they do in a fresh program: the window
    // of the last 100 ms must not wrap below it. 280 points in 80 ms, then
    // 2 points in the last 20 ms: a fast fling over the window, not the
    // crawl of the last two moves alone.
    QTest::lastMouseTimestamp = 0;
    PointerDrive::press(scroll, QPoint(100, 390));
    for (int y : {355, 320, 285, 250, 215, 180, 145, 110, 109, 108})
        QTest::mouseMove(window.windowHandle(), PointerDrive::inWindow(scroll, QPoint(100, y)), 10);
    PointerDrive::release(scroll, QPoint(100, 108), 1);
    ASSERT_EQ(recorder.endDrags, QList<bool>{true});
    const qreal released = recorder.offsetsAtEndDrag.first().y();
    EXPECT_EQ(released, 282);
    WAIT_UNTIL_MS(!scroll->isDecelerating(), 10000);
    EXPECT_GT(scroll->contentOffset().y(), released + 500);
}

TEST_F(ScrollViewTest, TouchDragsScrollToo)
{
    QPointingDevice* device = PointerDrive::touchDevice();
    QWindow* win = window.windowHandle();
    QTest::touchEvent(win, device).press(0, QPoint(100, 300), win);
    for (int y = 290; y >= 200; y -= 10)
        QTest::touchEvent(win, device).move(0, QPoint(100, y), win);
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 100));
    QTest::touchEvent(win, device).release(0, QPoint(100, 200), win);
    WAIT_UNTIL_MS(!scroll->isDecelerating(), 10000);
    EXPECT_GE(scroll->contentOffset().y(), 100);
    EXPECT_EQ(recorder.endDrags.size(), 1);
}

TEST_F(ScrollViewTest, AThinIndicatorShowsWhereTheViewIsWhileTheContentMovesAndThenFades)
{
    auto* content = new QLabel(QStringLiteral("内容"));
    content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    View::setBackgroundColor(content, Qt::white);
    View::addSubview(scroll, content);
    View::setFrame(content, QRectF(0, 0, 320, 2000));
    auto* bar = scroll->findChild<QWidget*>(QStringLiteral("verticalScrollIndicator"));
    auto* across = scroll->findChild<QWidget*>(QStringLiteral("horizontalScrollIndicator"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(across, nullptr);
    EXPECT_FALSE(View::subviews(scroll).contains(bar));
    EXPECT_FALSE(bar->isVisible());
    // Placed from code, the content moves without the indicator.
    scroll->setContentOffset(QPointF(0, 400));
    EXPECT_FALSE(bar->isVisible());

    PointerDrive::press(scroll, QPoint(100, 300));
    PointerDrive::moveTo(scroll, QPoint(100, 300), QPoint(100, 100));
    ASSERT_EQ(scroll->contentOffset(), QPointF(0, 600));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(across->isVisible());  // the content is no wider than the view
    // At the right edge, 3 points thick; 400 of 2000 points are in view, so
    // a fifth of the track, 600 / 1600 of the way down.
    const QRect r = bar->geometry();
    EXPECT_EQ(r.width(), 3);
    EXPECT_EQ(r.right(), 320 - 2 - 1);
    const int track = 400 - 4 - 5;
    EXPECT_NEAR(r.height(), track / 5.0, 1);
    EXPECT_NEAR(r.top(), 2 + (track - track / 5.0) * 600 / 1600, 1);
    // It is drawn: dark on the white content, over the bar only.
    const QImage shot = scroll->grab().toImage();
    if (qEnvironmentVariableIsSet("TEVRIN_GRAB_DIR"))
        shot.save(qEnvironmentVariable("TEVRIN_GRAB_DIR") + QStringLiteral("/scroll-indicator.png"));
    const qreal dpr = shot.devicePixelRatio();
    auto grey = [&](QPoint p) { return qGray(shot.pixel((QPointF(p) * dpr).toPoint())); };
    EXPECT_LT(grey(QPoint(r.center().x(), r.center().y())), 200);
    EXPECT_GT(grey(QPoint(r.center().x(), r.bottom() + 10)), 250);
    EXPECT_GT(grey(QPoint(r.left() - 3, r.center().y())), 250);

    // Longer than the view: shorter as the content is pulled past an edge.
    PointerDrive::release(scroll, QPoint(100, 100));
    EXPECT_TRUE(bar->isVisible());
    WAIT_UNTIL_MS(!bar->isVisible(), 3000);
    scroll->setContentOffset(QPointF(0, 0));
    PointerDrive::press(scroll, QPoint(100, 100));
    PointerDrive::moveTo(scroll, QPoint(100, 100), QPoint(100, 200));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry().top(), 2);
    EXPECT_LT(bar->geometry().height(), r.height() - 20);
    PointerDrive::release(scroll, QPoint(100, 200));
    WAIT_UNTIL_MS(!bar->isVisible(), 3000);
}

TEST(ScrollViewTaps, APressReleasedInPlaceIsATapAlsoWithScrollingOff)
{
    struct Tapped : ScrollView {
        QList<QPointF> taps;
        void tapped(const QPointF& contentPoint, QWidget*) override { taps.append(contentPoint); }
    };
    QWidget window;
    window.resize(320, 480);
    auto* scroll = new Tapped;
    scroll->setParent(&window);
    scroll->setGeometry(0, 0, 320, 400);
    scroll->setContentSize(QSizeF(320, 2000));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        scroll->taps.clear();
        scroll->setScrollEnabled(enabled);
        scroll->setContentOffset(QPointF(0, 100));
        PointerDrive::tap(scroll, QPoint(50, 60));
        WAIT_EQ(scroll->taps, QList<QPointF>{QPointF(50, 160)});
        PointerDrive::drag(scroll, QPoint(50, 300), QPoint(50, 200));
        QTest::qWait(20);
        EXPECT_EQ(scroll->taps.size(), 1);
        EXPECT_EQ(scroll->contentOffset(), QPointF(0, enabled ? 200 : 100));
    }
}

}  // namespace
