#pragma once

#include "server/store/StoreDatabase.h"

#include <QString>

// The ledger of wrong passwords behind the guessing limit: one row per
// miss, by number and client address; misses older than the limit's window
// are let go as new ones are noted.
class LoginMisses {
public:
    explicit LoginMisses(StoreDatabase& database)
        : m_db(database)
    {
    }

    // The misses of a number after `since` (only those up to the row
    // `upTo`, when given), from one client address or (address null) from
    // all; -1 on failure.
    int failuresSince(const QString& mobile, qint64 since, qint64 upTo = -1, const QString& address = QString());
    // Notes a miss from a client address (forgetting those at or before
    // `forgetBefore`); its row id, or -1 on failure.
    qint64 recordFailure(const QString& mobile, const QString& address, qint64 now, qint64 forgetBefore);
    bool dropFailure(qint64 id);
    // Forgets the misses of a number from one client address.
    bool clearFailures(const QString& mobile, const QString& address);

private:
    StoreDatabase& m_db;
};
