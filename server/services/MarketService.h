#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>

#include <atomic>

#include <optional>

#include "server/ServerConfig.h"
#include "server/services/Reply.h"
#include "server/store/Store.h"

// The market web site: the paged listing, the post insert and a
// material's price trend, answered in JSON. Blocks on storage: run it on a worker thread.
class MarketService {
public:
    using Fields = QHash<QString, QString>;
    static constexpr int pageSize = 10;
    static constexpr int maxPage = 1'000'000;

    MarketService(const ServerConfig& config, Store& store);

    Reply list(const Fields& f);
    Reply insert(const Fields& f);
    // One material's trend: per day of the last "days" (30, 90 or 365), the
    // posts of each kind and the prices of the unit most of them use.
    Reply trend(const Fields& f);

    // "page" as sent: missing, garbage or below 1 reads 1; capped at maxPage.
    static int parsePage(const QString& text);
    // A quantity as typed: a plain decimal number; nullopt otherwise.
    static std::optional<double> parseQuantity(const QString& text);
    // The record of the listing for one post.
    static QJsonObject record(const PostRecord& post);

    // Posts never change once stored, so the JSON of a listed record is
    // kept and reused by the next page that lists it: by each thread for
    // itself (no lock between the threads that list), up to this many.
    static constexpr int keptRecordsPerThread = 2048;

    // A trend's answer is kept this long and reused for the same material,
    // kinds and window (past it, while one call reads it again, the others
    // answer the kept one); a post of that material stored through this
    // server drops it at once (one stored through another server sharing
    // the store shows within this time and the time of one reading).
    static constexpr int trendLifetimeMs = 2000;
    static constexpr int keptTrends = 4096;

private:
    // This thread's kept records of this service.
    QHash<qint64, QByteArray>& threadRecords() const;

    struct KeptTrend {
        QByteArray body;
        QDeadlineTimer expires;
        bool refreshing = false;  // a call is reading it again
    };

    const ServerConfig& m_config;
    Store& m_store;
    quint64 m_id;
    QMutex m_trendsMutex;
    // By material, then by kinds, window and last day.
    QHash<QString, QHash<QString, KeptTrend>> m_trends;
    int m_keptTrendCount = 0;
    std::atomic<quint64> m_insertGeneration{0};
};
