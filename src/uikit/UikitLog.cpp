/*
 * Holds the one definition behind the lcUikit declaration, under the name tevrin.uikit.
 */
#include "uikit/UikitLog.h"

Q_LOGGING_CATEGORY(lcUikit, "tevrin.uikit")
