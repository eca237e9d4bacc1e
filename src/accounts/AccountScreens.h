#pragma once

// Adds the account screens to the screen registry (Screens.h) under their
// layout names: "TevrinViewController", "userRegister", "ModifyPassword".
void registerAccountScreens();
