#pragma once

#include "server/store/StoreDatabase.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct AccountRecord {
    QString mobile;
    QByteArray pwhash;
    bool allowed = true;
};

// The accounts table: one row per registered number with its password hash.
class Accounts {
public:
    enum class Insert { Inserted, Exists, Failed };

    explicit Accounts(StoreDatabase& database)
        : m_db(database)
    {
    }

    Insert insertAccount(const QString& mobile, const QByteArray& pwhash, const QString& platform, qint64 now);
    // nullopt with *ok false on a storage failure, nullopt with *ok true
    // when there is no such account.
    std::optional<AccountRecord> account(const QString& mobile, bool* ok);
    bool updatePassword(const QString& mobile, const QByteArray& pwhash, qint64 now);

private:
    StoreDatabase& m_db;
};
