// The screens when a call goes wrong: the server down, an answer slower than
// the client's patience, an error page, a cut or unreadable body, redirects,
// a reset connection and a body past the size limit. On the listing, on a
// post and on a login. No crash; a failed call says so with one toast (a
// post that did not go out says it is kept as a draft); an account reply
// that is not "0" is a refusal, whatever came with it; no overlay or footer
// stays; nothing is stored that the server did not accept; and the screen
// works again afterwards.
//
// The client's patience is the service setting transferTimeoutMs (15 s in
// the program): a request during which no data moves for that long ends as
// a transfer failure. The size limit is the setting maxResponseBytes. The
// tests shorten both.
//
// A connection reset before any answer is not a failure at once for a list
// call: Qt's HTTP layer sends the request again, at most twice, and the
// client once more on a new connection. The fault here lasts until the
// client gives up. A login or a post is never sent again.

#include "accounts/AccountScreens.h"
#include "accounts/TevrinViewController.h"
#include "foundation/CredentialStore.h"
#include "foundation/NetworkActivity.h"
#include "foundation/Paths.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "listing/ListFailurePanel.h"
#include "listing/ListingCache.h"
#include "listing/ListingScreens.h"
#include "listing/MedicinalSupply.h"
#include "platform/overlays/Alert.h"
#include "platform/overlays/Toast.h"
#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "publishing/MedicinalTrading.h"
#include "publishing/PublishingScreens.h"
#include "service/ServiceConfig.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/UserInput.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupply.h"
#include "ui_TevrinViewController.h"
#include "uikit/ActivityView.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>

#include <functional>

namespace {

using Response = TestHttpServer::Response;

// What reaches the screen: nothing (the transfer failed), or a whole answer
// that is not the agreed one. Either fails a list call or a post; on a
// login an odd answer is the account server's refusal.
enum class Outcome { TransferFailure, OddAnswer };

struct Fault {
    const char* name;
    Outcome outcome;
};

const Fault kFaults[] = {
    {"server down", Outcome::TransferFailure},      {"slower than patience", Outcome::TransferFailure},
    {"500 with an HTML page", Outcome::OddAnswer},  {"502 with a JSON message", Outcome::OddAnswer},
    {"truncated JSON", Outcome::OddAnswer},         {"body cut short", Outcome::TransferFailure},
    {"redirect to a page", Outcome::OddAnswer},     {"redirect loop", Outcome::TransferFailure},
    {"reset connection", Outcome::TransferFailure}, {"body past the size limit", Outcome::TransferFailure},
};

const QString kFailureToast = QStringLiteral("网络连接失败，请稍后重试");
// A call that changes something and went out without a readable answer.
const QString kUnknownToast = QStringLiteral("发送结果未知，请稍后重试");
bool reachedTheServer(const char* fault)
{
    return QByteArray(fault) != "server down";
}

const QByteArray kBadGateway = R"({"message":"Bad Gateway"})";
const QByteArray kErrorPage = "<html><head><title>500 Internal Server Error</title></head>"
                              "<body><h1>Internal Server Error</h1></body></html>";
const QByteArray kCutJson = R"({"result":[{"id":1,"name":"当归","standard":"统)";
const QByteArray kPortal = "<html><body>请先登录网络</body></html>";
constexpr int kPatienceMs = 800;
// The largest answer taken, small here so that the test streams little.
constexpr qint64 kSizeLimit = 64 * 1024;

