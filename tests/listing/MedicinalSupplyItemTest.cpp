// The listing cell: its texts, number rows, heights from the record alone,
// one expanded post at a time, and dialling through the action sheet.

#include "listing/MedicinalSupplyItem.h"
#include "listing/MedicinalPost.h"
#include "platform/application/Application.h"
#include "platform/overlays/ActionSheet.h"
#include "platform/overlays/Toast.h"
#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "platform/windows/Nib.h"
#include "tests/listing/ListingFixture.h"
#include "tests/platform/PointerDrive.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupply.h"
#include "ui_MedicinalSupplyItem.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QStyleHints>
#include <QTest>

#include <memory>

namespace {

// Works in two ways: some tests fill a single cell from the nib with a record of their own, others
// open the whole listing on a server answer and tap the cells of its table.
class MedicinalSupplyItemTest : public ListingFixture {
protected:
    static std::unique_ptr<MedicinalSupplyItem> cell()
    {
        // An empty result from the nib gives null through value(0) and the cast. The check then
        // fails and the caller gets an empty pointer; otherwise the unique_ptr owns the cell.
        auto* c = qobject_cast<MedicinalSupplyItem*>(Nib::loadNibNamed("MedicinalSupplyItem", nullptr).value(0));
        EXPECT_TRUE(c);
        return std::unique_ptr<MedicinalSupplyItem>(c);
    }
    static QVariantMap record(const QVariantMap& changes)
    {
        QVariantMap r = post(4);
        // Changes win over the sample post's values. An invalid QVariant is inserted too, so its
        // key is present without a value; a test that needs the key absent has to remove it
        // itself.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            r.insert(it.key(), it.value());
        return r;
    }
    // Taps the dial button of the row and chooses "确定" in its sheet.
    void dial(QWidget* row)
    {
        auto* button = qobject_cast<Button*>(View::subviews(row).value(0));
        // A failed ASSERT returns from this helper alone. The calling test runs on, so it checks
        // openedUrls for itself.
        ASSERT_TRUE(button);
        pump(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);  // not a double click
        PointerDrive::tap(button, QPoint(12, 12));
        ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
        ActionSheet* sheet = ActionSheet::visibleSheets().first();
        // The click must wait until the panel has stopped moving. QRect::bottom() is the last row
        // inside the rectangle, so 479 means that the panel ends at height 480.
        WAIT_EQ(sheet->panel()->geometry().bottom(), 479);
        QTest::mouseClick(sheet->buttonAtIndex(0), Qt::LeftButton);
        WAIT_UNTIL(ActionSheet::visibleSheets().isEmpty());
        // Callers look at openedUrls right after this returns, so the time of the slide is waited
        // out here.
        pump(ActionSheet::kSlideMs + 150);
    }
    static QStringList rowTexts(QWidget* area)
    {
        QStringList texts;
        // Each row is itself the label with the number, and the dial button is its child.
        for (QWidget* row : View::subviews(area))
            texts.append(qobject_cast<QLabel*>(row)->text());
        return texts;
    }
};

TEST_F(MedicinalSupplyItemTest, ShowsTheRecordWithItsReplacements)
{
    // The replacements go by the text, not by the numeric value. Origin "0" becomes "不限" but "00"
    // stays, and quantity "0.0" becomes "大货" while "0" is shown with its unit as "0公斤". A quantity
    // that arrives as the number 12 reads "12箱", and an origin without a value leaves the label
    // empty.
    const struct {
        QVariantMap changes;
        const char* origin;
        const char* quantity;
    } cases[] = {
        {{{"origin", "0"}, {"quantity", "0.0"}}, "不限", "大货"},
        {{{"origin", "00"}, {"quantity", "0"}, {"unit", "公斤"}}, "00", "0公斤"},
        {{{"origin", "四川"}, {"quantity", "5.0"}, {"unit", "吨"}}, "四川", "5.0吨"},
        {{{"origin", QVariant()}, {"quantity", 12}, {"unit", "箱"}}, "", "12箱"},
    };
    for (const auto& c : cases) {
        // A new cell for each case, so no text can be left over from the one before.
        auto item = cell();
        item->setInfo(record(c.changes));
        const Ui::MedicinalSupplyItem& ui = item->ui();
        EXPECT_EQ(ui.lbl_name->text(), "当归4");
        EXPECT_EQ(ui.lbl_standard->text(), "统货");
        EXPECT_EQ(ui.lbl_origin->text().toStdString(), c.origin);
        EXPECT_EQ(ui.lbl_quantity->text().toStdString(), c.quantity);
        EXPECT_EQ(ui.lbl_unit->text(), "45元/公斤");
        EXPECT_EQ(ui.lbl_province->text(), "甘肃");
        EXPECT_EQ(ui.lbl_contact->text(), "王先生");
        // The button carries the post's id as its tag; the tests on open posts read it back to
        // tell which post a cell shows.
        EXPECT_EQ(View::tag(ui.showBtn), 4);
    }
}

TEST_F(MedicinalSupplyItemTest, NumberRowsAndTheirAreas)
{
    // The two areas count differently. The mobile area is 25 for each number shown and never less
    // than one row, so the double space in the first case still gives 50. The telephone area also
    // counts the empty pieces between spaces: "0571-1 " has two pieces and is 50 high with one
    // row, and two spaces alone make three pieces, 75 high with no row.
    const struct {
        const char* mobile;
        QStringList mobileRows;
        qreal mobileHeight;
        const char* telephone;
        QStringList telephoneRows;
        qreal telephoneHeight;
    } cases[] = {
        {"13800000001  13900000002", {"13800000001", "13900000002"}, 50, "0571-1 ", {"0571-1"}, 50},
        {"", {}, 25, "", {}, 25},
        {" 13800000001", {"13800000001"}, 25, "0571-1 0571-2 0571-3", {"0571-1", "0571-2", "0571-3"}, 75},
        {"1 2 3 4", {"1", "2", "3", "4"}, 100, "  ", {}, 75},
    };
    // One cell takes all the cases in turn, as a reused table cell would, so rows of the previous
    // record have to go.
    auto item = cell();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mobile);
        // The cell's own tag holds the id of the open post. It must be set before setInfo, which
        // expands the cell when the tag matches the record's id, here 4.
        View::setTag(item.get(), 4);  // expanded
        item->setInfo(record({{"mobile", c.mobile}, {"telephone", c.telephone}}));
        const Ui::MedicinalSupplyItem& ui = item->ui();
        EXPECT_EQ(rowTexts(ui.txt_mobile), c.mobileRows);
        EXPECT_EQ(View::frame(ui.txt_mobile).height(), c.mobileHeight);
        EXPECT_EQ(rowTexts(ui.lbl_medTelephone), c.telephoneRows);
        EXPECT_EQ(View::frame(ui.lbl_medTelephone).height(), c.telephoneHeight);
        const QList<QWidget*> rows = View::subviews(ui.txt_mobile);
        for (int k = 0; k < rows.size(); ++k) {
            // Rows are stacked without gaps: the third one, k = 2, starts at y 50.
            EXPECT_EQ(View::frame(rows[k]), QRectF(0, 25 * k, View::frame(ui.txt_mobile).width(), 25));
            const QList<QWidget*> dial = View::subviews(rows[k]);
            ASSERT_EQ(dial.size(), 1);
            // The button is 25 wide and starts 35 before the right edge, which leaves 10 free
            // beside it.
            EXPECT_EQ(View::frame(dial[0]), QRectF(View::frame(ui.txt_mobile).width() - 35, 0, 25, 25));
        }
        // The frames form a chain: the detail area starts where the mobile area ends, the bottom
        // view sits 2 below the telephone area, and the detail area ends with the bottom view. A
        // wrong row count therefore shifts everything after it. These are QRectF values, whose
        // bottom() is y plus height.
        EXPECT_EQ(View::frame(ui.bottomView).y(), View::frame(ui.lbl_medTelephone).bottom() + 2);
        EXPECT_EQ(View::frame(ui.detailView).height(),
                  View::frame(ui.bottomView).y() + View::frame(ui.bottomView).height());
        EXPECT_EQ(View::frame(ui.detailView).y(), View::frame(ui.txt_mobile).bottom());
        EXPECT_FALSE(View::isHidden(ui.detailView));
        EXPECT_TRUE(ui.showBtn->isSelected());
    }
}

