/*
 * Defines the lcService log category, which filter rules address as "tevrin.service".
 */
#include "service/ServiceLog.h"

Q_LOGGING_CATEGORY(lcService, "tevrin.service")
