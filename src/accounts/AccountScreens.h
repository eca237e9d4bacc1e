#pragma once

// Adds the account screens to the screen registry (Screens.h) under their
// layout names: "TevrinViewController", "userRegister", "ModifyPassword".
void registerAccountScreens();

// At start-up, before the first screen: a login made with "保持登录状态"
// unticked is forgotten (number and password), also when the run that made
// it did not end cleanly.
void forgetLoginNotKept();
