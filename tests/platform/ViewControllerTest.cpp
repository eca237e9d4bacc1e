/*
 * Checks how screen controllers load their views, present one another and swap content in place. A
 * recording controller counts its loads and set-ups and logs appearance calls, so the tests can
 * assert order as well as outcome. Two ways of changing screens are compared: presenting stacks a
 * view on the window, while replacing content puts the new view inside the old screen's view. Both
 * leave the earlier controllers alive, and the last test starts switches from buttons that are
 * themselves being taken away.
 */
#include "platform/windows/ViewController.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "platform/windows/ScreenSwitch.h"
#include "platform/windows/Window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A screen that records its life cycle and builds one panel in its view.
class Screen : public ViewController {
public:
    explicit Screen(const QString& nib)
        : ViewController(nib)
    {
    }

    // Counts the building of the view; it should stay at one however often the screen is shown.
    int loads = 0;
    // Counts set-up runs, which can exceed the loads because a content replacement also calls
    // set-up directly.
    int setUps = 0;
    // Counts set-ups that ran before the panel existed. Any value but zero means that the order of
    // load and set-up was broken.
    int setUpsWithoutLayout = 0;
    QStringList events;
    // Guarded, so it reads null if the view hierarchy deletes the label. It is also null until the
    // view has been loaded.
    QPointer<QLabel> panel;

    void viewDidLoad() override
    {
        ++setUps;
        // Set-up finds its outlets whether it runs at load or directly.
        if (!panel)
            ++setUpsWithoutLayout;
        events << QStringLiteral("didLoad");
    }
    // The flag is written as 0 or 1, so a call without animation is logged as "willAppear:0".
    void viewWillAppear(bool animated) override { events << QStringLiteral("willAppear:%1").arg(animated); }
    void viewDidAppear(bool animated) override { events << QStringLiteral("didAppear:%1").arg(animated); }

protected:
    void loadView(QWidget* view) override
    {
        ++loads;
        panel = new QLabel(QStringLiteral("面板"), view);
    }
};

}  // namespace

TEST(ViewController, ViewLoadsLazilyOnceAndSetUpSeesTheLayout)
{
    Screen screen(QStringLiteral("TevrinViewController"));
    EXPECT_EQ(screen.nibName(), QLatin1String("TevrinViewController"));
    EXPECT_FALSE(screen.isViewLoaded());
    EXPECT_EQ(screen.setUps, 0);

    // The first request for the view triggers the load. The second request and the explicit load
    // below must change nothing, which the counts of one confirm.
    QWidget* v = screen.view();
    EXPECT_TRUE(screen.isViewLoaded());
    EXPECT_EQ(screen.view(), v);
    screen.loadViewIfNeeded();
    EXPECT_EQ(screen.loads, 1);
    EXPECT_EQ(screen.setUps, 1);
    EXPECT_EQ(screen.setUpsWithoutLayout, 0);
    EXPECT_EQ(View::subviews(v), QList<QWidget*>{screen.panel.data()});
    // The link also works backwards, from a view to the controller that owns it.
    EXPECT_EQ(ViewController::controllerOfView(v), &screen);
    EXPECT_EQ(View::frame(v), QRectF(0, 0, 320, 480));
    // Loading does not show anything; the view has no superview yet.
    EXPECT_FALSE(v->isVisible());
}

