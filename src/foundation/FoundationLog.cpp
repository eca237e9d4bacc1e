/*
 * Defines the logging category that the foundation code's warnings go to.
 */
#include "foundation/FoundationLog.h"

Q_LOGGING_CATEGORY(lcFoundation, "tevrin.foundation")
