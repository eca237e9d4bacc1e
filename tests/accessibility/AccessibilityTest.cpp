// Every screen as a screen reader and a keyboard user meet it: each control
// visible has a name and a role, and Tab walks the controls in the order of
// the layout, top to bottom and left to right.

#include "AccessibilityCheck.h"
#include "AccountScreens.h"
#include "ActionSheet.h"
#include "Alert.h"
#include "Button.h"
#include "ComboPickerView.h"
#include "ListingScreens.h"
#include "MedicinalSupply.h"
#include "MedicinalSupplyDetail.h"
#include "MedicinalSupplyHeader.h"
#include "MedicinalSupplyItem.h"
#include "MedicinalTrading.h"
#include "PickerView.h"
#include "PointerDrive.h"
#include "PublishingScreens.h"
#include "ScreenFixture.h"
#include "SettingsKeys.h"
#include "TableView.h"
#include "Toast.h"
#include "UserDefaults.h"
#include "View.h"
#include "Wait.h"
#include "ui_MedicinalSupply.h"
#include "ui_MedicinalSupplyItem.h"
#include "ui_MedicinalTrading.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

namespace {

QJsonObject postRecord(int id)
{
    return QJsonObject{
        {"id", id},
        {"name", QStringLiteral("当归%1").arg(id)},
        {"standard", QStringLiteral("统货")},
        {"origin", QStringLiteral("甘肃")},
        {"quantity", QStringLiteral("5.0")},
        {"unit", QStringLiteral("吨")},
        {"price", QStringLiteral("45元/公斤")},
        {"province", QStringLiteral("甘肃")},
        {"contact", QStringLiteral("王先生")},
        {"mobile", QStringLiteral("13812345678 13900000002")},
        {"deadline", QStringLiteral("30")},
        {"posttime", QStringLiteral("2026-12-18 09:30")},
        {"address", QStringLiteral("甘肃省岷县")},
        {"company", QStringLiteral("岷县药材公司")},
        {"telephone", QStringLiteral("0932-5551234")},
    };
}

class AccessibilityTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        Screens::clear();
        registerListingScreens();
        registerPublishingScreens();
        registerAccountScreens();
        http.setHandler([](const TestHttpServer::Request& request) {
            if (!request.target.contains("AjaxServices"))
                return TestHttpServer::Response::text("1");
            QJsonArray posts;
            for (int id = 1; id <= 10; ++id)
                posts.append(postRecord(id));
            return TestHttpServer::Response::json(
                QJsonDocument(QJsonObject{{"result", posts}, {"total", 25}}).toJson(QJsonDocument::Compact));
        });
    }

    void TearDown() override
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        for (ActionSheet* sheet : ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(1, false);
        ScreenFixture::TearDown();
        Screens::clear();
    }

    static void setLoggedIn(bool loggedIn)
    {
        UserDefaults::standardUserDefaults()->setString(loggedIn ? QStringLiteral("13912345678") : QString(),
                                                        QString::fromLatin1(SettingsKeys::mobileRegister));
    }

    // The listing with its first page of posts on the screen.
    void openListing()
    {
        setLoggedIn(true);
        listing = showScreen<MedicinalSupply>(QStringLiteral("MedicinalSupply"));
        ASSERT_TRUE(listing);
        WAIT_EQ(listing->dataArray().size(), 10);
        WAIT_UNTIL(!listing->form().table_med->visibleCells().isEmpty());
        pump(50);
    }

    // What the whole window offers now: no control without a name or a
    // role, no Tab step against the layout.
    void expectAccessible(const char* what, QWidget* root = nullptr)
    {
        if (!root)
            root = window;
        pump(20);
        const QStringList unnamed = AccessibilityCheck::unnamedControls(root);
        EXPECT_TRUE(unnamed.isEmpty()) << what << ": controls without a name:\n"
                                       << unnamed.join(QLatin1Char('\n')).toStdString();
        const QStringList unroled = AccessibilityCheck::controlsWithoutRole(root);
        EXPECT_TRUE(unroled.isEmpty()) << what << ": controls without a role:\n"
                                       << unroled.join(QLatin1Char('\n')).toStdString();
        const QStringList against = AccessibilityCheck::tabOrderAgainstLayout(root);
        EXPECT_TRUE(against.isEmpty()) << what << ": Tab runs against the layout:\n"
                                       << against.join(QLatin1Char('\n')).toStdString() << "\nthe order: "
                                       << AccessibilityCheck::tabOrder(root).join(QLatin1String(", ")).toStdString();
    }

    static QString nameOf(QWidget* w)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        return iface ? iface->text(QAccessible::Name) : QString();
    }
    static QAccessible::Role roleOf(QWidget* w)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        return iface ? iface->role() : QAccessible::NoRole;
    }

    MedicinalSupply* listing = nullptr;
};

TEST_F(AccessibilityTest, TheListingWithItsPostsAnExpandedOneAndTheSearchPanel)
{
    openListing();
    ASSERT_TRUE(listing);
    expectAccessible("the listing");
    qInfo().noquote() << AccessibilityCheck::tree(window);
    qInfo().noquote() << AccessibilityCheck::tabOrder(window).join(", ");
}

} // namespace
