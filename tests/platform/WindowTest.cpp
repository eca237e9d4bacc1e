/*
 * Checks windows through real widgets: the fixed size, which window counts as first and as key,
 * the spinner's place above other children, and the order of a root screen's callbacks. The first
 * and key windows are static state shared by the whole process, so a window left alive by one test
 * would upset the null checks of another. The network activity switch is shared in the same way,
 * and the spinner test puts it back when it ends.
 */
#include "platform/windows/Window.h"
#include "foundation/NetworkActivity.h"
#include "platform/views/View.h"
#include "platform/windows/ViewController.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Qt keeps child widgets in stacking order and raise() moves one to the end, so the last widget
// child is the one in front. Children that are not widgets are skipped; with no widget child the
// result is null.
QWidget* frontMostChild(const QWidget* w)
{
    QWidget* last = nullptr;
    for (QObject* o : w->children())
        if (auto* child = qobject_cast<QWidget*>(o))
            last = child;
    return last;
}

// Works from the destructor so that the switch goes off even when a failed ASSERT leaves the test
// early.
struct SwitchOff {
    ~SwitchOff() { NetworkActivity::instance()->setNetworkActivityIndicatorVisible(false); }
};

}  // namespace

TEST(Window, PortraitFixedSizeFirstAndKeyWindow)
{
    auto first = std::make_unique<Window>();
    auto second = std::make_unique<Window>();
    EXPECT_EQ(first->size(), QSize(320, 480));
    EXPECT_EQ(first->minimumSize(), first->maximumSize());
    EXPECT_EQ(Window::firstWindow(), first.get());
    // Constructing a window makes it the first window but not the key one; that takes
    // makeKeyAndVisible().
    EXPECT_EQ(Window::keyWindow(), nullptr);

    second->makeKeyAndVisible();
    EXPECT_EQ(Window::keyWindow(), second.get());
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->isKeyWindow());
    EXPECT_FALSE(first->isKeyWindow());
    // Equal minimum and maximum sizes make Qt clamp the request, so 500 by 500 ends as 320 by 480.
    first->resize(500, 500);
    EXPECT_EQ(first->size(), QSize(320, 480));

    first.reset();
    EXPECT_EQ(Window::firstWindow(), second.get());
    second.reset();
    EXPECT_EQ(Window::firstWindow(), nullptr);
    EXPECT_EQ(Window::keyWindow(), nullptr);
}

TEST(Window, ActivityIndicatorFollowsTheSwitchAboveEverySubview)
{
    // Declared before the windows, hence destroyed after them.
    SwitchOff reset;
    NetworkActivity* activity = NetworkActivity::instance();
    activity->setNetworkActivityIndicatorVisible(false);
    Window window;
    window.makeKeyAndVisible();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* spinner = window.networkActivityIndicator();
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isVisible());
    const QImage idle = window.grab().toImage();

    auto* content = new QWidget;
    View::setBackgroundColor(content, Qt::white);
    View::addSubview(&window, content);
    View::setFrame(content, QRectF(0, 0, 320, 480));
    EXPECT_EQ(View::subviews(&window), QList<QWidget*>{content}) << "the spinner is not a subview";

    activity->setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(frontMostChild(&window), spinner);
    EXPECT_NE(window.grab().toImage(), idle) << "the spinner is drawn";
    // The content fills the whole 320 by 480 window, so it lies under the spinner's centre;
    // childAt() passes over widgets that are transparent for mouse events.
    EXPECT_EQ(window.childAt(spinner->geometry().center()), content) << "touches go through the spinner";

    // Whatever comes on top later, the spinner stays above it.
    auto* cover = new QWidget;
    View::addSubview(&window, cover);
    EXPECT_EQ(frontMostChild(&window), spinner);
    // raise() puts the content last among the children, so the spinner has to come to the front
    // again without the switch changing.
    content->raise();
    EXPECT_EQ(frontMostChild(&window), spinner);

    activity->setNetworkActivityIndicatorVisible(false);
    EXPECT_FALSE(spinner->isVisible());

    // A window made while a transfer runs shows it at once.
    activity->setNetworkActivityIndicatorVisible(true);
    Window late;
    late.show();
    EXPECT_TRUE(late.networkActivityIndicator()->isVisible());
}

TEST(Window, RootScreenAppearsInTheWindow)
{
    // Each appearance event records two flags: animated, then whether the view has a superview.
    // "willAppear:0:0" thus means not animated and not yet in the window, "didAppear:0:1" not
    // animated and already in it.
    struct Root : ViewController {
        QStringList events;
        void viewDidLoad() override { events << "didLoad"; }
        void viewWillAppear(bool animated) override
        {
            events << QStringLiteral("willAppear:%1:%2").arg(animated).arg(View::superview(view()) != nullptr);
        }
        void viewDidAppear(bool animated) override
        {
            events << QStringLiteral("didAppear:%1:%2").arg(animated).arg(View::superview(view()) != nullptr);
        }
    } root;
    Window window;
    window.setRootViewController(&root);
    window.makeKeyAndVisible();
    EXPECT_EQ(root.events, (QStringList{"didLoad", "willAppear:0:0", "didAppear:0:1"}));
    EXPECT_EQ(window.rootViewController(), &root);
    EXPECT_EQ(View::subviews(&window), QList<QWidget*>{root.view()});
    EXPECT_TRUE(root.view()->isVisible());
}
