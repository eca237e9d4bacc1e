// The program on a bad network, against tevrin-server behind a
// fault-injecting proxy. A partition that heals while the listing waits:
// its call runs out of patience on the dead connection and goes again on a
// new one, and the listing is painted after the heal. The durations are the
// service settings, shortened: the mechanism is what is tested, not the
// wall time.
#include "tests/journeys/JourneyFixture.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "listing/MedicinalSupply.h"
#include "platform/views/TableView.h"
#include "service/ServiceConfig.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupply.h"

#include <QTest>
#include <QUrl>

namespace {

class BadNetwork : public JourneyFixture {};

}  // namespace

TEST_F(BadNetwork, APartitionThatHealsWhileTheListingWaitsEndsInAPaintedListing)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--seed"), QStringLiteral("30")})) << server.log().toStdString();
    FaultProxy proxy(quint16(QUrl(server.baseUrl()).port()));
    ASSERT_TRUE(proxy.listen());
    useServer(proxy.baseUrl(), proxy.baseUrl() + QStringLiteral("AjaxServices/"));
    ServiceConfig c = ServiceConfig::current();
    c.transferTimeoutMs = 1500;
    c.retryTransferTimeoutMs = 3000;
    c.listDeadlineMs = 6000;
    c.retryDeadlineMs = 6000;
    ServiceConfig::setCurrent(c);
    UserDefaults::standardUserDefaults()->setString(QStringLiteral("13912345678"),
                                                    QLatin1String(SettingsKeys::mobileRegister));

    proxy.partition();
    launch();
    MedicinalSupply* listing = app->viewController();
    ASSERT_NE(listing, nullptr);
    QTest::qWait(500);
    EXPECT_TRUE(listing->dataArray().isEmpty());
    proxy.heal();
    WAIT_UNTIL_MS(listing->dataArray().size() == 10, 15000);
    EXPECT_EQ(listing->ui().table_med->numberOfRowsInSection(0), 10);
    EXPECT_GE(proxy.connections(), 2);
    EXPECT_TRUE(toastTexts().isEmpty());
}
