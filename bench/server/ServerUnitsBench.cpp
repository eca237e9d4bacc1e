// Per-request costs of the server's own units, without the network: the
// form parser on the client's listing body, the listing call on a store of
// 100,000 posts, and a login checked against its account next to one the
// guessing limit refuses (checked against the decoy hash: both should take
// as long, so that the time does not tell that the limit is on).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include "server/ServerConfig.h"
#include "server/http/FormParser.h"
#include "server/services/AccountService.h"
#include "server/services/MarketService.h"
#include "server/store/Seeder.h"
#include "server/store/Store.h"

namespace {

const QByteArray kBoundary = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og";

QByteArray listingBody()
{
    const QList<QPair<QString, QString>> fields = {
        {"authkey", "5A3F9C2E7B1D4068"},  {"t", "1"},   {"type", "1"}, {"api", QStringLiteral("供货")}, {"order", "2"},
        {"name", QStringLiteral("当归")}, {"page", "1"}};
    QByteArray body = "--" + kBoundary + "\r\n";
    for (const auto& [k, v] : fields)
        body += "Content-Disposition: form-data; name=\"" + k.toUtf8() + "\"\r\n\r\n" + v.toUtf8() + "\r\n--"
            + kBoundary + "\r\n";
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
        store->posts().insertPosts(rare);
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
    const QHash<QString, QString> f
        = {{"authkey", m.config.accessKey}, {"type", "1"}, {"order", "2"}, {"name", name}, {"page", page}};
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

struct Accounts {
    QTemporaryDir dir;
    ServerConfig config;
    std::unique_ptr<Store> store;
    std::unique_ptr<AccountService> accounts;
    Accounts()
    {
        config.database = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("accounts.db"));
        config.accessKey = QStringLiteral("5A3F9C2E7B1D4068");
        config.hashCost = ServerConfig::HashCost::Interactive;
        store = std::make_unique<Store>(config.database);
        QString error;
        if (!store->open(&error))
            qFatal("%s", qPrintable(error));
        accounts = std::make_unique<AccountService>(config, *store);
        for (const char* mobile : {"13912345678", "13812345678"})
            accounts->registerAccount({{"mobile", QString::fromLatin1(mobile)}, {"passwd", "secret-1"}},
                                      QHostAddress::LocalHost);
        // The second number's limit is on: five misses from this address.
        for (int i = 0; i < config.maxFailures; ++i)
            accounts->login(login("13812345678", "guess"), QHostAddress::LocalHost);
    }
    QHash<QString, QString> login(const char* mobile, const char* passwd) const
    {
        return {{"authkey", config.accessKey},
                {"mobile", QString::fromLatin1(mobile)},
                {"passwd", QString::fromLatin1(passwd)}};
    }
};

std::unique_ptr<Accounts> g_accounts;

Accounts& accounts()
{
    if (!g_accounts)
        g_accounts = std::make_unique<Accounts>();
    return *g_accounts;
}

// The right password: checked against the account's hash (and its miss
// taken back, so the limit never comes on).
void BM_LoginChecked(benchmark::State& state)
{
    Accounts& a = accounts();
    const auto f = a.login("13912345678", "secret-1");
    for (auto _ : state) {
        Reply r = a.accounts->login(f, QHostAddress::LocalHost);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LoginChecked)->Unit(benchmark::kMillisecond);

// The limit is on: refused, after a check against the decoy hash.
void BM_LoginRefused(benchmark::State& state)
{
    Accounts& a = accounts();
    const auto f = a.login("13812345678", "guess");
    for (auto _ : state) {
        Reply r = a.accounts->login(f, QHostAddress::LocalHost);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LoginRefused)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_market)
        g_market->store->releaseThreadConnection();
    g_market.reset();
    if (g_accounts)
        g_accounts->store->releaseThreadConnection();
    g_accounts.reset();
    return 0;
}
