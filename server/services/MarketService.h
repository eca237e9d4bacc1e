#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

#include "server/ServerConfig.h"
#include "server/services/Reply.h"
#include "server/store/Store.h"

// The market web site: the paged listing and the post insert, answered in
// JSON. Blocks on storage: run it on a worker thread.
class MarketService {
public:
    using Fields = QHash<QString, QString>;
    static constexpr int pageSize = 10;
    static constexpr int maxPage = 1'000'000;

    MarketService(const ServerConfig& config, Store& store);

    Reply list(const Fields& f);
    Reply insert(const Fields& f);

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

private:
    // This thread's kept records of this service.
    QHash<qint64, QByteArray>& threadRecords() const;

    const ServerConfig& m_config;
    Store& m_store;
    quint64 m_id;
};
