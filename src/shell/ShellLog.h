#pragma once

#include <QLoggingCategory>

// The log category of start-up, the screen base and the screens' hosting.
Q_DECLARE_LOGGING_CATEGORY(lcScreen)