class Faults : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        m_config = ServiceConfig::current();
        Screens::clear();
        registerListingScreens();
        registerPublishingScreens();
        registerAccountScreens();
        http.setHandler([this](const TestHttpServer::Request& r) { return answer(r); });
    }

    void TearDown() override
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        clearToasts();
        ServiceConfig::setCurrent(m_config);
        ScreenFixture::TearDown();
        Screens::clear();
    }

    // The normal answers of both servers, and the fault once armed for the
    // path that ends with `faultPath`.
    Response answer(const TestHttpServer::Request& r)
    {
        const QByteArray path = r.path();
        if (path == "/loop")
            return Response::redirect("/loop");
        if (path == "/elsewhere") {
            Response page = Response::text(kPortal);
            page.contentType = "text/html; charset=utf-8";
            return page;
        }
        if (m_armed > 0 && path.endsWith(m_faultPath)) {
            --m_armed;
            return faultResponse();
        }
        if (path.endsWith("DuzuVavGetInformation.ashx"))
            return Response::json(pageAnswer(r));
        if (path.endsWith("DuzuVavInsertInformation.ashx"))
            return Response::json(R"({"errno":0,"error":""})");
        return Response::text("0");  // the account server: accepted
    }

    Response faultResponse() const
    {
        const QString name = QString::fromLatin1(m_fault->name);
        if (name == "slower than patience")
            return Response::hold();
        if (name == "500 with an HTML page") {
            Response r = Response::text(kErrorPage, 500);
            r.contentType = "text/html";
            return r;
        }
        if (name == "502 with a JSON message")
            return Response::json(kBadGateway, 502);
        if (name == "truncated JSON")
            return Response::json(kCutJson);
        if (name == "body cut short")
            return Response::truncated(R"({"result":[{"id":1,"name":"当归"}],"total":1})");
        if (name == "redirect to a page")
            return Response::redirect("/elsewhere");
        if (name == "redirect loop")
            return Response::redirect("/loop");
        if (name == "reset connection")
            return Response::reset();
        if (name == "body past the size limit")
            return Response::streamed("{\"result\":[", 4 * kSizeLimit, true);
        ADD_FAILURE() << "no response for " << m_fault->name;
        return Response::close();
    }

    // The answer to a list call: page `page` of 25 posts, 10 a page.
    static QByteArray pageAnswer(const TestHttpServer::Request& r)
    {
        int page = 1;
        // The page field of the multipart body, read plainly.
        const qsizetype at = r.body.indexOf("name=\"page\"\r\n\r\n");
        if (at >= 0)
            page = qMax(1, r.body.mid(at + 15, r.body.indexOf("\r\n", at + 15) - at - 15).toInt());
        QJsonArray posts;
        for (int id = (page - 1) * 10 + 1; id <= qMin(page * 10, 25); ++id)
            posts.append(QJsonObject{{"id", id},
                                     {"name", QStringLiteral("当归%1").arg(id)},
                                     {"mobile", "13800000001"},
                                     {"price", QStringLiteral("45元/公斤")}});
        return QJsonDocument(QJsonObject{{"result", posts}, {"total", 25}}).toJson(QJsonDocument::Compact);
    }

    // Arms the fault for the next call to the path; "server down" points
    // the client at a port where nobody listens instead.
    void arm(const Fault& fault, const QByteArray& pathEnd)
    {
        m_fault = &fault;
        m_faultPath = pathEnd;
        ServiceConfig config = m_config;
        config.transferTimeoutMs = kPatienceMs;
        config.retryTransferTimeoutMs = kPatienceMs;
        config.maxResponseBytes = kSizeLimit;
        if (QByteArray(fault.name) == "server down") {
            const QString dead = deadServer();
            config.accountServer = dead;
            config.marketServer = dead + QStringLiteral("AjaxServices/");
        } else {
            config.accountServer = http.baseUrl();
            config.marketServer = http.baseUrl() + QStringLiteral("AjaxServices/");
            // A request whose connection is reset before any answer is sent
            // again by Qt's HTTP layer (twice at most), and a list call that
            // failed by a deadline or a reset once more on a new connection:
            // the fault stays until the client gives up.
            m_armed = QByteArray(fault.name) == "reset connection" ? 3 : 1;
            if (pathEnd.endsWith("DuzuVavGetInformation.ashx"))
                m_armed *= 2;
        }
        ServiceConfig::setCurrent(config);
    }

    // Back to the working server.
    void disarm()
    {
        m_armed = 0;
        ServiceConfig config = m_config;
        config.accountServer = http.baseUrl();
        config.marketServer = http.baseUrl() + QStringLiteral("AjaxServices/");
        ServiceConfig::setCurrent(config);
    }

    // A loopback base URL where nobody listens (a port just given back).
    static QString deadServer()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return QStringLiteral("http://127.0.0.1:1/");
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1/").arg(port);
    }

    // A fresh window for each case, as the program has.
    void freshWindow()
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        clearToasts();
        delete window;
        window = new Window;
        window->makeKeyAndVisible();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // Waits until no transfer runs and the condition holds.
    static bool callsEnded(const std::function<bool()>& more = [] { return true; })
    {
        return QTest::qWaitFor(
            [&] { return !NetworkActivity::instance()->isNetworkActivityIndicatorVisible() && more(); },
            kPatienceMs + 4000);
    }

    static bool overlayOn(TevrinModel* screen)
    {
        return screen->activityView() && View::superview(screen->activityView()) == screen->view();
    }
    // Any loading overlay shown in the window.
    bool anyOverlay() const
    {
        for (ActivityView* a : window->findChildren<ActivityView*>())
            if (a->isVisible())
                return true;
        return false;
    }

    // The controller whose view lies front-most in the window.
    ViewController* front() const
    {
        const QList<QWidget*> subs = View::subviews(window);
        for (auto it = subs.crbegin(); it != subs.crend(); ++it)
            if ((*it)->isVisible())
                if (ViewController* vc = ViewController::controllerOfView(*it))
                    return vc;
        return nullptr;
    }

    int requestsTo(const QByteArray& pathEnd) const
    {
        int n = 0;
        for (const TestHttpServer::Request& r : http.requests())
            if (r.path().endsWith(pathEnd))
                ++n;
        return n;
    }

    static UserDefaults* settings() { return UserDefaults::standardUserDefaults(); }
    static bool storedKey(const char* key) { return settings()->containsKey(QLatin1String(key)); }
    static QString stored(const char* key) { return settings()->stringForKey(QLatin1String(key)); }
    static void removeKey(const char* key) { settings()->removeObjectForKey(QLatin1String(key)); }

    ServiceConfig m_config;
    const Fault* m_fault = nullptr;
    QByteArray m_faultPath;
    int m_armed = 0;  // how many more calls the fault answers
};

