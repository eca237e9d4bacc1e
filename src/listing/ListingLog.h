#pragma once

#include <QLoggingCategory>

// The log category of the market listing.
Q_DECLARE_LOGGING_CATEGORY(lcListing)