// Rows appear, change and go in a shown cell; what its window shows each
// time is what the cell draws afresh.
TEST_F(MedicinalSupplyItemTest, AShownCellRepaintsItsNumberRows)
{
    // The steps go from one row to three, then to new numbers in as many rows, then the same
    // record with a row hidden, then down to one and to none. Each builds on the rows the step
    // before has left, so their order matters.
    const struct {
        const char* mobile;
        bool hideARow;  // as something else may, before the post comes again
    } steps[] = {
        {"13800000001", false},
        {"13800000001 13900000002 13700000003", false},
        {"13500000004 13600000005 1", false},
        {"13500000004 13600000005 1", true},
        {"8", false},
        {"", false},
    };
    auto item = cell();
    View::setTag(item.get(), 4);  // expanded
    item->resize(320, 300);
    item->show();
    pump();
    if (item->devicePixelRatio() != 1)
        GTEST_SKIP() << "the window's grab is compared at 1x only";
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mobile);
        if (step.hideARow) {
            // The second row exists because the step before showed three numbers.
            View::setHidden(View::subviews(item->ui().txt_mobile).value(1), true);
            pump();
        }
        // The same text goes into both areas, so both have to repaint.
        item->setInfo(record({{"mobile", step.mobile}, {"telephone", step.mobile}}));
        pump();
        // The grab holds the pixels really on the screen, including any that were not repainted,
        // while render() below draws the cell anew. An area that missed its update makes the two
        // differ.
        const QImage shown = item->screen()->grabWindow(item->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        QImage drawn(shown.size(), QImage::Format_RGB32);  // at the window's resolution
        // The ratio is the grabbed width over the cell's width, 1 for a grab 320 wide. Size and
        // format match the grab as well, so the comparison comes down to the pixels.
        drawn.setDevicePixelRatio(qreal(shown.width()) / item->width());
        item->render(&drawn);
        EXPECT_TRUE(shown == drawn);
    }
}

