#pragma once

#include "server/store/StoreDatabase.h"

#include <QByteArray>

// The account server's copy of each published post, kept as JSON text.
class Mirror {
public:
    explicit Mirror(StoreDatabase& database)
        : m_db(database)
    {
    }

    bool insertMirror(const QByteArray& fieldsJson, qint64 now);

private:
    StoreDatabase& m_db;
};