// ---- The listing ------------------------------------------------------------

TEST_F(Faults, OnTheListing)
{
    settings()->setString(QStringLiteral("13912345678"), QLatin1String(SettingsKeys::mobileRegister));
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        freshWindow();
        // No page kept from the fault before: each fault meets a listing
        // with nothing to show in place of an answer.
        QDir(Paths::cacheDirectory()).removeRecursively();
        auto* listing = showScreen<MedicinalSupply>(QStringLiteral("MedicinalSupply"));
        ASSERT_NE(listing, nullptr);
        Ui::MedicinalSupply& ui = listing->ui();
        TableView* table = ui.table_med;
        ASSERT_TRUE(callsEnded([&] { return listing->dataArray().size() == 10 && !overlayOn(listing); }));
        ASSERT_EQ(table->tableFooterView(), listing->loadMoreView());

        // Load more under the fault.
        table->setContentOffset(QPointF(0, qMax<qreal>(0, table->contentSize().height() - table->height())));
        pump(20);
        Button* more = listing->loadMoreView();
        arm(fault, "DuzuVavGetInformation.ashx");
        ASSERT_TRUE(UserInput::tap(more));
        ASSERT_TRUE(callsEnded([&] { return !more->isSelected() || table->tableFooterView() != more; }));
        pump(50);
        EXPECT_EQ(listing->dataArray().size(), 10);
        EXPECT_FALSE(overlayOn(listing));
        EXPECT_EQ(toastTexts(), QStringList{kFailureToast});
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        EXPECT_FALSE(listing->failurePanel() && listing->failurePanel()->isShown());
        // The footer offers the page again.
        ASSERT_EQ(table->tableFooterView(), more);
        EXPECT_FALSE(more->isSelected());
        EXPECT_EQ(more->currentTitle(), QStringLiteral("加载更多"));
        disarm();
        clearToasts();
        ASSERT_TRUE(UserInput::tap(more));
        ASSERT_TRUE(callsEnded([&] { return listing->dataArray().size() == 20; }));
        EXPECT_EQ(listing->dataArray().at(10).id, 11);  // no page skipped

        // A sort change under the fault: the list is emptied first.
        disarm();
        Button* sort = ui.btn_sortTime->isVisible() ? ui.btn_sortTime : ui.btn_sortSale;
        Button* other = sort == ui.btn_sortTime ? ui.btn_sortSale : ui.btn_sortTime;
        arm(fault, "DuzuVavGetInformation.ashx");
        ASSERT_TRUE(UserInput::tap(sort));
        ASSERT_TRUE(callsEnded());
        // The overlay goes with the failure, not only with its own timer.
        WAIT_UNTIL_MS(!overlayOn(listing), 300);
        EXPECT_TRUE(listing->dataArray().isEmpty());
        EXPECT_EQ(toastTexts(), QStringList{kFailureToast});
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        // Not "no result": the failure panel, with a way to try again.
        EXPECT_EQ(table->tableFooterView(), nullptr);
        EXPECT_NE(View::superview(ui.view_noList), ui.view_content);
        ASSERT_NE(listing->failurePanel(), nullptr);
        EXPECT_TRUE(listing->failurePanel()->isVisible());
        if (fault.outcome == Outcome::TransferFailure && QByteArray(fault.name) == "slower than patience")
            WAIT_EQ(http.heldCount(), 0);  // the client gave up the connection

        // The other sort works again.
        disarm();
        clearToasts();
        ASSERT_TRUE(other->isVisible());
        ASSERT_TRUE(UserInput::tap(other));
        ASSERT_TRUE(callsEnded([&] { return listing->dataArray().size() == 10 && !overlayOn(listing); }));
        EXPECT_EQ(table->tableFooterView(), listing->loadMoreView());
        EXPECT_NE(View::superview(ui.view_noList), ui.view_content);
        EXPECT_FALSE(listing->failurePanel()->isShown());
        EXPECT_TRUE(toastTexts().isEmpty());
        EXPECT_EQ(stored(SettingsKeys::mobileRegister), QStringLiteral("13912345678"));
        grabWindow(QString::fromLatin1(fault.name).replace(u' ', u'-'));
        listing->keptPages()->flush();
    }
}

