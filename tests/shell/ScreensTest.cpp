/*
 * Checks how screens are made by name and shown, what the accessibility helpers report, and that
 * the server process answers over HTTP. The screen tests share a fixture that registers a maker
 * for Plain after the base set-up and empties the registry after the base tear-down. A test then
 * either asks the registry for a screen directly or has the fixture show one in its window. The
 * server test needs no fixture: it starts its own process and sends it a request.
 */
#include "shell/Screens.h"
#include "platform/views/View.h"
#include "shell/TevrinModel.h"
#include "tests/support/AccessibilityCheck.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/ServerProcess.h"

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class Plain : public TevrinModel {
    Q_OBJECT
public:
    using TevrinModel::TevrinModel;
    // Counts loads, so a test can tell that showing the screen loaded it exactly once.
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
        // The registry belongs to no fixture object, so a maker left in it would still be there
        // for the next test.
        Screens::clear();
    }
};

TEST_F(ScreensTest, MakersCreateLongLivedScreensByName)
{
    EXPECT_EQ(Screens::create(QStringLiteral("Unknown")), nullptr);
    auto* screen = qobject_cast<Plain*>(Screens::create(QStringLiteral("Plain")));
    ASSERT_NE(screen, nullptr);
    // The application is the parent and so owns the screen; the test must not delete it.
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
    // The picture is in device pixels: at a ratio of 2 it measures 640 by 960.
    EXPECT_EQ(shot.size(), QSize(320, 480) * window->devicePixelRatio());
}

TEST_F(ScreensTest, TheAccessibilityWalkFindsUnnamedControlsAndTabsAgainstTheLayout)
{
    Plain* screen = showScreen<Plain>(QStringLiteral("Plain"));
    ASSERT_NE(screen, nullptr);
    auto* field = new QLineEdit(screen->view());
    field->setObjectName(QStringLiteral("txt_name"));
    field->setGeometry(16, 200, 200, 31);
    auto* icon = new QPushButton(screen->view());
    icon->setObjectName(QStringLiteral("btn_dial"));
    icon->setGeometry(16, 100, 44, 44);
    auto* send = new QPushButton(QStringLiteral("发布"), screen->view());
    send->setObjectName(QStringLiteral("btn_send"));
    send->setGeometry(16, 300, 288, 44);
    for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(icon), static_cast<QWidget*>(send)})
        w->show();
    // Tab goes from the field at y 200 up to the icon at y 100, then down to the button at y 300.
    // Only the first step runs against the layout, hence the single entry expected below.
    QWidget::setTabOrder(field, icon);
    QWidget::setTabOrder(icon, send);

    const QStringList unnamed = AccessibilityCheck::unnamedControls(screen->view());
    // The field and the icon button have no name; the third control takes its name from its text.
    EXPECT_EQ(unnamed.size(), 2) << unnamed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(AccessibilityCheck::tabOrderAgainstLayout(screen->view()).size(), 1);

    field->setAccessibleName(QStringLiteral("药材名称"));
    icon->setText(QStringLiteral("拨打"));
    // The order is now y 100, 200, 300, which reads downwards throughout.
    QWidget::setTabOrder(icon, field);
    QWidget::setTabOrder(field, send);
    EXPECT_TRUE(AccessibilityCheck::unnamedControls(screen->view()).isEmpty());
    EXPECT_TRUE(AccessibilityCheck::tabOrderAgainstLayout(screen->view()).isEmpty())
        << AccessibilityCheck::tabOrder(screen->view()).join(QLatin1Char(' ')).toStdString();
}

TEST(ServerProcess, ServesTheListingOnLoopback)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--seed"), QStringLiteral("5")})) << server.log().toStdString();
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("healthz"))));
    // The reply finishes from the event loop, which first runs in wait(), so the spy cannot miss
    // the signal.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();
}

}  // namespace

#include "ScreensTest.moc"
