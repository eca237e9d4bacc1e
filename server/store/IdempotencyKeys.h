#pragma once

#include "server/store/StoreDatabase.h"

#include <QByteArray>
#include <QString>

// The outcomes of calls that carried an Idempotency-Key: one row per key,
// with the digest of the call it came with (route and fields) and, once the
// call has run, its answer. Rows older than the keeping time are let go as
// new keys are claimed. Held in the store, so every server on it and every
// restart sees the same outcomes.
class IdempotencyKeys {
public:
    explicit IdempotencyKeys(StoreDatabase& database)
        : m_db(database)
    {
    }

    struct Outcome {
        enum class State {
            Claimed,  // new: the caller runs the call, then complete()s it
            Done,  // the same call ran before: its answer is below
            Running,  // the same call is running now
            OtherCall,  // the key came with another call
            Failed,  // the store could not be read or written
        };
        State state = State::Failed;
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };

    // Claims the key for the call of this digest at `now`, forgetting keys
    // claimed at or before `forgetBefore`.
    Outcome claim(const QString& key, const QString& digest, qint64 now, qint64 forgetBefore);
    // Keeps the answer of a claimed key.
    bool complete(const QString& key, int status, const QByteArray& contentType, const QByteArray& body);
    // Gives up a claimed key (the call could not run): a repeat runs it.
    bool release(const QString& key);

private:
    StoreDatabase& m_db;
};
