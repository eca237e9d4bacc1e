#pragma once

#include "server/store/StoreDatabase.h"

#include <QString>
#include <QStringList>

// The condition on a post's name for a name filter, in the store's
// dialect, with its bound values: the posts whose name contains the filter
// as a plain substring.
struct NameMatch {
    // Appended to a WHERE clause (" AND ..."); empty for no filter.
    QString where;
    QStringList values;
    // The candidates come from a name index (trigrams, or the short pieces
    // of names): the query starts from them (the category and validity are
    // then tested on each, not looked up in an index) and sorts the few
    // that remain.
    bool fromCandidates = false;
    QString kindTest() const { return fromCandidates ? QStringLiteral("+kind = ?") : QStringLiteral("kind = ?"); }

    // `alongIndex`: on SQLite, test the names along the ordering index
    // instead of starting from a name index.
    static NameMatch of(StoreDatabase::Dialect dialect, const QString& nameFilter, bool alongIndex = false);
};
