/*
 * Checks the waiting overlay loaded from the "ActivityView" layout: what a load yields, how show()
 * and disMiss() change its place in the view tree, and what it looks like once painted.
 * loadOverlay() supplies the overlay; a test then hangs it on a plain widget acting as the screen
 * and watches its superview, spinner and timer. disMiss() takes the overlay out of its parent
 * without deleting it, so the tests keep ownership themselves. The last two tests turn to myButton
 * and the log: they trigger a line and count what LogCapture caught.
 */
#include "uikit/ActivityView.h"
#include "platform/application/Application.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/View.h"
#include "platform/windows/Nib.h"
#include "tests/support/LogCapture.h"
#include "uikit/Images.h"
#include "uikit/myButton.h"

#include "tests/support/Wait.h"
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Loads the overlay the way the screens do: the first object of its layout.
ActivityView* loadOverlay(QObject* owner)
{
    // Returns null both when the layout is empty and when its first object is not an ActivityView.
    // The emptiness check is an EXPECT because ASSERT macros return without a value and so cannot
    // be used in a function that returns a pointer.
    const QList<QObject*> objects = Nib::loadNibNamed("ActivityView", owner);
    EXPECT_FALSE(objects.isEmpty());
    return objects.isEmpty() ? nullptr : qobject_cast<ActivityView*>(objects.first());
}

