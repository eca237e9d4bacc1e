#pragma once

#include <QtGlobal>

class QFont;

namespace Additions {

// The height of one line of text in the font, in points: the ascent above
// the baseline plus the descent below it, plus 1.
qreal LineHeight(const QFont& font);

}  // namespace Additions
