/*
 * Checks when the activity indicator is visible, when its phase moves and what it paints.
 * Visibility follows from the animation state together with hidesWhenStopped, and being added to a
 * parent does not override it. Painting is checked by rendering into an image, without a window.
 */
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/View.h"

#include "tests/support/Wait.h"
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

using Style = ActivityIndicatorView::Style;

TEST(ActivityIndicatorView, StartsStoppedAndHiddenAndShowsOnlyWhileAnimating)
{
    QWidget root;
    root.resize(320, 480);
    root.show();
    auto* indicator = new ActivityIndicatorView(Style::WhiteLarge);
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_TRUE(View::isHidden(indicator));

    // Adding a stopped indicator does not show it.
    View::addSubview(&root, indicator);
    EXPECT_FALSE(indicator->isVisible());

    indicator->startAnimating();
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_TRUE(indicator->isVisible());
    const int phase = indicator->phase();
    // The phase must move by itself while events run, which proves that a timer is at work.
    WAIT_UNTIL_MS(indicator->phase() != phase, 2000);

    indicator->stopAnimating();
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_FALSE(indicator->isVisible());

    // The setting takes effect at once, even on an indicator that is already stopped.
    indicator->setHidesWhenStopped(false);
    EXPECT_TRUE(indicator->isVisible());
    indicator->startAnimating();
    indicator->stopAnimating();
    EXPECT_TRUE(indicator->isVisible());
}

TEST(ActivityIndicatorView, StartingADetachedIndicatorOpensNoWindow)
{
    ActivityIndicatorView indicator(Style::White);
    indicator.startAnimating();
    // Starting clears the hidden flag, but without a parent the widget stays off screen instead of
    // opening as a window. It appears once it is added.
    EXPECT_FALSE(indicator.isVisible());
    EXPECT_FALSE(View::isHidden(&indicator));
    QWidget root;
    root.show();
    View::addSubview(&root, &indicator);
    EXPECT_TRUE(indicator.isVisible());
    // The root was declared later and is destroyed first. It would delete the indicator as its
    // child, although that lives on the stack.
    View::removeFromSuperview(&indicator);
}

// The spinner keeps its style's size, centred in whatever frame it has.
TEST(ActivityIndicatorView, PaintsItsStyleSizeCentredInItsFrame)
{
    struct Case {
        Style style;
        int side;
        bool bright;  // white spokes rather than gray ones
    };
    const Case cases[] = {{Style::WhiteLarge, 37, true}, {Style::White, 20, true}, {Style::Gray, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        ActivityIndicatorView indicator(c.style);
        EXPECT_EQ(indicator.size(), QSize(c.side, c.side));
        EXPECT_EQ(ActivityIndicatorView::sideForStyle(c.style), c.side);
        // A stopped indicator would otherwise be hidden; this keeps it shown without a running
        // animation.
        indicator.setHidesWhenStopped(false);
        indicator.resize(80, 80);

        QImage image(80, 80, QImage::Format_ARGB32);
        image.fill(Qt::black);
        indicator.render(&image);
        int inked = 0;
        int brightest = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 80; ++x) {
                const int v = qGray(image.pixel(x, y));
                if (v == 0)
                    continue;
                ++inked;
                brightest = qMax(brightest, v);
                // The distance runs from the pixel's middle to the centre at 40,40. For the large
                // style the limit is 18.5 plus 1.5, so 20 pixels, the margin being for smoothed
                // edges.
                const double r = std::hypot(x + 0.5 - 40, y + 0.5 - 40);
                EXPECT_LE(r, c.side / 2.0 + 1.5) << "ink at " << x << "," << y;
            }
        }
        // A lower limit, so that an empty image cannot pass: 74 painted pixels for the large
        // style, 40 for the small ones.
        EXPECT_GT(inked, c.side * 2);
        if (c.bright)
            EXPECT_GT(brightest, 240);
        else
            EXPECT_LT(brightest, 160);
    }
}
