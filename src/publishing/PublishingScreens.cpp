#include "PublishingScreens.h"

#include "MedicinalTrading.h"
#include "Screens.h"

void registerPublishingScreens()
{
    Screens::add(QStringLiteral("MedicinalTrading"), [](const QString& nibName) -> TevrinModel* {
        return new MedicinalTrading(nibName);
    });
}
