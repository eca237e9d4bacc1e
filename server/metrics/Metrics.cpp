#include "server/metrics/Metrics.h"

#include <QUrl>
#include <QUrlQuery>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

namespace {
// Seconds: a listing page takes about a millisecond, a login the time of
// its hash (tens to hundreds of milliseconds).
const prometheus::Histogram::BucketBoundaries kLatencyBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                              0.1,    0.25,  0.5,    1,     2.5,  5,     10};

std::string label(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        if (c == ' ')
            c = '_';
    return s;
}
}  // namespace

Metrics::Metrics(std::function<Sample()> sample)
    : m_sample(std::move(sample))
    , m_registry(std::make_shared<prometheus::Registry>())
{
    using namespace prometheus;
    m_requests = &BuildCounter()
                      .Name("tevrin_http_requests_total")
                      .Help("Requests answered, by route and HTTP status")
                      .Register(*m_registry);
    m_latency = &BuildHistogram()
                     .Name("tevrin_http_request_duration_seconds")
                     .Help("Time from a request's first byte to its answer, by route")
                     .Register(*m_registry);
    m_shed = &BuildCounter()
                  .Name("tevrin_http_connections_shed_total")
                  .Help("Connections the server closed or refused to protect the others, by reason")
                  .Register(*m_registry);
    m_limits = &BuildCounter()
                    .Name("tevrin_limits_hit_total")
                    .Help("Requests answered 429 by a limit, by kind")
                    .Register(*m_registry);
    m_storeErrors = &BuildCounter()
                         .Name("tevrin_store_errors_total")
                         .Help("Store operations that failed, by operation and kind of failure")
                         .Register(*m_registry);
    m_hashingRefused = &BuildCounter()
                            .Name("tevrin_hashing_refused_total")
                            .Help("Account calls answered busy: every hashing thread busy and the queue full")
                            .Register(*m_registry)
                            .Add({});
    auto gauge = [this](const char* name, const char* help) {
        return &BuildGauge().Name(name).Help(help).Register(*m_registry).Add({});
    };
    m_open = gauge("tevrin_http_connections_open", "Open connections");
    m_idle = gauge("tevrin_http_connections_idle", "Open connections with no request in progress");
    m_hashingBusy = gauge("tevrin_hashing_busy", "Account calls being hashed");
    m_hashingQueued = gauge("tevrin_hashing_queue_depth", "Account calls waiting for a hashing thread");
    m_storeBytes = gauge("tevrin_store_size_bytes", "Bytes the store takes on disk");
}

Metrics::~Metrics() = default;

void Metrics::requestAnswered(std::string_view route, int status, double seconds)
{
    const std::string r(route);
    m_requests->Add({{"route", r}, {"status", std::to_string(status)}}).Increment();
    m_latency->Add({{"route", r}}, kLatencyBuckets).Observe(seconds);
}

void Metrics::connectionShed(std::string_view reason)
{
    m_shed->Add({{"reason", label(reason)}}).Increment();
}

void Metrics::hashingRefused()
{
    m_hashingRefused->Increment();
}

void Metrics::limitHit(std::string_view kind)
{
    m_limits->Add({{"kind", label(kind)}}).Increment();
}

void Metrics::storeError(std::string_view operation, std::string_view kind)
{
    m_storeErrors->Add({{"operation", label(operation)}, {"kind", label(kind)}}).Increment();
}

std::string Metrics::render()
{
    std::lock_guard lock(m_scrape);
    if (m_sample) {
        const Sample s = m_sample();
        m_open->Set(s.openConnections);
        m_idle->Set(s.idleConnections);
        m_hashingBusy->Set(s.hashingBusy);
        m_hashingQueued->Set(s.hashingQueued);
        m_storeBytes->Set(s.storeBytes);
    }
    return prometheus::TextSerializer().Serialize(m_registry->Collect());
}

std::string Metrics::routeOf(const QByteArray& path, const QByteArray& target)
{
    if (path == "/tevrin/api/user.php") {
        const QString action = QUrlQuery(QUrl::fromEncoded(target)).queryItemValue(QStringLiteral("action"));
        if (action == QLatin1String("login") || action == QLatin1String("reg") || action == QLatin1String("passwd"))
            return "user_" + action.toStdString();
        return "user_other";
    }
    if (path == "/tevrin/api/post.php")
        return "post_mirror";
    if (path == "/AjaxServices/DuzuVavGetInformation.ashx")
        return "list";
    if (path == "/AjaxServices/DuzuVavInsertInformation.ashx")
        return "insert";
    if (path == "/healthz")
        return "healthz";
    if (path == "/readyz")
        return "readyz";
    if (path == "/metrics")
        return "metrics";
    return "other";
}
