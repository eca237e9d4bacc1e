/*
 * Connects the account screens to the program's start: one function registers a factory for each
 * screen, the other applies the forget rule to the standard settings.
 */
#include "accounts/AccountScreens.h"

#include "accounts/AccountForm.h"
#include "accounts/ModifyPassword.h"
#include "accounts/TevrinViewController.h"
#include "accounts/userRegister.h"
#include "foundation/UserDefaults.h"
#include "shell/Screens.h"

void registerAccountScreens()
{
    // The name must equal the string passed to Screens::create(), as in
    // ModifyPassword::btn_cancel().
    Screens::add(QStringLiteral("TevrinViewController"),
                 [](const QString& nib) -> TevrinModel* { return new TevrinViewController(nib); });
    Screens::add(QStringLiteral("userRegister"),
                 [](const QString& nib) -> TevrinModel* { return new userRegister(nib); });
    Screens::add(QStringLiteral("ModifyPassword"),
                 [](const QString& nib) -> TevrinModel* { return new ModifyPassword(nib); });
}

void forgetLoginNotKept()
{
    AccountForm::forgetLoginNotKept(UserDefaults::standardUserDefaults());
}