TEST(ViewController, ModalPresentationCoversTheWindowFrontMost)
{
    Window window;
    Screen root(QStringLiteral("MedicinalSupply"));
    View::addSubview(&window, root.view());
    View::setFrame(root.view(), QRectF(0, 20, 320, 460));
    window.makeKeyAndVisible();

    Screen first(QStringLiteral("MedicinalSupply"));
    // Loaded ahead so that a frame can be set and the load entry cleared from the log; what
    // remains comes from the presentation alone.
    first.loadViewIfNeeded();
    View::setFrame(first.view(), QRectF(0, 20, 320, 460));  // as its layout file has it
    first.events.clear();
    root.presentModalViewController(&first, false);
    EXPECT_EQ(first.events, (QStringList{"willAppear:0", "didAppear:0"}));
    EXPECT_EQ(root.modalViewController(), &first);
    EXPECT_EQ(first.presentingViewController(), &root);
    EXPECT_EQ(View::superview(first.view()), &window);
    // The frame set above started at y 20. Presenting replaces it with the full window, so the
    // strip at the top is covered too.
    EXPECT_EQ(View::frame(first.view()), QRectF(0, 0, 320, 480));
    EXPECT_TRUE(first.view()->isVisible());
    EXPECT_EQ(View::subviews(&window).last(), first.view());
    // A touch anywhere on the window lands in the presented screen.
    for (const QPoint& at : {QPoint(1, 1), QPoint(160, 400), QPoint(318, 478)}) {
        // The point (1, 1) lies above the root view's top edge at y 20, so it would miss the new
        // screen if its old frame had been kept.
        QWidget* hit = window.childAt(at);
        EXPECT_TRUE(hit == first.view() || first.view()->isAncestorOf(hit)) << at.x() << "," << at.y();
    }

    // A second success presents a second screen; nothing is dismissed.
    Screen second(QStringLiteral("MedicinalSupply"));
    root.presentModalViewController(&second, false);
    // The second screen goes on top and the first stays in the list and visible. The root now
    // reports the second as its modal screen.
    EXPECT_EQ(View::subviews(&window), (QList<QWidget*>{root.view(), first.view(), second.view()}));
    EXPECT_EQ(root.modalViewController(), &second);
    EXPECT_TRUE(root.view()->isVisible());
    EXPECT_TRUE(first.view()->isVisible());
}

TEST(ViewController, StartOverPresentsTheFreshScreenWithoutAnimation)
{
    Window window;
    window.makeKeyAndVisible();
    // Keyboard focus takes effect only in an active window, so without this wait the focus check
    // below could fail for an unrelated reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Screen login(QStringLiteral("TevrinViewController"));
    View::addSubview(&window, login.view());
    auto* password = new QLineEdit(login.view());
    password->show();
    password->setFocus();
    ASSERT_TRUE(password->hasFocus());
    Screen fresh(QStringLiteral("MedicinalSupply"));
    ScreenSwitch::startOver(&login, &fresh);
    // Covering a widget does not take its focus away in Qt, so the switch has to do it; otherwise
    // typing would still go into the hidden password field.
    EXPECT_FALSE(password->hasFocus()) << "keys must not reach the covered screen";
    EXPECT_EQ(View::subviews(&window).last(), fresh.view());
    // This screen was not loaded beforehand, so its load shows up in the log, and it must come
    // before the appearance calls.
    EXPECT_EQ(fresh.events, (QStringList{"didLoad", "willAppear:0", "didAppear:0"}));
    EXPECT_EQ(login.modalViewController(), &fresh);
}

// Login -> registration -> login: each new screen's view sits inside the
// screen that showed it, and all three stay alive.
TEST(ViewController, ReplacingContentNestsTheScreens)
{
    Window window;
    window.makeKeyAndVisible();
    // Made on the heap because the test deletes the controllers itself, one by one, to see what
    // happens to their views.
    auto* login = new Screen(QStringLiteral("TevrinViewController"));
    auto* registration = new Screen(QStringLiteral("userRegister"));
    auto* loginAgain = new Screen(QStringLiteral("TevrinViewController"));
    // These turn null if a controller is deleted, so they can show that the switches do not
    // dispose of the screens they replace.
    QPointer<Screen> guards[] = {login, registration, loginAgain};
    View::addSubview(&window, login->view());
    QPointer<QLabel> loginPanel = login->panel;

    ScreenSwitch::replaceContent(login, registration);
    // The old panel is gone from the login view and the registration view is its one subview; the
    // login view itself stays in the window.
    EXPECT_EQ(View::subviews(login->view()), QList<QWidget*>{registration->view()});
    // The view had not been loaded, so loading ran the set-up once and the replacement then ran it
    // a second time. Set-up code must therefore tolerate being repeated.
    EXPECT_EQ(registration->setUps, 2) << "loaded once, then set up directly";
    EXPECT_EQ(registration->loads, 1);
    EXPECT_EQ(registration->setUpsWithoutLayout, 0);
    ASSERT_FALSE(loginPanel.isNull()) << "the removed panel is detached, not deleted";
    EXPECT_EQ(View::superview(loginPanel), nullptr);
    EXPECT_FALSE(loginPanel->isVisible());

    ScreenSwitch::replaceContent(registration, loginAgain);
    EXPECT_EQ(View::subviews(registration->view()), QList<QWidget*>{loginAgain->view()});
    // The chain now runs window, login, registration, login again, each view inside the one
    // before.
    EXPECT_EQ(View::superview(loginAgain->view()), registration->view());
    EXPECT_EQ(View::superview(registration->view()), login->view());
    EXPECT_EQ(View::superview(login->view()), &window);
    EXPECT_TRUE(loginAgain->view()->isVisible());
    for (const auto& g : guards)
        EXPECT_FALSE(g.isNull());

    // A screen shown again by the same way runs its set-up once more.
    const int before = loginAgain->setUps;
    // The view is already in place and loaded, so only the set-up count moves, from 2 to 3; it
    // must not appear twice among the subviews.
    ScreenSwitch::replaceContent(registration, loginAgain);
    EXPECT_EQ(loginAgain->setUps, before + 1);
    EXPECT_EQ(loginAgain->loads, 1);
    EXPECT_EQ(View::subviews(registration->view()), QList<QWidget*>{loginAgain->view()});

    // Kept apart because the controller is about to be deleted, after which the view can no longer
    // be asked for through it.
    QWidget* inner = loginAgain->view();
    delete loginAgain;
    // The view outlives its controller, so the lookup has to return null and not a pointer to the
    // deleted object.
    EXPECT_EQ(ViewController::controllerOfView(inner), nullptr);
    EXPECT_EQ(View::superview(inner), registration->view()) << "the hierarchy keeps its view";
    delete registration;
    delete login;
}