TEST_F(MedicinalSupplyItemTest, HeightsComeFromTheRecordAndTheLayout)
{
    auto prototype = cell();
    // Read before any record is filled in, so these are the frames of the layout itself.
    const QRectF d = View::frame(prototype->ui().detailView);
    const qreal Dy = d.y();
    const qreal Dh = d.height();
    // The layout's promise: the detail area starts under one mobile row, and
    // with one telephone row it is as high as laid out.
    EXPECT_EQ(Dy, View::frame(prototype->ui().txt_mobile).bottom());
    // The field which is the id of the open post, and the record's own id is 4. With 0 the cell is
    // closed and ends below its mobile rows: three numbers add two rows, Dy + 50, and an empty
    // field still keeps one. With 4 the detail height and 8 more are added, plus 25 for a second
    // telephone or a second mobile number.
    const struct {
        QVariantMap changes;
        int which;
        qreal height;
    } cases[] = {
        {{{"mobile", "13800000001"}}, 0, Dy},
        {{{"mobile", "1 2 3"}}, 0, Dy + 50},
        {{{"mobile", ""}}, 0, Dy},
        {{{"mobile", "1"}, {"telephone", "1 2"}}, 4, Dy + Dh + 25 + 8},
        {{{"mobile", "1  2"}, {"telephone", ""}}, 4, Dy + Dh + 25 + 8},
        {{{"id", QVariant()}, {"mobile", "1"}}, 0, Dy + Dh + 8},  // no id reads 0: open while none is
    };
    for (const auto& c : cases) {
        QVariantMap r = record(c.changes);
        // record() has stored the id as a key without a value; this case needs the key to be gone.
        if (c.changes.contains("id") && !c.changes.value("id").isValid())
            r.remove("id");
        EXPECT_EQ(prototype->contentHeight(r, c.which), c.height);
        // The filled cell's content ends where the height says.
        auto filled = cell();
        // The same id goes to the filled cell, so the calculated height and the real frames answer
        // the same question.
        View::setTag(filled.get(), c.which);
        filled->setInfo(r);
        const Ui::MedicinalSupplyItem& ui = filled->ui();
        // A closed cell ends at its mobile rows, an open one 8 below its detail area.
        const qreal contentEnd = View::isHidden(ui.detailView) ? View::frame(ui.txt_mobile).bottom()
                                                               : View::frame(ui.detailView).bottom() + 8;
        EXPECT_EQ(contentEnd, c.height);
    }
}

