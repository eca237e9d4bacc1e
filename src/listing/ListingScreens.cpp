#include "listing/ListingScreens.h"

#include "listing/MarketTrend.h"
#include "listing/MedicinalSupply.h"
#include "listing/MedicinalSupplyItem.h"
#include "shell/Screens.h"

void registerListingScreens()
{
    Screens::add(QStringLiteral("MedicinalSupply"),
                 [](const QString& nibName) { return new MedicinalSupply(nibName); });
    Screens::add(QStringLiteral("MarketTrend"), [](const QString& nibName) { return new MarketTrend(nibName); });
    MedicinalSupplyItem::registerNib();
}
