#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class MedicinalSupply;
class UserDefaults;
class Window;

// The application delegate: it makes the single window and the first screen,
// the market listing, and starts them. The other notifications of the
// application do nothing.
class TevrinAppDelegate : public QObject {
    Q_OBJECT
public:
    // Makes the listing's screens creatable, then the window and the first
    // screen (not shown yet).
    explicit TevrinAppDelegate(QObject* parent = nullptr);
    ~TevrinAppDelegate() override;

    Window* window() const;
    MedicinalSupply* viewController() const;

    // Puts the first screen into the window, shows the window, and writes
    // "0" under "isRegister". Answers true.
    bool applicationDidFinishLaunchingWithOptions(const QVariantMap& launchOptions = {});

    void applicationWillResignActive() {}
    void applicationDidEnterBackground() {}
    void applicationWillEnterForeground() {}
    void applicationDidBecomeActive() {}
    void applicationWillTerminate() {}
    void applicationDidReceiveMemoryWarning() {}

private:
    QPointer<Window> m_window;
    QPointer<MedicinalSupply> m_viewController;
    UserDefaults* m_userdefauls = nullptr;
};
