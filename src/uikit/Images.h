#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The client's own pictures by the names the code uses: "A-2.png", "电话"
// (".png" may be left out). Each picture exists at 1x and 2x; the 2x one is
// taken on a high-DPI screen and then carries a device pixel ratio of 2, so
// its size in points is the same at both scales.
namespace Images {

// The picture for the application's device pixel ratio; a null pixmap (and
// a log line) for an unknown name.
QPixmap named(const QString& name);
// The picture for a given device pixel ratio: 2x above 1.0, else 1x.
QPixmap named(const QString& name, qreal devicePixelRatio);
// Both scales in one icon.
QIcon icon(const QString& name);
// True when a picture of that name exists.
bool exists(const QString& name);

}  // namespace Images
