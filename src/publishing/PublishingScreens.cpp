/*
 * Hands the screen registry a factory that builds a new MedicinalTrading on each call.
 */
#include "publishing/PublishingScreens.h"

#include "publishing/MedicinalTrading.h"
#include "shell/Screens.h"

void registerPublishingScreens()
{
    Screens::add(QStringLiteral("MedicinalTrading"),
                 [](const QString& nibName) -> TevrinModel* { return new MedicinalTrading(nibName); });
}
