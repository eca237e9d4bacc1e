#include "ListingScreens.h"

#include "MedicinalSupply.h"
#include "MedicinalSupplyItem.h"
#include "Screens.h"

void registerListingScreens()
{
    Screens::add(QStringLiteral("MedicinalSupply"), [](const QString& nibName) { return new MedicinalSupply(nibName); });
    MedicinalSupplyItem::registerNib();
}