// ---- A post -------------------------------------------------------------------

TEST_F(Faults, OnAPost)
{
    const QString registered = QStringLiteral("13800001111");
    settings()->setString(registered, QLatin1String(SettingsKeys::mobileRegister));
    const char* contactKeys[] = {SettingsKeys::contact, SettingsKeys::telephone, SettingsKeys::mobile,
                                 SettingsKeys::address, SettingsKeys::company};
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        freshWindow();
        for (const char* key : contactKeys)
            removeKey(key);
        auto* form = showScreen<MedicinalTrading>(QStringLiteral("MedicinalTrading"));
        ASSERT_NE(form, nullptr);
        UserInput::retype(form->ui().txt_medName, QStringLiteral("当归"));
        UserInput::retype(form->ui().txt_contact, QStringLiteral("王先生"));
        UserInput::retype(form->ui().txt_medCellphone, QStringLiteral("13912345678"));
        const int mirrorsBefore = requestsTo("/tevrin/api/post.php");

        arm(fault, "DuzuVavInsertInformation.ashx");
        QTest::mouseClick(form->ui().btn_sendMessage, Qt::LeftButton);
        ASSERT_TRUE(callsEnded([&] { return !form->isSending(); }));
        pump(100);
        // Never "发布成功！": a post that failed is kept as a draft, and the
        // one toast says whether it went out.
        EXPECT_EQ(toastTexts(),
                  QStringList{reachedTheServer(fault.name) ? QStringLiteral("发送结果未知，已保存草稿")
                                                           : QStringLiteral("未发送，已保存草稿")});
        ASSERT_TRUE(form->draft()->load());
        EXPECT_EQ(form->draft()->load()->value(QStringLiteral("txt_medName")), QStringLiteral("当归"));
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        EXPECT_FALSE(anyOverlay());
        for (const char* key : contactKeys)
            EXPECT_FALSE(storedKey(key)) << key;
        EXPECT_EQ(requestsTo("/tevrin/api/post.php"), mirrorsBefore);
        EXPECT_EQ(front(), form);  // no listing presented
        EXPECT_EQ(form->ui().txt_medName->text(), QStringLiteral("当归"));  // the form as it was

        // Sent again, the post goes through.
        disarm();
        clearToasts();
        QTest::mouseClick(form->ui().btn_sendMessage, Qt::LeftButton);
        WAIT_UNTIL(toastTexts().contains(QStringLiteral("发布成功！")));
        EXPECT_FALSE(form->draft()->load());
        EXPECT_EQ(stored(SettingsKeys::contact), QStringLiteral("王先生"));
        WAIT_UNTIL(qobject_cast<MedicinalSupply*>(front()) != nullptr);
        ASSERT_TRUE(callsEnded());
    }
}

