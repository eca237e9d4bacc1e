#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace prometheus {
class Counter;
class Gauge;
class Histogram;
class Registry;
template <typename T> class Family;
}  // namespace prometheus

// The server's numbers for GET /metrics, in the Prometheus text format:
// requests by route and status with their latency, connections open, idle
// and shed, the hashing queue and its refusals, limits hit, store errors by
// kind and the store's size. Counting is thread-safe and cheap (an atomic
// add, a mutex per histogram); the gauges are read when scraped.
class Metrics {
public:
    // What is read at each scrape.
    struct Sample {
        double openConnections = 0;
        // Open connections with no request in progress (kept alive).
        double idleConnections = 0;
        double hashingBusy = 0;
        // Account calls waiting for a hashing thread.
        double hashingQueued = 0;
        // Bytes the store takes (SQLite's files, or PostgreSQL's database);
        // negative when unknown.
        double storeBytes = -1;
    };

    explicit Metrics(std::function<Sample()> sample = {});
    ~Metrics();
    Metrics(const Metrics&) = delete;
    Metrics& operator=(const Metrics&) = delete;

    // A request answered on `route` (see routeOf) with an HTTP status,
    // `seconds` after its first byte.
    void requestAnswered(std::string_view route, int status, double seconds);
    // A connection closed or refused by the server to protect the others:
    // "admit" (closed to admit a new one), "full" (refused, the table full),
    // "buffered" (503, too much held), "timeout" (408), "too_large" (413).
    void connectionShed(std::string_view reason);
    // An account call answered busy because the hashing queue was full.
    void hashingRefused();
    // A limit that answered 429 (its kind: say "per_address").
    void limitHit(std::string_view kind);
    // A store operation that failed ("connect", "post insert", ...) and the
    // kind of its failure ("connection", "statement", ...).
    void storeError(std::string_view operation, std::string_view kind);

    // Everything, in the Prometheus text exposition format (version 0.0.4).
    std::string render();

    // The route label of a request (its path, and its target as sent for
    // the action of user.php): the known calls by name, anything else
    // "other", so a scanner cannot make labels without end.
    static std::string routeOf(const QByteArray& path, const QByteArray& target = {});

private:
    std::function<Sample()> m_sample;
    std::shared_ptr<prometheus::Registry> m_registry;
    prometheus::Family<prometheus::Counter>* m_requests = nullptr;
    prometheus::Family<prometheus::Histogram>* m_latency = nullptr;
    prometheus::Family<prometheus::Counter>* m_shed = nullptr;
    prometheus::Family<prometheus::Counter>* m_limits = nullptr;
    prometheus::Family<prometheus::Counter>* m_storeErrors = nullptr;
    prometheus::Counter* m_hashingRefused = nullptr;
    prometheus::Gauge* m_open = nullptr;
    prometheus::Gauge* m_idle = nullptr;
    prometheus::Gauge* m_hashingBusy = nullptr;
    prometheus::Gauge* m_hashingQueued = nullptr;
    prometheus::Gauge* m_storeBytes = nullptr;
    std::mutex m_scrape;
};
