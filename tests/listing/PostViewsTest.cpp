// The post header and detail views: values as they come, the number text in
// one piece, dialling the whole text.

#include "listing/MedicinalSupplyDetail.h"
#include "listing/MedicinalSupplyHeader.h"
#include "platform/overlays/ActionSheet.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "tests/listing/ListingFixture.h"
#include "tests/platform/PointerDrive.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupplyDetail.h"
#include "ui_MedicinalSupplyHeader.h"

#include <QGuiApplication>
#include <QLabel>
#include <QStyleHints>
#include <QTest>
#include <QTextEdit>

namespace {

// Checks what the two post views display and what their dial buttons open. Each test fills a view
// through setInfo() with a map from post(), altered where a case needs it, and reads the labels
// back. It then runs dial(), which goes through the confirmation sheet as a user would, and looks
// at the fixture's openedUrls to see whether a call was placed. That list keeps growing within a
// test, so the order of the dials matters.
class PostViewsTest : public ListingFixture {
protected:
    // Taps the view's dial button and then the sheet's button `index`.
    void dial(QWidget* view, Button* dialButton, int index, const QString& expectedTitle)
    {
        pump(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);  // not a double click
        PointerDrive::tap(dialButton, QPoint(22, 22));
        // A failed ASSERT here leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
        ActionSheet* sheet = ActionSheet::visibleSheets().first();
        EXPECT_EQ(sheet->title(), expectedTitle);
        // QRect::bottom() is top + height - 1, so 479 means the panel's lower edge lies at 480.
        // Clicking earlier would hit a button that is still moving.
        WAIT_EQ(sheet->panel()->geometry().bottom(), 479);  // slid in
        QTest::mouseClick(sheet->buttonAtIndex(index), Qt::LeftButton);
        WAIT_UNTIL(ActionSheet::visibleSheets().isEmpty());
        pump(ActionSheet::kSlideMs + 150);  // the delegate hears of it once the sheet has slid away
    }
};

TEST_F(PostViewsTest, TheHeaderShowsTheValuesAsTheyCome)
{
    auto* header = new MedicinalSupplyHeader(QRectF(0, 0, 320, 150));
    View::addSubview(window, header);
    QVariantMap r = post(3);
    r.insert("origin", "0");
    r.insert("quantity", "0.0");
    r.insert("mobile", "13800000001 13900000002");
    header->setInfo(r);
    const Ui::MedicinalSupplyHeader& ui = header->ui();
    EXPECT_EQ(ui.lbl_name->text(), "当归3");
    EXPECT_EQ(ui.lbl_origin->text(), "0");
    EXPECT_EQ(ui.lbl_quantity->text(), "0.0");
    EXPECT_EQ(ui.lbl_unit->text(), "吨");
    EXPECT_EQ(ui.txt_mobile->toPlainText(), "13800000001 13900000002");
    // pixelSize() gives -1 for a font sized in points, so this also requires a size set in pixels.
    EXPECT_EQ(ui.txt_mobile->font().pixelSize(), 17);
    grabWindow("header");

    // Two numbers in one text make no URL: nothing is dialled.
    dial(header, ui.btn_dial, 0, "拨打:13800000001 13900000002?");
    EXPECT_TRUE(openedUrls.isEmpty());
    r.insert("mobile", "13800000001");
    header->setInfo(r);
    // Index 1 cancels and index 0 confirms, so the same number must open nothing here and one URL
    // below.
    dial(header, ui.btn_dial, 1, "拨打:13800000001?");  // cancelled
    EXPECT_TRUE(openedUrls.isEmpty());
    dial(header, ui.btn_dial, 0, "拨打:13800000001?");
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls.first(), QUrl("tel:13800000001"));
}

TEST_F(PostViewsTest, TheDetailShowsTheDeadlineInDays)
{
    auto* detail = new MedicinalSupplyDetail;
    View::addSubview(window, detail);
    const struct {
        QVariant deadline;
        const char* shown;
    } cases[] = {{"30", "30天"}, {"", "天"}, {QVariant(), "天"}, {7, "7天"}};
    // The suffix stays even without a number: an empty string and an invalid QVariant both give
    // "天", while the integer 7 reads like text, "7天".
    for (const auto& c : cases) {
        QVariantMap r = post(5);
        r.insert("deadline", c.deadline);
        detail->setInfo(r);
        EXPECT_EQ(detail->lbl_deadLine()->text().toStdString(), c.shown);
    }
    EXPECT_EQ(detail->lbl_medTelephone()->text(), "0932-5551234");
    EXPECT_EQ(detail->lbl_medPost()->text(), "2026-12-18 09:30");
    EXPECT_EQ(detail->lbl_medAddress()->text(), "甘肃省岷县");
    EXPECT_EQ(detail->lbl_medCompany()->text(), "岷县药材公司");
    EXPECT_EQ(detail->lbl_medProvince()->text(), "甘肃");
    grabWindow("detail");

    // The hyphen is kept in both the sheet's title and the tel: URL.
    dial(detail, detail->ui().btn_dial, 0, "拨打:0932-5551234?");
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls.first(), QUrl("tel:0932-5551234"));
}

}  // namespace