TEST_F(MedicinalSupplyItemTest, OnePostIsOpenAtATime)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    TableView* table = screen->ui().table_med;
    // A row without a cell gives null, so callers assert the result before they tap it.
    auto showButton = [table](int row) {
        auto* c = qobject_cast<MedicinalSupplyItem*>(table->cellForRowAtIndexPath(IndexPath{0, row}));
        return c ? c->ui().showBtn : nullptr;
    };
    // Reads the cells themselves and not the screen's record of what is open, so a cell left
    // expanded by mistake would appear here.
    auto expanded = [table] {
        QList<int> open;
        for (TableViewCell* c : table->visibleCells()) {
            auto* item = qobject_cast<MedicinalSupplyItem*>(c);
            if (item && !View::isHidden(item->ui().detailView))
                open.append(View::tag(item->ui().showBtn));
        }
        return open;
    };
    // Measured before the first tap, as the height to which a row must return once another post
    // opens.
    const qreal collapsed = table->rectForRowAtIndexPath(IndexPath{0, 0}).height();
    ASSERT_TRUE(showButton(0));
    PointerDrive::tap(showButton(0), QPoint(22, 22));
    // whichOpen() is the post's id and not its row: the first row, 0, holds id 1. When nothing is
    // open it is 0, while openRow() is -1.
    EXPECT_EQ(screen->whichOpen(), 1);
    EXPECT_EQ(expanded(), QList<int>{1});
    EXPECT_GT(table->rectForRowAtIndexPath(IndexPath{0, 0}).height(), collapsed);
    grabWindow("expanded");

    ASSERT_TRUE(showButton(1));
    PointerDrive::tap(showButton(1), QPoint(22, 22));
    EXPECT_EQ(screen->whichOpen(), 2);
    EXPECT_EQ(expanded(), QList<int>{2});
    // Opening the second post has also given the first row its closed height back, not just hidden
    // its details.
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{0, 0}).height(), collapsed);

    // A tap on the button of the open post closes it and opens no other.
    PointerDrive::tap(showButton(1), QPoint(22, 22));
    EXPECT_EQ(screen->whichOpen(), 0);
    EXPECT_EQ(screen->openRow(), -1);
    EXPECT_TRUE(expanded().isEmpty());
}

// Posts without an id, or with id 0 or one id twice, open and close by
// their row like any other: none is open until one is tapped.
TEST_F(MedicinalSupplyItemTest, PostsWithoutAnIdOpenAndCloseByTheirRow)
{
    setLoggedIn(true);
    http.setHandler([](const TestHttpServer::Request&) {
        // Rows 0 to 3 in this order: no id, id 0, and two posts that share id 7.
        QVariantMap none = post(1), zero = post(2), twin = post(7), again = post(7);
        none.remove("id");
        zero.insert("id", 0);
        QJsonArray posts;
        for (const QVariantMap& p : {none, zero, twin, again})
            posts.append(QJsonObject::fromVariantMap(p));
        return TestHttpServer::Response::json(QJsonDocument(QJsonObject{{"result", posts}, {"total", 4}}).toJson());
    });
    ASSERT_TRUE(openListing());
    TableView* table = screen->ui().table_med;
    auto cellAt = [table](int row) {
        return qobject_cast<MedicinalSupplyItem*>(table->cellForRowAtIndexPath(IndexPath{0, row}));
    };
    auto openRows = [&] {
        QList<int> rows;
        // Rows without a cell are skipped, so the list covers the rows the table has cells for at
        // that moment.
        for (int row = 0; row < 4; ++row)
            if (cellAt(row) && !View::isHidden(cellAt(row)->ui().detailView))
                rows.append(row);
        return rows;
    };
    EXPECT_TRUE(openRows().isEmpty());
    EXPECT_EQ(screen->openRow(), -1);
    const int apart = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;  // no double tap
    // Row 2 is not tapped itself. It shares its id with row 3, so opening row 3 would show it as
    // open too if the id decided.
    for (int row : {0, 1, 3}) {
        SCOPED_TRACE(row);
        // Brings the row into view first, since the table may have no cell for a row outside it.
        table->scrollToRowAtIndexPath(IndexPath{0, row}, false);
        pump(apart);
        ASSERT_TRUE(cellAt(row));
        PointerDrive::tap(cellAt(row)->ui().showBtn, QPoint(22, 22));
        EXPECT_EQ(screen->openRow(), row);
        EXPECT_EQ(openRows(), QList<int>{row});
        pump(apart);
        PointerDrive::tap(cellAt(row)->ui().showBtn, QPoint(22, 22));
        EXPECT_EQ(screen->openRow(), -1);
        EXPECT_TRUE(openRows().isEmpty());
    }
}

