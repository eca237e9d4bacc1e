#pragma once

#include "platform/windows/Window.h"
#include "shell/Screens.h"
#include "shell/TevrinModel.h"
#include "tests/support/TestHttpServer.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

// The fixture of every screen test: a real 320 x 480 window shown on the
// offscreen platform, fresh settings and documents in the test home, the
// service client pointed at a loopback HTTP server (a scripted TestHttpServer
// by default; point it at a tevrin-server process with useServer()), and
// the URLs the screens open recorded instead of handed to the desktop.
class AlertView;

class ScreenFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The service client talks to these from now on.
    void useServer(const QString& accountServer, const QString& marketServer);

    // A new screen made by its library's maker (Screens::create), its view
    // put into the window as the root view, as start-up does. Fails the test
    // (and answers nullptr) when no library added the name.
    template <typename S = TevrinModel> S* showScreen(const QString& name)
    {
        TevrinModel* screen = Screens::create(name);
        EXPECT_NE(screen, nullptr) << "no screen named " << name.toStdString();
        auto* typed = qobject_cast<S*>(screen);
        EXPECT_NE(typed, nullptr) << name.toStdString() << " is not of the asked class";
        if (!typed)
            return nullptr;
        window->setRootViewController(typed);
        return typed;
    }

    // The front-most screen: the last one presented over the root, or the root.
    ViewController* frontScreen() const;

    // Saves what the window shows as a PNG (grabs/<test>-<name>.png under the
    // build folder) and answers its path.
    QString grabWindow(const QString& name);

    // Lets queued events, timers and paints run for ms.
    static void pump(int ms = 0);

    // The texts of the toasts up, oldest first; taking them all away at once.
    static QStringList toastTexts();
    static void clearToasts();
    // The one alert up, or nullptr when none or several are.
    static AlertView* alert();

    Window* window = nullptr;
    TestHttpServer http;
    // Top-level widgets that were there before the test (kept at tear-down).
    QList<QPointer<QWidget>> m_topLevelsBefore;
    QList<QUrl> openedUrls;
};
