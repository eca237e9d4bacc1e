/*
 * Sets the application up in two stages. The constructor registers the screens, settles the stored
 * login, and makes the window and the listing while nothing is visible yet;
 * applicationDidFinishLaunchingWithOptions then joins the two and shows the window. The delegate
 * deletes the window, but watches it and the listing through QPointers, which turn null if either
 * object is destroyed earlier.
 */
#include "app/TevrinAppDelegate.h"

#include "accounts/AccountScreens.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "listing/ListingScreens.h"
#include "listing/MedicinalSupply.h"
#include "platform/windows/Window.h"
#include "publishing/PublishingScreens.h"
#include "shell/Screens.h"

#include <QGuiApplication>

TevrinAppDelegate::TevrinAppDelegate(QObject* parent)
    : QObject(parent)
{
    // Registration must precede Screens::create below, which asks for the listing by name.
    registerListingScreens();
    registerPublishingScreens();
    registerAccountScreens();
    forgetLoginNotKept();
    m_window = new Window;
    // The cast gives null if the created object is not a MedicinalSupply; launching then shows the
    // window without a root screen.
    m_viewController = qobject_cast<MedicinalSupply*>(Screens::create(QStringLiteral("MedicinalSupply")));

    // The platform's notifications reach the (empty) handlers.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            switch (state) {
            case Qt::ApplicationActive:
                applicationDidBecomeActive();
                break;
            case Qt::ApplicationInactive:
                applicationWillResignActive();
                break;
            case Qt::ApplicationHidden:
            case Qt::ApplicationSuspended:
                applicationDidEnterBackground();
                break;
            }
        });
        connect(app, &QCoreApplication::aboutToQuit, this, &TevrinAppDelegate::applicationWillTerminate);
    }
}

TevrinAppDelegate::~TevrinAppDelegate()
{
    // If the window is already gone the QPointer is null, and deleting null does nothing.
    delete m_window.data();
}

Window* TevrinAppDelegate::window() const
{
    return m_window;
}

MedicinalSupply* TevrinAppDelegate::viewController() const
{
    return m_viewController;
}

bool TevrinAppDelegate::applicationDidFinishLaunchingWithOptions(const QVariantMap&)
{
    if (m_window && m_viewController)
        m_window->setRootViewController(m_viewController);
    if (m_window)
        m_window->makeKeyAndVisible();
    m_userdefauls = UserDefaults::standardUserDefaults();
    m_userdefauls->setString(QStringLiteral("0"), QString::fromLatin1(SettingsKeys::isRegister));
    return true;
}
