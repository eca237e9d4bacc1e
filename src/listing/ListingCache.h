#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <future>
#include <optional>
#include <utility>

class QThread;
class ListingCacheWorker;

// The answers of the last list queries, kept so that the listing can show
// them when the network is gone. A query is its kind ("type"), its order and
// its name; pages 1 to 3 of the last kQueries queries are kept, in one SQLite
// file of at most kMaxFileBytes, the query answered longest ago going first.
//
// Everything that touches the file runs on a thread of the cache's own, with
// its own connection, opened for each operation (so the file may be removed
// or replaced between two). keep() returns at once; find() waits for the
// thread. A file that is not a database, is another program's database, or
// has grown past the bound is replaced by an empty cache; a failed write
// keeps nothing. Nothing here ever stops the listing.
class ListingCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kQueries = 20;
    static constexpr int kPages = 3;
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // A kept answer and when it arrived.
    struct Page {
        QVariantMap answer;
        QDateTime keptAt;
    };

    // The file under the cache directory that the listing uses.
    static QString defaultPath();

    explicit ListingCache(const QString& path = defaultPath(), QObject* parent = nullptr);
    // Waits until what was handed to keep() is written (so does the
    // application's quitting).
    ~ListingCache() override;

    QString path() const { return m_path; }

    // Whether the answer of a list call with these parameters is kept at
    // all (a page from 1 to kPages).
    static bool isKeptPage(const QVariantMap& params);

    // Keeps the answer of a list call with these parameters (written later,
    // on the cache's thread), replacing what was kept for the same page.
    void keep(const QVariantMap& params, const QVariantMap& answer, const QDateTime& at = QDateTime::currentDateTime());
    // The kept answer for a list call with these parameters, if any.
    std::optional<Page> find(const QVariantMap& params);
    // Starts reading the page for these parameters now, on the cache's
    // thread, so that a find() for them soon after waits less.
    void prefetch(const QVariantMap& params);
    // The trend of one material over a window of days, kept beside the
    // pages as a query of its own (it counts among the kQueries).
    void keepTrend(const QString& name, int days, const QVariantMap& answer,
                   const QDateTime& at = QDateTime::currentDateTime());
    std::optional<Page> findTrend(const QString& name, int days);
    // Waits until everything handed to keep() so far is written.
    void flush();

private:
    using Found = std::optional<std::pair<QByteArray, qint64>>;

    QThread* thread();
    static bool isSameKey(const QVariantMap& a, const QVariantMap& b);
    static QVariantMap trendKey(const QString& name, int days);

    QString m_path;
    QThread* m_thread = nullptr;
    ListingCacheWorker* m_worker = nullptr;
    std::shared_future<Found> m_prefetched;
    QVariantMap m_prefetchedParams;
};
