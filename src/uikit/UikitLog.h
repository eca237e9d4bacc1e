#pragma once

#include <QLoggingCategory>

// Diagnostic lines of the UI kit (pictures, myButton's touch line).
Q_DECLARE_LOGGING_CATEGORY(lcUikit)
