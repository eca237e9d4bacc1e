#pragma once

#include <QList>

#include "server/store/Store.h"

// Demo posts for an empty store: real material names, grades ("standard"),
// provinces, units and prices, with made-up contacts and numbers, and a
// year of history for the price trends.
namespace Seeder {

inline constexpr quint32 kDefaultSeed = 20261218;
inline constexpr int kMaxHistory = 8000;

// `count` posts, deterministic for a given `seed`, posted over the days
// before `now` (all still valid with `validityDays`), then `history` more
// over the past year whose validity has ended (so they are not listed, only
// drawn in the trends), of the six materials traded most. Prices follow one path a material (a walk with a
// season, the purchase side under the supply side by a spread that opens
// now and then).
QList<PostRecord> makePosts(int count, qint64 now, int validityDays, quint32 seed = kDefaultSeed, int history = 0);

// The history that comes with `count` seeded posts: 20 a post, at most
// kMaxHistory.
int historyFor(int count);

// Fills the store with `count` posts and their history when it lists none
// (it is empty, or every post in it has expired). Returns the number of
// listed posts added (0 when posts are listed), or -1 on failure.
int seedIfEmpty(Store& store, int count, qint64 now, int validityDays);

}  // namespace Seeder
