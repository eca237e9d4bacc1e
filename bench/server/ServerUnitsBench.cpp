// Per-request costs of the server's own units, without the network: the
// form parser on the client's listing body and the listing call on a store
// of 100,000 posts.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include "FormParser.h"
#include "MarketService.h"
#include "Seeder.h"
#include "ServerConfig.h"
#include "Store.h"

namespace {

const QByteArray kBoundary = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og";

QByteArray listingBody()
{
    const QList<QPair<QString, QString>> fields = {
        {"authkey", "5A3F9C2E7B1D4068"}, {"t", "1"}, {"type", "1"}, {"api", QStringLiteral("供货")},
        {"order", "2"}, {"name", QStringLiteral("当归")}, {"page", "1"}};
    QByteArray body = "--" + kBoundary + "\r\n";
    for (const auto& [k, v] : fields)
        body += "Content-Disposition: form-data; name=\"" + k.toUtf8() + "\"\r\n\r\n" + v.toUtf8() + "\r\n--" +
                kBoundary + "\r\n";
    return body;
}

void BM_ParseListingBody(benchmark::State& state)
{
    const QByteArray type = "multipart/form-data; boundary=" + kBoundary;
    const QByteArray body = listingBody();
    for (auto _ : state) {
        FormParser::Result r = FormParser::parse(type, body);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ParseListingBody);

struct Market {
    QTemporaryDir dir;
    ServerConfig config;
    std::unique_ptr<Store> store;
    std::unique_ptr<MarketService> market;
    Market()
    {
        config.database = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.db"));
        config.accessKey = QStringLiteral("5A3F9C2E7B1D4068");
        store = std::make_unique<Store>(config.database);
        QString error;
        if (!store->open(&error))
            qFatal("%s", qPrintable(error));
        Seeder::seedIfEmpty(*store, 100000, config.now(), config.validityDays);
        // A few posts of rare names, two and three characters long.
        QList<PostRecord> rare = Seeder::makePosts(10, config.now(), config.validityDays, 7);
        for (qsizetype i = 0; i < rare.size(); ++i) {
            rare[i].type = 1;
            rare[i].name = i % 2 ? QStringLiteral("雪莲") : QStringLiteral("冬虫夏草");
        }
        store->insertPosts(rare);
        market = std::make_unique<MarketService>(config, *store);
    }
};

std::unique_ptr<Market> g_market;

Market& market()
{
    if (!g_market)
        g_market = std::make_unique<Market>();
    return *g_market;
}

void BM_ListPage(benchmark::State& state, QString name, QString page)
{
    Market& m = market();
    const QHash<QString, QString> f = {{"authkey", m.config.accessKey}, {"type", "1"}, {"order", "2"},
                                       {"name", name}, {"page", page}};
    for (auto _ : state) {
        Reply r = m.market->list(f);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK_CAPTURE(BM_ListPage, page1, QString(), QStringLiteral("1"));
BENCHMARK_CAPTURE(BM_ListPage, page6000, QString(), QStringLiteral("6000"));
BENCHMARK_CAPTURE(BM_ListPage, name2, QStringLiteral("当归"), QStringLiteral("1"));
BENCHMARK_CAPTURE(BM_ListPage, name3, QStringLiteral("金银花"), QStringLiteral("1"));
BENCHMARK_CAPTURE(BM_ListPage, rareName2, QStringLiteral("雪莲"), QStringLiteral("1"));
BENCHMARK_CAPTURE(BM_ListPage, rareName4, QStringLiteral("冬虫夏草"), QStringLiteral("1"));

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_market)
        g_market->store->releaseThreadConnection();
    g_market.reset();
    return 0;
}
