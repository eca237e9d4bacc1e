#pragma once

// Makes the listing's screens creatable by name (Screens::create): the
// market listing "MedicinalSupply", and its cell layout "MedicinalSupplyItem"
// in the layout registry. Call once at start-up.
void registerListingScreens();
