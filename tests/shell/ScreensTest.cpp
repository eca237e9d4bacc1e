#include "ScreenFixture.h"
#include "Screens.h"
#include "ServerProcess.h"
#include "TevrinModel.h"
#include "View.h"

#include <QCoreApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class Plain : public TevrinModel {
    Q_OBJECT
public:
    using TevrinModel::TevrinModel;
    int setUps = 0;
    void viewDidLoad() override { ++setUps; }
};

class ScreensTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        Screens::add(QStringLiteral("Plain"), [](const QString& nib) { return new Plain(nib); });
    }
    void TearDown() override
    {
        ScreenFixture::TearDown();
        Screens::clear();
    }
};

TEST_F(ScreensTest, MakersCreateLongLivedScreensByName)
{
    EXPECT_EQ(Screens::create(QStringLiteral("Unknown")), nullptr);
    auto* screen = qobject_cast<Plain*>(Screens::create(QStringLiteral("Plain")));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->parent(), QCoreApplication::instance());
    EXPECT_EQ(screen->nibName(), QStringLiteral("Plain"));
}

TEST_F(ScreensTest, AShownScreenIsTheWindowsRootAndIsDrawn)
{
    Plain* screen = showScreen<Plain>(QStringLiteral("Plain"));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->setUps, 1);
    EXPECT_EQ(View::superview(screen->view()), window);
    EXPECT_EQ(frontScreen(), screen);
    const QImage shot(grabWindow(QStringLiteral("plain")));
    EXPECT_EQ(shot.size(), QSize(320, 480) * window->devicePixelRatio());
}

TEST(ServerProcess, ServesTheListingOnLoopback)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--seed"), QStringLiteral("5")})) << server.log().toStdString();
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("healthz"))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();
}

} // namespace

#include "ScreensTest.moc"
