// Resident memory of the client holding 10,000 posts, next to the client
// at start-up. The real root screen, in a real window on the platform of
// the environment, talks to tevrin-server (seeded with twice as many posts,
// of which some have expired, in a process of its own); the resident set is read once the first page is
// shown and again once load-more has brought in every page.
//   memory_bench [posts]        (default 10000)
#include "app/TevrinAppDelegate.h"
#include "bench/startup/BenchServer.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "listing/ListingScreens.h"
#include "listing/MedicinalSupply.h"
#include "platform/windows/Window.h"
#include "service/ServiceConfig.h"
#include "shell/Screens.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

double residentMib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray status = f.readAll();
    const auto m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(status));
    return m.hasMatch() ? m.captured(1).toDouble() / 1024.0 : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QApplication app(argc, argv);
    const int posts = argc > 1 ? qMax(10, atoi(argv[1])) : 10000;

    QProcess server;
    const QString base = startBenchServer(server, home.path(), posts * 2);
    if (base.isEmpty())
        return 1;
    ServiceConfig config = ServiceConfig::current();
    config.accountServer = base;
    config.marketServer = base + QStringLiteral("AjaxServices/");
    config.accessKey = QStringLiteral(TEVRIN_ACCESS_KEY);
    ServiceConfig::setCurrent(config);
    UserDefaults::standardUserDefaults()->setString(QStringLiteral("13812345678"),
                                                    QLatin1String(SettingsKeys::mobileRegister));

    TevrinAppDelegate delegate;
    delegate.applicationDidFinishLaunchingWithOptions();
    MedicinalSupply* listing = delegate.viewController();
    if (!listing || !QTest::qWaitFor([&] { return !listing->dataArray().isEmpty(); }, 20000)) {
        std::fprintf(stderr, "memory_bench: no first page\n");
        return 1;
    }
    QTest::qWait(200);
    const double atStart = residentMib();
    const qsizetype firstPage = listing->dataArray().size();
    while (listing->dataArray().size() < posts) {
        const qsizetype held = listing->dataArray().size();
        listing->dataGrow();
        if (!QTest::qWaitFor([&] { return listing->dataArray().size() > held; }, 20000)) {
            std::fprintf(stderr, "memory_bench: a page did not come (%lld held)\n", qlonglong(held));
            return 1;
        }
    }
    QTest::qWait(200);
    const double full = residentMib();
    server.terminate();
    server.waitForFinished(10000);
    std::printf("resident at start-up (first page of %lld shown): %.1f MiB\n", qlonglong(firstPage), atStart);
    std::printf("resident with %lld posts held:                   %.1f MiB\n", qlonglong(listing->dataArray().size()),
                full);
    std::printf("difference: %.1f MiB\n", full - atStart);
    return 0;
}
