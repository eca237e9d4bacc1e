// Start-up: the delegate puts the market listing into the one window,
// shows it and resets "isRegister".

#include "app/TevrinAppDelegate.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "listing/MedicinalSupply.h"
#include "platform/views/View.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/Wait.h"

#include <QTest>

namespace {

class TevrinAppDelegateTest : public ScreenFixture {};

TEST_F(TevrinAppDelegateTest, LaunchShowsTheListingAndResetsIsRegister)
{
    // Starts from "1", so that the "0" read after the launch must have been written by it.
    UserDefaults::standardUserDefaults()->setString("1", SettingsKeys::isRegister);
    // Set before the delegate exists, so that the listing's first request already finds its
    // answer: one row, which gives the size of 1 awaited below.
    http.setHandler([](const TestHttpServer::Request&) {
        return TestHttpServer::Response::json(R"({"result":[{"id":1,"name":"当归"}],"total":1})");
    });
    TevrinAppDelegate delegate;
    // The window and its controller are there once the delegate is constructed, before the launch
    // call.
    ASSERT_TRUE(delegate.window());
    ASSERT_TRUE(delegate.viewController());
    EXPECT_TRUE(delegate.applicationDidFinishLaunchingWithOptions());

    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey(SettingsKeys::isRegister), "0");
    EXPECT_TRUE(delegate.window()->isVisible());
    EXPECT_TRUE(delegate.window()->isKeyWindow());
    EXPECT_EQ(delegate.window()->rootViewController(), delegate.viewController());
    EXPECT_EQ(View::superview(delegate.viewController()->view()), delegate.window());
    ASSERT_TRUE(http.waitForRequests(1));
    EXPECT_EQ(http.lastRequest().path(), "/AjaxServices/DuzuVavGetInformation.ashx");
    // The server has seen the request by now, but the row is in the model only after the answer
    // has travelled back and been parsed, so this polls instead of checking once.
    WAIT_EQ(delegate.viewController()->dataArray().size(), 1);
    // The other notifications do nothing.
    delegate.applicationWillResignActive();
    delegate.applicationDidEnterBackground();
    delegate.applicationWillEnterForeground();
    delegate.applicationDidBecomeActive();
    delegate.applicationWillTerminate();
    delegate.applicationDidReceiveMemoryWarning();
    // The root controller and the setting must be as the launch left them.
    EXPECT_EQ(delegate.window()->rootViewController(), delegate.viewController());
    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey(SettingsKeys::isRegister), "0");
}

}  // namespace
