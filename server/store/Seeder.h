#pragma once

#include <QList>

#include "server/store/Store.h"

// Demo posts for an empty store: real material names, grades ("standard"),
// provinces, units and prices, with made-up contacts and numbers.
namespace Seeder {

// `count` posts, deterministic for a given `seed`, posted over the days
// before `now` (all still valid with `validityDays`).
QList<PostRecord> makePosts(int count, qint64 now, int validityDays, quint32 seed = 20261218);

// Fills the store with `count` posts when it lists none (it is empty, or
// every post in it has expired). Returns the number added (0 when posts are
// listed), or -1 on failure.
int seedIfEmpty(Store& store, int count, qint64 now, int validityDays);

}  // namespace Seeder
