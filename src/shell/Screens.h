#pragma once

#include <QString>

#include <functional>

class TevrinModel;
class ViewController;

// Screens by the name of their layout. The screens of the listing, the
// publishing form and the accounts create one another (a tab, a fresh
// listing after a success, the registration screen from the login screen);
// each screen library adds its makers once at start-up, so that no screen
// library has to include another's headers.
namespace Screens {

using Maker = std::function<TevrinModel*(const QString& nibName)>;

// Makes name creatable; a second call for the same name replaces its maker.
void add(const QString& name, Maker maker);
bool has(const QString& name);

// A new screen controller for the layout name, parented to the application
// so that it lives as long as the program. nullptr, with a warning, when no
// library added that name.
TevrinModel* create(const QString& name);

// A successful login, registration, password change or post starts over on
// a fresh listing: a new "MedicinalSupply" presented over everything from
// current, without animation. Nothing happens when no listing is known.
void startOverOnFreshListing(ViewController* current);

// Forgets every maker (for tests).
void clear();

}  // namespace Screens