// The usual way a switch starts: a button of the current screen, whose
// release is still being delivered when its screen is taken away.
TEST(ViewController, AButtonMaySwitchItsOwnScreenAway)
{
    Window window;
    window.makeKeyAndVisible();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Screen login(QStringLiteral("TevrinViewController"));
    Screen registration(QStringLiteral("userRegister"));
    Screen fresh(QStringLiteral("MedicinalSupply"));
    View::addSubview(&window, login.view());
    // The child found is the login panel. It has to be large enough to contain the button, as a
    // click outside a parent's area does not reach the child.
    View::setFrame(login.view()->findChild<QLabel*>(), QRectF(0, 0, 320, 480));
    // The panel is created during loading, so it would still be null in the lines that follow
    // without this call.
    registration.loadViewIfNeeded();
    View::setFrame(registration.panel, QRectF(0, 0, 320, 480));

    auto* toRegistration = new Button;
    View::setFrame(toRegistration, QRectF(10, 10, 100, 40));
    View::addSubview(login.panel, toRegistration);
    // The slot runs while the button is still handling its mouse release. The switch may detach
    // the button's panel, but deleting it here would leave Qt working on a destroyed widget.
    QObject::connect(toRegistration, &Button::clicked, &login,
                     [&] { ScreenSwitch::replaceContent(&login, &registration); });
    auto* done = new Button;
    View::setFrame(done, QRectF(10, 60, 100, 40));
    View::addSubview(registration.panel, done);
    QObject::connect(done, &Button::clicked, &registration, [&] {
        // The panel holding the button goes first (a panel swap).
        View::removeFromSuperview(registration.panel);
        // By now the button's panel has no superview, so the switch has to find the window through
        // the registration view, which is still nested in the login view.
        ScreenSwitch::startOver(&registration, &fresh);
    });

    QWindow* win = window.windowHandle();
    // The point lies in the first button, which covers x 10 to 110 and y 10 to 50. The second
    // button covers y 60 to 100 and the last one y 110 to 150, so each later click can hit only
    // its own target.
    QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(View::subviews(login.view()), QList<QWidget*>{registration.view()});
    QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(20, 70));
    EXPECT_EQ(View::subviews(&window).last(), fresh.view());
    // The panel was taken out by the button's handler and starting over puts nothing in its place.
    EXPECT_TRUE(View::subviews(registration.view()).isEmpty());
    // The window still takes clicks: one on the fresh screen reaches it.
    auto* next = new Button;
    View::setFrame(next, QRectF(10, 110, 100, 40));
    View::addSubview(fresh.view(), next);
    QSignalSpy clicked(next, &Button::clicked);
    QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(20, 120));
    // A mouse grab left with the detached button would swallow this click, so the count shows that
    // normal delivery has resumed.
    EXPECT_EQ(clicked.count(), 1);
}
