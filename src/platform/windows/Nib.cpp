/*
 * Keeps one process-wide table from layout name to builder function; loading a name runs its
 * builder with the given owner and hands back whatever that returns.
 */
#include "platform/windows/Nib.h"

#include "platform/PlatformLog.h"

#include <QHash>

namespace {
QHash<QString, Nib::Loader>& registry()
{
    // Built on first use, so a registration made during static initialisation already finds the
    // table.
    static QHash<QString, Nib::Loader> loaders;
    return loaders;
}
}  // namespace

namespace Nib {

void registerNib(const QString& name, Loader loader)
{
    if (loader)
        registry().insert(name, std::move(loader));
    else
        registry().remove(name);
}

QList<QObject*> loadNibNamed(const QString& name, QObject* owner)
{
    const auto it = registry().constFind(name);
    if (it == registry().constEnd()) {
        qCWarning(lcPlatform).noquote() << "no layout named" << name;
        return {};
    }
    return (*it)(owner);
}

}  // namespace Nib
