#pragma once

#include <QLoggingCategory>

// Diagnostic lines of the service client. They never carry parameter values,
// passwords or the access key.
Q_DECLARE_LOGGING_CATEGORY(lcService)
