#include "ActivityIndicatorView.h"
#include "ActivityView.h"
#include "LogCapture.h"
#include "Nib.h"
#include "View.h"
#include "myButton.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include "Wait.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Loads the overlay the way the screens do: the first object of its layout.
ActivityView* loadOverlay(QObject* owner)
{
    const QList<QObject*> objects = Nib::loadNibNamed("ActivityView", owner);
    EXPECT_FALSE(objects.isEmpty());
    return objects.isEmpty() ? nullptr : qobject_cast<ActivityView*>(objects.first());
}

TEST(ActivityView, ReadFromItsLayoutWithSpinnerAndText)
{
    QObject owner;
    std::unique_ptr<ActivityView> overlay(loadOverlay(&owner));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(View::frame(overlay.get()), QRectF(0, 0, 320, 480));
    EXPECT_EQ(overlay->palette().color(QPalette::Window).alpha() < 255, true);

    const QList<QWidget*> subviews = View::subviews(overlay.get());
    ASSERT_EQ(subviews.size(), 2);
    auto* spinner = qobject_cast<ActivityIndicatorView*>(subviews[0]);
    auto* label = qobject_cast<QLabel*>(subviews[1]);
    ASSERT_NE(spinner, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(View::frame(spinner), QRectF(120, 100, 80, 80));
    EXPECT_EQ(spinner->activityIndicatorViewStyle(), ActivityIndicatorView::Style::WhiteLarge);
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(View::isHidden(spinner) || spinner->isHidden());
    EXPECT_EQ(View::frame(label), QRectF(0, 185, 320, 21));
    EXPECT_EQ(label->text(), QStringLiteral("载入中，请稍候..."));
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
    std::unique_ptr<ActivityView> keep(overlay);
    View::addSubview(&screen, overlay);
    ASSERT_EQ(View::superview(overlay), &screen);

    overlay->disMiss(); // never shown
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
    View::addSubview(overlay, cover);

    overlay->show();
    EXPECT_EQ(View::subviews(overlay).last(), overlay->activityIndicator());
    EXPECT_TRUE(overlay->activityIndicator()->isAnimating());
    EXPECT_TRUE(overlay->activityIndicator()->isVisible());
    ASSERT_NE(overlay->autoDisMissTimer(), nullptr);
    EXPECT_EQ(overlay->autoDisMissTimer()->timeInterval(), 2.0);
    EXPECT_TRUE(overlay->autoDisMissTimer()->isValid());
    EXPECT_EQ(View::superview(overlay), &screen);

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
    QPointer<Timer> timer = overlay->autoDisMissTimer();
    overlay->disMiss();
    EXPECT_EQ(View::superview(overlay), nullptr);
    ASSERT_FALSE(timer.isNull());
    EXPECT_TRUE(timer->isValid());
    // The timer still fires (and then goes away).
    WAIT_UNTIL_MS(timer.isNull() || !timer->isValid(), 5000);
    EXPECT_EQ(View::superview(overlay), nullptr);
    EXPECT_FALSE(overlay->activityIndicator()->isAnimating());
}

TEST(MyButton, LogsTheTouchAndStillClicks)
{
    myButton button;
    View::setFrame(&button, {0, 0, 80, 30});
    button.show();
    QSignalSpy clicked(&button, &Button::clicked);
    QStringList afterPress, afterRelease;
    {
        LogCapture capture;
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
        afterPress = capture.captured();
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
        afterRelease = capture.captured();
    }

    EXPECT_EQ(afterPress, QStringList{"MyButton touch Began"});
    EXPECT_EQ(afterRelease.count("MyButton touch Began"), 1);
    EXPECT_EQ(clicked.count(), 1);
}

} // namespace