TEST_F(MedicinalSupplyItemTest, TheDialSheetOpensTheTelURL)
{
    setLoggedIn(true);
    total = 3;
    http.setHandler([](const TestHttpServer::Request&) {
        return TestHttpServer::Response::json(
            R"({"result":[{"id":1,"name":"当归","mobile":"13800000001 +86#21?x=1"}],"total":1})");
    });
    ASSERT_TRUE(openListing());
    auto* c = qobject_cast<MedicinalSupplyItem*>(screen->ui().table_med->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(c);
    const QList<QWidget*> rows = View::subviews(c->ui().txt_mobile);
    // The space splits the field into two numbers; the signs inside the second one do not.
    ASSERT_EQ(rows.size(), 2);
    // Cancelling comes first, on the same row that is then dialled, so the empty list after it
    // shows that the sheet alone opens nothing.
    const struct {
        int row;
        int button;  // 0 "确定", 1 "取消"
        QString number;
    } cases[] = {{0, 1, ""}, {0, 0, "13800000001"}, {1, 0, "+86#21?x=1"}};
    for (const auto& k : cases) {
        openedUrls.clear();
        auto* dial = qobject_cast<Button*>(View::subviews(rows[k.row]).value(0));
        ASSERT_TRUE(dial);
        pump(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);  // not a double click
        PointerDrive::tap(dial, QPoint(12, 12));
        ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
        ActionSheet* sheet = ActionSheet::visibleSheets().first();
        // The question names the number exactly as the row shows it.
        EXPECT_EQ(sheet->title(), QStringLiteral("拨打:%1?").arg(qobject_cast<QLabel*>(rows[k.row])->text()));
        EXPECT_EQ(sheet->buttonTitleAtIndex(0), "确定");
        EXPECT_EQ(sheet->buttonTitleAtIndex(1), "取消");
        if (k.row == 0 && k.button == 0) {
            WAIT_EQ(sheet->panel()->geometry().bottom(), 479);  // slid in
            grabWindow("dial-sheet");
        }
        WAIT_EQ(sheet->panel()->geometry().bottom(), 479);  // slid in
        QTest::mouseClick(sheet->buttonAtIndex(k.button), Qt::LeftButton);
        WAIT_UNTIL(ActionSheet::visibleSheets().isEmpty());
        pump(ActionSheet::kSlideMs + 150);  // the delegate hears of it once the sheet has slid away
        if (k.number.isEmpty()) {
            EXPECT_TRUE(openedUrls.isEmpty());
            continue;
        }
        ASSERT_EQ(openedUrls.size(), 1);
        // Parsed as an ordinary URL, "+86#21?x=1" would be cut at the first "#": the path would be
        // "+86" and the rest a fragment.
        const QUrl url = openedUrls.first();
        EXPECT_EQ(url.scheme(), "tel");
        // The whole text is the number: nothing of it became a query or a fragment.
        EXPECT_EQ(url.path(), k.number);
        EXPECT_FALSE(url.hasQuery());
        EXPECT_FALSE(url.hasFragment());
    }
}

// Bidirectional controls (marks, embeddings, overrides, isolates) would show
// one number and dial another: they are neither shown nor dialled.
TEST_F(MedicinalSupplyItemTest, BidiControlsAreNeitherShownNorDialled)
{
    setLoggedIn(true);
    http.setHandler([](const TestHttpServer::Request&) {
        // Every character of Bidi_Control: embeddings, overrides, isolates
        // and the marks (LRM, RLM, ALM).
        const QString mobile
            = QStringLiteral("\u202E13800000001\u202C 139\u2066000\u2069\u200E00\u200F0\u061C02 \u202A\u202B\u202D");
        QVariantMap r = post(1);
        r.insert("mobile", mobile);
        r.insert("name", QStringLiteral("\u202E当\u200F归\u202C"));
        return TestHttpServer::Response::json(
            QJsonDocument(QJsonObject{{"result", QJsonArray{QJsonObject::fromVariantMap(r)}}, {"total", 1}}).toJson());
    });
    ASSERT_TRUE(openListing());
    auto* c = qobject_cast<MedicinalSupplyItem*>(screen->ui().table_med->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ui().lbl_name->text(), "当归");
    // The field has three pieces between its spaces. The last consists of controls alone, so
    // nothing is left of it and it gets no row.
    EXPECT_EQ(rowTexts(c->ui().txt_mobile), (QStringList{"13800000001", "13900000002"}));
    const QList<QWidget*> rows = View::subviews(c->ui().txt_mobile);
    ASSERT_EQ(rows.size(), 2);
    // The second row is dialled because its controls stand between the digits, where trimming the
    // ends would not reach them.
    dial(rows[1]);
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls.first().path(), "13900000002");
}

// A hostile post: markup shown as the characters it is made of, values
// that are no text (an array, an object, a boolean) absent, and a field of
// 100,000 characters cut before it is laid out.
TEST_F(MedicinalSupplyItemTest, AHostilePostIsShownPlainAndBounded)
{
    auto c = cell();
    c->resize(320, 200);
    const QString markup = QStringLiteral("<s>13800000000</s><font color=red size=7>当归</font>");
    // Each field breaks a different expectation: tags in the name, a very long standard, and a
    // list, a map, a boolean and an empty list where text belongs.
    c->setInfo(record({{"name", markup},
                       {"standard", QString(100000, QChar(u'统'))},
                       {"origin", QVariantList{1, 2}},
                       {"contact", QVariantMap{{"a", 1}}},
                       {"price", true},
                       {"mobile", QVariantList{}}}));
    // A QLabel left at its default guesses the format from the text and would render these tags.
    EXPECT_EQ(c->ui().lbl_name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(c->ui().lbl_name->text().startsWith(QStringLiteral("<s>")));
    // At most 2000 characters are kept, and one more place is taken by the ellipsis, U+2026, that
    // marks the cut.
    EXPECT_LE(c->ui().lbl_standard->text().size(), 2001);
    EXPECT_TRUE(c->ui().lbl_standard->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(c->ui().lbl_origin->text(), QString());
    EXPECT_EQ(c->ui().lbl_contact->text(), QString());
    // A list in place of the number text gives no rows at all, not one empty row.
    EXPECT_TRUE(View::subviews(c->ui().txt_mobile).isEmpty());
    c->ensurePolished();
    // Goes through all labels inside the cell, so one added later is checked without being named
    // here.
    for (QLabel* label : c->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

// Where nothing dials (a desktop), the number is put on the clipboard and
// the user is told.
TEST_F(MedicinalSupplyItemTest, WhereNothingDialsTheNumberIsCopied)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    // Replaces the handler in use: it still records the URL but returns false, which stands for a
    // system that cannot open it.
    Application::setOpenURLHandler([this](const QUrl& url) {
        openedUrls.append(url);
        return false;
    });
    // A known text goes in first, so a number left on the clipboard from earlier cannot pass for
    // the copied one.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto* c = qobject_cast<MedicinalSupplyItem*>(screen->ui().table_med->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(c);
    const QList<QWidget*> rows = View::subviews(c->ui().txt_mobile);
    ASSERT_FALSE(rows.isEmpty());
    dial(rows[0]);
    // Dialling has been tried once; the copy follows from its failure and does not replace the
    // attempt.
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "13800000001");
    QStringList toasts;
    for (Toast* t : Toast::visibleToasts())
        toasts.append(t->text());
    // The whole list is compared, so a second toast would fail the test as well.
    EXPECT_EQ(toasts, QStringList{"号码已复制：13800000001"});
    grabWindow("number-copied");
}

}  // namespace