TEST(ActivityView, ReadFromItsLayoutWithSpinnerAndText)
{
    QObject owner;
    // Declared after owner, so the overlay is deleted first when the test ends.
    std::unique_ptr<ActivityView> overlay(loadOverlay(&owner));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(View::frame(overlay.get()), QRectF(0, 0, 320, 480));
    // An alpha below 255 means the overlay's background is translucent and what lies behind it
    // stays visible.
    EXPECT_EQ(overlay->palette().color(QPalette::Window).alpha() < 255, true);

    // The layout's box, then the spinner and the text over it.
    const QList<QWidget*> subviews = View::subviews(overlay.get());
    // The size must be right before the list is indexed, hence ASSERT; an index past the end of a
    // QList is not allowed.
    ASSERT_EQ(subviews.size(), 3);
    EXPECT_EQ(subviews[0]->objectName(), QStringLiteral("view_box"));
    auto* spinner = qobject_cast<ActivityIndicatorView*>(subviews[1]);
    auto* label = qobject_cast<QLabel*>(subviews[2]);
    ASSERT_NE(spinner, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(View::frame(spinner), QRectF(120, 100, 80, 80));
    EXPECT_EQ(spinner->activityIndicatorViewStyle(), ActivityIndicatorView::Style::WhiteLarge);
    EXPECT_FALSE(spinner->isAnimating());
    // Either kind of hiding is accepted: the one View reports or QWidget's own flag.
    EXPECT_TRUE(View::isHidden(spinner) || spinner->isHidden());
    EXPECT_EQ(View::frame(label), QRectF(0, 185, 320, 21));
    EXPECT_EQ(label->text(), QStringLiteral("载入中，请稍候..."));
    // alignment() is a set of flags, so the mask tests the horizontal part and leaves the vertical
    // one open.
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(overlay->activityIndicator(), spinner);

    // Each load gives a new overlay.
    std::unique_ptr<ActivityView> other(loadOverlay(&owner));
    EXPECT_NE(other.get(), overlay.get());
}

TEST(ActivityView, DisMissTakesItOutOnceAndIsHarmlessAfterwards)
{
    QWidget screen;
    View::setFrame(&screen, {0, 0, 320, 480});
    QObject owner;
    ActivityView* overlay = loadOverlay(&owner);
    ASSERT_NE(overlay, nullptr);
    // Once disMiss() has detached the overlay, screen no longer deletes it, so this pointer must.
    // If an assertion ends the test earlier, the overlay is still deleted before screen, because
    // keep is declared later.
    std::unique_ptr<ActivityView> keep(overlay);
    View::addSubview(&screen, overlay);
    ASSERT_EQ(View::superview(overlay), &screen);

    // Dismissing has to work without a preceding show(). The second call then finds the overlay
    // already detached and must leave it so.
    overlay->disMiss();  // never shown
    EXPECT_EQ(View::superview(overlay), nullptr);
    EXPECT_TRUE(View::subviews(&screen).isEmpty());
    overlay->disMiss();
    EXPECT_EQ(View::superview(overlay), nullptr);
    EXPECT_FALSE(overlay->isVisible());

    // An overlay that never had a superview.
    std::unique_ptr<ActivityView> loose(loadOverlay(&owner));
    loose->disMiss();
    EXPECT_EQ(View::superview(loose.get()), nullptr);
}

TEST(ActivityView, ShowSpinsInFrontAndDismissesItselfAfterTwoSeconds)
{
    QWidget screen;
    View::setFrame(&screen, {0, 0, 320, 480});
    screen.show();
    QObject owner;
    ActivityView* overlay = loadOverlay(&owner);
    ASSERT_NE(overlay, nullptr);
    std::unique_ptr<ActivityView> keep(overlay);
    View::addSubview(&screen, overlay);
    // Something laid over the spinner before it is shown.
    auto* cover = new QWidget;
    // The cover is now the front-most subview. If show() did not raise the spinner, the last
    // subview checked below would be the cover.
    View::addSubview(overlay, cover);

    overlay->show();
    EXPECT_EQ(View::subviews(overlay).last(), overlay->activityIndicator());
    EXPECT_TRUE(overlay->activityIndicator()->isAnimating());
    EXPECT_TRUE(overlay->activityIndicator()->isVisible());
    ASSERT_NE(overlay->autoDisMissTimer(), nullptr);
    EXPECT_EQ(overlay->autoDisMissTimer()->timeInterval(), 2.0);
    EXPECT_TRUE(overlay->autoDisMissTimer()->isValid());
    EXPECT_EQ(View::superview(overlay), &screen);

    // The limit is more than twice the timer's two seconds, so a slow machine does not fail the
    // test, while a timer that never fires does.
    WAIT_UNTIL_MS(View::superview(overlay) == nullptr, 5000);
    EXPECT_FALSE(overlay->activityIndicator()->isAnimating());
}

TEST(ActivityView, TimerFiringAfterAnEarlierDisMissChangesNothing)
{
    QWidget screen;
    QObject owner;
    ActivityView* overlay = loadOverlay(&owner);
    ASSERT_NE(overlay, nullptr);
    std::unique_ptr<ActivityView> keep(overlay);
    View::addSubview(&screen, overlay);
    overlay->show();
    // A QPointer turns null when the timer is deleted, which lets the wait below look at it safely
    // at any moment.
    QPointer<Timer> timer = overlay->autoDisMissTimer();
    overlay->disMiss();
    EXPECT_EQ(View::superview(overlay), nullptr);
    ASSERT_FALSE(timer.isNull());
    // disMiss() leaves the timer running, so it will fire on an overlay that has already been
    // taken out. The rest of the test waits for that moment and checks that nothing moves.
    EXPECT_TRUE(timer->isValid());
    // The timer still fires (and then goes away).
    WAIT_UNTIL_MS(timer.isNull() || !timer->isValid(), 5000);
    EXPECT_EQ(View::superview(overlay), nullptr);
    EXPECT_FALSE(overlay->activityIndicator()->isAnimating());
}

// The lightest and the darkest pixel (by the sum of the channels) of an area.
std::pair<int, int> lightestAndDarkest(const QImage& image, const QRect& area)
{
    // Each start value is the opposite extreme, so the first pixel replaces both. The sums run
    // from 0 to 765 and ignore alpha; an empty area gives back {0, 765}.
    int lightest = 0, darkest = 3 * 255;
    // QRect::bottom() and right() are the last row and column inside the area, hence <=. For
    // QRect(10, 10, 20, 20) the loop covers 10 to 29.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            lightest = qMax(lightest, c.red() + c.green() + c.blue());
            darkest = qMin(darkest, c.red() + c.green() + c.blue());
        }
    return {lightest, darkest};
}

