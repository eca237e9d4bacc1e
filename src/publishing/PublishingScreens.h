#pragma once

// Adds the publishing library's screens to the registry of src/shell/Screens.h:
// "MedicinalTrading", the post form.
void registerPublishingScreens();
