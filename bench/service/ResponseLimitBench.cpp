// Peak memory of a request that meets a 400 MB body, served over loopback
// by the test server (streamed from a small piece, so the server holds
// none of it): the request must end the transfer at its limit (8 MiB by
// default) and never hold the body. VmHWM is the process's peak resident
// memory; the baseline is taken before the transfer.
#include "service/KavoRequest.h"
#include "tests/support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <zlib.h>

namespace {

qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

class Sink : public KavoRequestDelegate {
public:
    bool failed = false;
    qint64 loaded = -1;
    void requestDidFailWithError(KavoRequest*, const KavoError&) override { failed = true; }
    bool requestDidLoadRawResponse(KavoRequest*, const QByteArray& data) override
    {
        loaded = data.size();
        return true;
    }
};

void runTransfer(benchmark::State& state, const TestHttpServer::Response& response)
{
    TestHttpServer server;
    if (!server.start()) {
        state.SkipWithError("no loopback server");
        return;
    }
    const qint64 baseline = statusKb("VmHWM:");
    for (auto _ : state) {
        server.enqueue(response);
        Sink sink;
        KavoRequest request;
        request.setUrl(server.baseUrl() + "big");
        request.setHttpMethod(QStringLiteral("GET"));
        request.setDelegate(&sink);
        bool ended = false;
        QObject::connect(&request, &KavoRequest::ended, [&] { ended = true; });
        request.connect();
        QDeadlineTimer deadline(120000);
        while (!ended && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        state.counters["failed"] = sink.failed ? 1 : 0;
        state.counters["loaded_MB"] = double(sink.loaded) / (1 << 20);
    }
    state.counters["server_sent_MB"] = double(server.streamedBytes()) / (1 << 20);
    state.counters["VmHWM_before_MB"] = double(baseline) / 1024;
    state.counters["VmHWM_after_MB"] = double(statusKb("VmHWM:")) / 1024;
    state.counters["peak_growth_MB"] = double(statusKb("VmHWM:") - baseline) / 1024;
}

constexpr qint64 kHuge = 400LL * 1024 * 1024;

void BM_Body400MB_WithLength(benchmark::State& state)
{
    runTransfer(state, TestHttpServer::Response::streamed(QByteArray(64 * 1024, 'x'), kHuge));
}

void BM_Body400MB_Chunked(benchmark::State& state)
{
    runTransfer(state, TestHttpServer::Response::streamed(QByteArray(64 * 1024, 'x'), kHuge, true));
}

// 400 MB of zeros as a gzip body of about 400 KB.
void BM_Body400MB_GzipBomb(benchmark::State& state)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray gz;
    char piece[1 << 16];
    for (int i = 0; i < 400; ++i) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = uInt(zeros.size());
        const int flush = i == 399 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(piece);
            zs.avail_out = sizeof piece;
            deflate(&zs, flush);
            gz.append(piece, qsizetype(sizeof piece - zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    TestHttpServer::Response r = TestHttpServer::Response::json(gz);
    r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    runTransfer(state, r);
}

}  // namespace

// One transfer each: the figure is the memory, not the time.
BENCHMARK(BM_Body400MB_WithLength)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Body400MB_Chunked)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Body400MB_GzipBomb)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
