/*
 * Defines the log category that the listing's messages go to, named "tevrin.listing".
 */
#include "listing/ListingLog.h"

Q_LOGGING_CATEGORY(lcListing, "tevrin.listing")
