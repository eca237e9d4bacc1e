#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Layout files loaded as loose objects: a unit that owns a layout registers
// how to build it under the layout's name, and a caller takes the first
// object of the list.
namespace Nib {

using Loader = std::function<QList<QObject*>(QObject* owner)>;

// A later registration under the same name replaces the earlier one.
void registerNib(const QString& name, Loader loader);
// The objects of the layout; an unknown name logs and gives an empty list.
QList<QObject*> loadNibNamed(const QString& name, QObject* owner);

}  // namespace Nib
