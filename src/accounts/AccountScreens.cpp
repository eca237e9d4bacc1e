#include "AccountScreens.h"

#include "AccountForm.h"
#include "ModifyPassword.h"
#include "Screens.h"
#include "TevrinViewController.h"
#include "UserDefaults.h"
#include "userRegister.h"

void registerAccountScreens()
{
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
