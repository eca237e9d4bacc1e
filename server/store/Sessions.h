#pragma once

#include "server/store/StoreDatabase.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The sessions of the accounts: one row per session, kept by the hash of
// its token (never the token itself) with its account number and expiry;
// and the client addresses each number has logged in from.
class Sessions {
public:
    explicit Sessions(StoreDatabase& database)
        : m_db(database)
    {
    }

    // Keeps a new session (and lets go of the number's expired ones).
    bool create(const QByteArray& tokenHash, const QString& mobile, qint64 expiresAt, qint64 now);
    // The account number of a session that has not expired; nullopt with
    // *ok false on a storage failure, with *ok true when there is none.
    std::optional<QString> accountOf(const QByteArray& tokenHash, qint64 now, bool* ok);
    // Ends every session of the number but `keep` (empty: all of them).
    bool endOthers(const QString& mobile, const QByteArray& keep);

    // Notes that the number logged in from the client address.
    bool noteAddress(const QString& mobile, const QString& address, qint64 now);
    // Whether the number has logged in from the client address since
    // `since`; -1 on failure.
    int knownAddress(const QString& mobile, const QString& address, qint64 since);

private:
    StoreDatabase& m_db;
};
