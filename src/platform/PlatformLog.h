#pragma once

#include <QLoggingCategory>

// Diagnostic lines of the platform layer (windows, views, alerts, layouts).
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