TEST(ActivityView, AddedToAScreenItTurnsAndReadsWhiteOnADarkBox)
{
    // The application's own fonts, as at start-up.
    Application::initialize(*qApp);
    QWidget screen;
    View::setFrame(&screen, {0, 0, 320, 480});
    // A known white behind the overlay gives the brightness limits below something to be measured
    // against.
    View::setBackgroundColor(&screen, Qt::white);
    screen.show();
    QObject owner;
    ActivityView* overlay = loadOverlay(&owner);
    ASSERT_NE(overlay, nullptr);
    // As the screens do: added, show() not called.
    View::addSubview(&screen, overlay);
    ActivityIndicatorView* spinner = overlay->activityIndicator();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_TRUE(spinner->isVisible());
    // A changing phase proves that the spinner really turns and does not merely report that it is
    // animating.
    const int phase = spinner->phase();
    WAIT_UNTIL(spinner->phase() != phase);

    QLabel* label = overlay->label();
    EXPECT_EQ(label->font().pixelSize(), 17);
    auto* box = overlay->findChild<QWidget*>(QStringLiteral("view_box"));
    ASSERT_NE(box, nullptr);
    // The text and the spinner lie inside the box.
    const QRect text = label->fontMetrics()
                           .boundingRect(label->contentsRect(), int(label->alignment()), label->text())
                           .translated(label->pos());
    // boundingRect() answers in the label's coordinates. The shift by label->pos() brings the text
    // into the overlay's coordinates, the same ones box->geometry() uses.
    EXPECT_TRUE(box->geometry().contains(text))
        << text.x() << "," << text.y() << " " << text.width() << "x" << text.height();
    // A square of 37 pixels around the spinner's centre: 18 on either side plus the centre pixel.
    // It is smaller than the 80 by 80 frame, which is mostly empty margin.
    const QRect wheel(spinner->geometry().center() - QPoint(18, 18), QSize(37, 37));
    EXPECT_TRUE(box->geometry().contains(wheel));

    // The rectangles above index this image directly. That holds because the overlay sits at the
    // screen's origin and as long as the device pixel ratio is 1.
    const QImage image = screen.grab().toImage();
    // Around the box the screen shows through a light film; the box is dark
    // and the text on it white.
    EXPECT_GE(lightestAndDarkest(image, QRect(10, 10, 20, 20)).second, 3 * 140);
    // The patch starts 4 pixels inside the box, away from its edge. Even its lightest pixel may
    // reach only 180 of 765, an average of 60 per channel.
    EXPECT_LE(lightestAndDarkest(image, QRect(box->x() + 4, box->y() + 4, 8, 8)).first, 3 * 60);
    // Inside the text's rectangle the lightest pixel belongs to a stroke and the darkest to the
    // box between strokes, so one scan checks both colours.
    const auto [lightest, darkest] = lightestAndDarkest(image, text);
    EXPECT_GE(lightest, 3 * 240);
    EXPECT_LE(darkest, 3 * 60);
    EXPECT_GE(lightestAndDarkest(image, wheel).first, 3 * 200) << "the spinner is drawn";

    // Off the screen it stops.
    overlay->disMiss();
    // The spinner belongs to the overlay, so it has to be read before the overlay is deleted. The
    // explicit delete is needed because screen gave up the overlay in disMiss().
    EXPECT_FALSE(spinner->isAnimating());
    delete overlay;
}

TEST(MyButton, LogsTheTouchAndStillClicks)
{
    myButton button;
    View::setFrame(&button, {0, 0, 80, 30});
    button.show();
    QSignalSpy clicked(&button, &Button::clicked);
    QStringList afterPress, afterRelease;
    {
        // The capture lives only in this block, so the lines are copied out while it still exists.
        LogCapture capture;
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
        afterPress = capture.captured();
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
        afterRelease = capture.captured();
    }

    // Comparing the whole list shows that the press logs this line and nothing else. After the
    // release only this line is counted, so other lines would be tolerated there.
    EXPECT_EQ(afterPress, QStringList{"MyButton touch Began"});
    EXPECT_EQ(afterRelease.count("MyButton touch Began"), 1);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(UikitLog, KitLinesGoUnderTheCategoryOfTheKit)
{
    myButton button;
    View::setFrame(&button, {0, 0, 80, 30});
    button.show();
    // Each case must log exactly one line per run, since the loop below compares counts with 1.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a touch on myButton", [&] { QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10)); }},
        {"an unknown picture", [] { Images::named(QStringLiteral("no_such_picture.png")); }},
    };
    for (const auto& [what, run] : cases) {
        SCOPED_TRACE(what);
        LogCapture capture;
        run();
        // First proves that the action logs at all; without this, silence in the second run would
        // mean nothing. It also stands before the filter is set, so leaving the test here cannot
        // leave the filter in place.
        ASSERT_EQ(capture.captured().size(), 1);
        QLoggingCategory::setFilterRules(QStringLiteral("tevrin.uikit=false"));
        run();
        // Filter rules apply to the whole process, so they are reset before the check and do not
        // reach later tests.
        QLoggingCategory::setFilterRules(QString());
        // The same capture spans both runs, so a count still at 1 means that the second run added
        // no line.
        EXPECT_EQ(capture.captured().size(), 1) << "silenced with its category";
    }
}

}  // namespace
