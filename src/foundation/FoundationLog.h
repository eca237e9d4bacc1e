#pragma once

#include <QLoggingCategory>

// Diagnostic lines of the foundation library. They never carry settings
// values or passwords.
Q_DECLARE_LOGGING_CATEGORY(lcFoundation)
