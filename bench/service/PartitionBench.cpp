// From a partition to the user being told: a list call and a post sent
// while every byte is lost (the connection is accepted, then nothing moves
// either way), with the service settings as the program has them. The list
// call runs out of patience, is sent once more on a new connection, and
// fails; the post fails once. Real time, one call per iteration (each takes
// seconds).

#include "service/DSTevrin.h"
#include "service/KavoRequest.h"
#include "service/ServiceConfig.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

struct Told : KavoRequestDelegate {
    bool failed = false;
    bool done = false;
    void requestDidFailWithError(KavoRequest*, const KavoError&) override { failed = done = true; }
    void requestDidLoad(KavoRequest*, const QVariant&) override { done = true; }
    bool requestDidLoadRawResponse(KavoRequest*, const QByteArray&) override { return false; }
};

void tellAfterPartition(benchmark::State& state, bool list)
{
    TestHttpServer server;
    FaultProxy proxy(server.port());
    if (!proxy.listen()) {
        state.SkipWithError("no loopback port");
        return;
    }
    ServiceConfig c = ServiceConfig::defaults();
    c.marketServer = proxy.baseUrl() + QStringLiteral("AjaxServices/");
    ServiceConfig::setCurrent(c);
    proxy.partition();
    for (auto _ : state) {
        Told told;
        QElapsedTimer timer;
        timer.start();
        const QVariantMap params{{"authkey", c.accessKey}, {"type", "1"}, {"page", "1"}};
        if (list)
            DSTevrin::list(params, &told);
        else
            DSTevrin::post(params, &told, DSTevrin::newIdempotencyKey());
        QDeadlineTimer limit(120000);
        while (!told.done && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!told.failed)
            state.SkipWithError("the call was not told as failed");
    }
}

void BM_ListCallToldAfterPartition(benchmark::State& state)
{
    tellAfterPartition(state, true);
}
void BM_PostToldAfterPartition(benchmark::State& state)
{
    tellAfterPartition(state, false);
}

}  // namespace

BENCHMARK(BM_ListCallToldAfterPartition)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PostToldAfterPartition)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
