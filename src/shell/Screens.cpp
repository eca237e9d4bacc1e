/*
 * Keeps one process-wide table from layout names to maker functions and builds screens from it on
 * demand. A maker must be added before create() asks for its name.
 */
#include "shell/Screens.h"

#include "platform/windows/ScreenSwitch.h"
#include "shell/ShellLog.h"
#include "shell/TevrinModel.h"

#include <QCoreApplication>
#include <QHash>

namespace {

QHash<QString, Screens::Maker>& makers()
{
    static QHash<QString, Screens::Maker> m;
    return m;
}

}  // namespace

namespace Screens {

void add(const QString& name, Maker maker)
{
    makers().insert(name, std::move(maker));
}

bool has(const QString& name)
{
    return makers().contains(name);
}

TevrinModel* create(const QString& name)
{
    const auto it = makers().constFind(name);
    if (it == makers().constEnd()) {
        qCWarning(lcScreen) << "no screen is known by the name" << name;
        return nullptr;
    }
    TevrinModel* screen = (*it)(name);
    // A parent the maker has set is kept; only a screen without one is given to the application. A
    // maker may also return null, which is passed on.
    if (screen && !screen->parent())
        screen->setParent(QCoreApplication::instance());
    return screen;
}

void startOverOnFreshListing(ViewController* current)
{
    if (TevrinModel* listing = create(QStringLiteral("MedicinalSupply")))
        ScreenSwitch::startOver(current, listing);
}

void clear()
{
    makers().clear();
}

}  // namespace Screens
