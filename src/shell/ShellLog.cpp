/*
 * Defines the lcScreen log category, which filter rules address as "tevrin.screen".
 */
#include "shell/ShellLog.h"

Q_LOGGING_CATEGORY(lcScreen, "tevrin.screen")
