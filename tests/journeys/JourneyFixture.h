#pragma once

#include "app/TevrinAppDelegate.h"
#include "platform/overlays/Alert.h"
#include "platform/overlays/Toast.h"
#include "platform/views/View.h"
#include "platform/windows/ViewController.h"
#include "tests/support/ScreenFixture.h"

#include <QStringList>
#include <QTest>

#include <memory>

// The program as start-up makes it: the application delegate's window and
// its root listing, every screen library registered. The fixture's own
// window makes way for the delegate's.
class JourneyFixture : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        Screens::clear();
    }

    void TearDown() override
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        for (Toast* t : Toast::visibleToasts())
            delete t;
        ScreenFixture::TearDown();
        app.reset();
        Screens::clear();
    }

    // Starts the program: the delegate makes the window and the listing and
    // shows them.
    void launch()
    {
        delete window;
        window = nullptr;
        app = std::make_unique<TevrinAppDelegate>();
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
        window = app->window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // The screen the user sees: the one whose view lies front-most in the
    // window.
    template <typename S = ViewController> S* front() const
    {
        const QList<QWidget*> subs = View::subviews(window);
        for (auto it = subs.crbegin(); it != subs.crend(); ++it) {
            if (!(*it)->isVisible())
                continue;
            if (ViewController* vc = ViewController::controllerOfView(*it))
                return qobject_cast<S*>(vc);
        }
        return nullptr;
    }

    // The screen whose view is the only subview of host's view (a screen
    // that replaced its content).
    template <typename S> static S* nestedIn(ViewController* host)
    {
        if (!host)
            return nullptr;
        const QList<QWidget*> subs = View::subviews(host->view());
        return subs.size() == 1 ? qobject_cast<S*>(ViewController::controllerOfView(subs.first())) : nullptr;
    }

    std::unique_ptr<TevrinAppDelegate> app;
};
