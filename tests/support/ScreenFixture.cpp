#include "tests/support/ScreenFixture.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "platform/application/Application.h"
#include "platform/overlays/Alert.h"
#include "platform/overlays/Toast.h"
#include "platform/windows/ViewController.h"
#include "service/ServiceConfig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTest>

void ScreenFixture::SetUp()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        m_topLevelsBefore.append(w);
    // Fresh settings, documents, data and cache for every test.
    UserDefaults::resetStandardUserDefaults();
    QFile::remove(UserDefaults::standardUserDefaults()->fileName());
    UserDefaults::resetStandardUserDefaults();
    QDir(Paths::documentsDirectory()).removeRecursively();
    QDir(Paths::appDataDirectory()).removeRecursively();
    QDir(Paths::cacheDirectory()).removeRecursively();

    ASSERT_TRUE(http.start());
    // A listing narrowed to one name asks for its trend beside its pages: a
    // server without one, unless a test says otherwise.
    http.setSideRoute("/AjaxServices/DuzuVavGetTrend.ashx",
                      [](const TestHttpServer::Request&) { return TestHttpServer::Response::text("", 404); });
    useServer(http.baseUrl(), http.baseUrl() + QStringLiteral("AjaxServices/"));

    Application::setOpenURLHandler([this](const QUrl& url) {
        openedUrls.append(url);
        return true;
    });

    // The fonts and the keyboard of the program, as start-up sets them.
    Application::initialize(*static_cast<QApplication*>(QCoreApplication::instance()));
    window = new Window;
    window->makeKeyAndVisible();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

void ScreenFixture::TearDown()
{
    Application::setOpenURLHandler({});
    // The views in the window go with it; then the screens, which the
    // program itself never destroys.
    delete window;
    window = nullptr;
    const auto screens = qApp->findChildren<ViewController*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(screens);
    pump();
    // Views taken out of a screen (a panel swapped away, the content a
    // screen replaced) stand alone; the program keeps them for its whole
    // run, a test ends with them.
    QList<QPointer<QWidget>> orphans;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!m_topLevelsBefore.contains(w))
            orphans.append(w);
    }
    for (const QPointer<QWidget>& w : orphans)
        delete w.data();
    m_topLevelsBefore.clear();
    pump();
    http.stop();
}

void ScreenFixture::useServer(const QString& accountServer, const QString& marketServer)
{
    ServiceConfig config = ServiceConfig::current();
    config.accountServer = accountServer;
    config.marketServer = marketServer;
    ServiceConfig::setCurrent(config);
}

ViewController* ScreenFixture::frontScreen() const
{
    ViewController* vc = window ? window->rootViewController() : nullptr;
    while (vc && vc->modalViewController())
        vc = vc->modalViewController();
    return vc;
}

QString ScreenFixture::grabWindow(const QString& name)
{
    pump(50);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString dir = QStringLiteral(TEVRIN_TEST_GRAB_DIR);
    QDir().mkpath(dir);
    const QString file = dir + QLatin1Char('/') + QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.')
        + QString::fromUtf8(info->name()) + QLatin1Char('-') + name + QStringLiteral(".png");
    window->grab().save(file);
    return file;
}

void ScreenFixture::pump(int ms)
{
    QCoreApplication::processEvents();
    if (ms > 0)
        QTest::qWait(ms);
    QCoreApplication::processEvents();
}

QStringList ScreenFixture::toastTexts()
{
    QStringList texts;
    for (Toast* t : Toast::visibleToasts())
        texts.append(t->text());
    return texts;
}

void ScreenFixture::clearToasts()
{
    for (Toast* t : Toast::visibleToasts())
        delete t;
}

AlertView* ScreenFixture::alert()
{
    const QList<AlertView*> all = AlertView::visibleAlerts();
    return all.size() == 1 ? all.first() : nullptr;
}
