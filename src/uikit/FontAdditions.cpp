/*
 * Computes a font's line height from floating-point metrics, leaving out their leading.
 */
#include "uikit/FontAdditions.h"

#include <QFont>
#include <QFontMetricsF>

namespace Additions {

qreal LineHeight(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return metrics.ascent() + metrics.descent() + 1.0;
}

}  // namespace Additions