// ---- A login ------------------------------------------------------------------

TEST_F(Faults, OnALogin)
{
    const QString mobile = QStringLiteral("13912345678");
    const QString password = QStringLiteral("Geheim-7");
    QSignalSpy written(CredentialStore::shared(), &CredentialStore::passwordStored);
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        freshWindow();
        removeKey(SettingsKeys::mobileRegister);
        ASSERT_TRUE(QTest::qWaitFor([] { return !CredentialStore::shared()->isBusy(); }, 10000));
        written.clear();
        auto* login = showScreen<TevrinViewController>(QStringLiteral("TevrinViewController"));
        ASSERT_NE(login, nullptr);
        ASSERT_TRUE(login->ui().view_login->isVisible());
        UserInput::retype(login->ui().txt_Cellphone, mobile);
        UserInput::retype(login->ui().txt_Password, password);

        arm(fault, "user.php");
        ASSERT_TRUE(UserInput::tap(login->ui().btn_login));
        ASSERT_TRUE(callsEnded([&] { return !login->isCalling(); }));
        pump(100);
        EXPECT_FALSE(anyOverlay());
        if (fault.outcome == Outcome::TransferFailure) {
            EXPECT_EQ(toastTexts(), QStringList{reachedTheServer(fault.name) ? kUnknownToast : kFailureToast});
            EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        } else {
            EXPECT_TRUE(toastTexts().isEmpty());
            // Only an explicit 0 logs in: anything else is a refusal whose
            // message is the text that came back.
            ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
            AlertView* alert = AlertView::visibleAlerts().first();
            EXPECT_EQ(alert->title(), QStringLiteral("登录失败"));
            const QByteArray name(fault.name);
            const QByteArray expected = name == "500 with an HTML page" ? kErrorPage
                : name == "502 with a JSON message"                     ? kBadGateway
                : name == "truncated JSON"                              ? kCutJson
                                                                        : kPortal;
            EXPECT_EQ(alert->message().toStdString(), QString::fromUtf8(expected).toStdString());
            ASSERT_TRUE(UserInput::tap(alert->cancelButton()));
            WAIT_UNTIL(AlertView::visibleAlerts().isEmpty());
        }
        EXPECT_FALSE(storedKey(SettingsKeys::mobileRegister) && !stored(SettingsKeys::mobileRegister).isEmpty());
        EXPECT_FALSE(CredentialStore::shared()->isBusy());
        EXPECT_EQ(written.count(), 0);
        settings()->synchronize();
        QFile file(settings()->fileName());
        EXPECT_FALSE(file.open(QIODevice::ReadOnly) && file.readAll().contains(password.toUtf8()));
        EXPECT_TRUE(login->ui().view_login->isVisible());
        EXPECT_EQ(login->ui().txt_Cellphone->text(), mobile);
        EXPECT_EQ(front(), login);

        // The button works again, and the login goes through.
        disarm();
        clearToasts();
        ASSERT_TRUE(UserInput::tap(login->ui().btn_login));
        WAIT_UNTIL(toastTexts().contains(QStringLiteral("登录成功！")));
        EXPECT_EQ(stored(SettingsKeys::mobileRegister), mobile);
        WAIT_UNTIL(qobject_cast<MedicinalSupply*>(front()) != nullptr);
        ASSERT_TRUE(callsEnded());
    }
}

}  // namespace
