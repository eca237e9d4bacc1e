// The listing on tevrin-server in its own process, and how it looks with the
// longest texts it may show.

#include "listing/MedicinalSupplyItem.h"
#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "server/services/FieldRules.h"
#include "tests/listing/ListingFixture.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupply.h"
#include "ui_MedicinalSupplyItem.h"

#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSet>

namespace {

class ListingServerTest : public ListingFixture {};

// Clicks "load more" until the footer goes, then checks the collected posts as a whole, and last
// that a category change starts again from page 1.
TEST_F(ListingServerTest, PagesThroughTheReferenceServer)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({"--seed", "80", "--hash-cost", "minimum"})) << server.log().toStdString();
    // The screen must be pointed at the separate process before it is opened, since opening it
    // already sends the first list request.
    useServer(server.baseUrl(), server.marketUrl());
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    int pages = 1;
    // The footer is the load-more view while there are further pages. The limit of 20 ends the
    // loop if the footer never goes, so the test fails instead of hanging.
    while (screen->ui().table_med->tableFooterView() == screen->loadMoreView() && pages < 20) {
        screen->loadMoreView()->click();
        // The page count doubles as the number of answers shown so far: opening gave the first, so
        // the first click waits for 2.
        waitForAnswers(++pages);
    }
    const qsizetype held = screen->dataArray().size();
    ASSERT_GE(pages, 4) << "the seed gives at least four pages of supply posts";
    EXPECT_EQ(screen->param().page().toInt(), pages);
    // Rounds up to whole pages of ten: 31 to 40 posts make 4 pages, 41 make 5. A page that came
    // short before the last one would break the equation.
    EXPECT_EQ((held + 9) / 10, pages);
    QSet<int> ids;
    for (const MedicinalPost& p : screen->dataArray()) {
        ids.insert(p.id);
        EXPECT_FALSE(p.name.isEmpty());
    }
    EXPECT_EQ(ids.size(), held);  // the pages do not overlap
    // The loop may also have stopped at its limit; a missing footer shows that it stopped because
    // the last page was reached.
    EXPECT_EQ(screen->ui().table_med->tableFooterView(), nullptr);

    screen->goods_click();
    waitForAnswers(pages + 1);
    EXPECT_EQ(screen->param().page(), "1");
    EXPECT_EQ(screen->param().type(), "0");
}

// The longest texts: a 12-character name, a 40-character address, four
// mobile numbers. Nothing of them may be cut off.
TEST_F(ListingServerTest, TheLongestTextsFit)
{
    const QString name = QStringLiteral("川贝母浙贝母平贝母伊贝母");
    const QString address
        = QStringLiteral("新疆维吾尔自治区伊犁哈萨克自治州伊宁市经济合作区药材交易市场东区十八号二楼五号门");
    ASSERT_EQ(name.size(), 12);
    ASSERT_EQ(address.size(), 40);
    // The handler holds the texts by reference, so they have to stay in scope for as long as the
    // screen may ask for a list.
    http.setHandler([&](const TestHttpServer::Request&) {
        QVariantMap r = post(1);
        r.insert("name", name);
        r.insert("address", address);
        r.insert("mobile", "13800000001 13900000002 15800000003 18600000004");
        r.insert("telephone", "0999-88881234 0999-88885678");
        r.insert("price", "1280元/公斤");
        r.insert("province", "新疆维吾尔自治区");
        r.insert("origin", "新疆伊犁");
        r.insert("company", "伊犁天山药业有限责任公司");
        // The second post differs in its id alone. The open post is known by its id, so two posts
        // with the same one would both count as open.
        QVariantMap second = r;
        second.insert("id", 2);
        return TestHttpServer::Response::json(
            QJsonDocument(
                QJsonObject{{"result", QJsonArray{QJsonObject::fromVariantMap(r), QJsonObject::fromVariantMap(second)}},
                            {"total", 2}})
                .toJson());
    });
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    // The searched name also becomes the title of the material button, which is checked at the
    // end. The search brings the second answer after the one from opening.
    screen->ui().txt_medicinalName->setText(name);
    screen->btn_search_click();
    waitForAnswers(2);
    auto* first = qobject_cast<MedicinalSupplyItem*>(screen->ui().table_med->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(first);
    first->ui().showBtn->click();
    pump(50);
    // Opening a post changes row heights and may make the table build its cells anew, so the cell
    // is looked up again and the earlier pointer is not used.
    first = qobject_cast<MedicinalSupplyItem*>(screen->ui().table_med->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(first);
    ASSERT_FALSE(View::isHidden(first->ui().detailView));

    // Every one-line label of the cell holds its text; the address wraps
    // within its height.
    for (QLabel* label : first->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        const QFontMetrics fm(label->font());
        if (label->wordWrap()) {
            // The rectangle has the label's width but ample height, so the result is the height
            // the wrapped text needs at that width, not what the label happens to offer.
            const QRect need = fm.boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, label->text());
            EXPECT_LE(need.height(), label->height()) << label->objectName().toStdString();
        } else {
            // One pixel of slack is allowed here; the test of elided texts below allows none.
            EXPECT_LE(fm.horizontalAdvance(label->text()), label->width() + 1)
                << label->objectName().toStdString() << ": " << label->text().toStdString();
        }
    }
    // The material button shows the whole name (its font shrinks to fit).
    Button* material = screen->ui().btn_medicinal;
    EXPECT_EQ(material->currentTitle(), name);
    grabWindow("longest");
}

// Every field at the longest the market web site accepts: no one-line label
// of the open cell is narrower than its text (what does not fit ends in
// "…"), and wrapped ones keep to their height.
TEST_F(ListingServerTest, TheLongestTextsTheServerAcceptsAreElided)
{
    const QString hanzi = QStringLiteral("新疆维吾尔自治区昌吉回族自治州");
    // Finds the longest text the server's rule accepts by growing a prefix until the rule objects,
    // then returning the one before. For a limit of 32, n = 33 is refused and 32 characters come
    // back. The 15-character pattern is repeated to 210 first, so that each prefix can be cut from
    // it; a field without a limit would return all 210.
    auto longest = [&](const QString& field, const QString& pattern) {
        QString t;
        while (t.size() < 200)
            t += pattern;
        FieldRules::Fields f;
        for (int n = 1; n < 200; ++n) {
            // The same key is overwritten in each round, so the rule judges this one field and no
            // other can cause the refusal.
            f.insert(field, t.left(n));
            if (FieldRules::overLongField(f))
                return t.left(n - 1);
        }
        return t;
    };
    QVariantMap r = post(1);
    for (const char* field : {"name", "standard", "origin", "province", "contact", "address", "company"})
        r.insert(field, longest(QString::fromLatin1(field), hanzi));
    r.insert("quantity", longest("quantity", "9"));
    r.insert("unit", longest("unit", "公斤"));
    r.insert("price", longest("price", "12345元/公斤"));
    r.insert("posttime", "2026-12-18 09:30");
    r.insert("deadline", "365");
    // Shows that the search stopped at a real limit. Had the rule not known the field name, the
    // full 210 characters would have come back and the test would measure something else.
    ASSERT_EQ(r.value("name").toString().size(), 32);
    http.setHandler([&](const TestHttpServer::Request&) {
        return TestHttpServer::Response::json(
            QJsonDocument(QJsonObject{{"result", QJsonArray{QJsonObject::fromVariantMap(r)}}, {"total", 1}}).toJson());
    });
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    TableView* table = screen->ui().table_med;
    auto* cell = qobject_cast<MedicinalSupplyItem*>(table->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    cell->ui().showBtn->click();
    pump(50);
    cell = qobject_cast<MedicinalSupplyItem*>(table->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    int elided = 0;
    for (QLabel* label : cell->findChildren<QLabel*>()) {
        // Hidden labels are passed over, as their size need not suit their text; the detail area
        // was opened above so that its labels are measured too.
        if (label->text().isEmpty() || View::isHidden(label))
            continue;
        const QFontMetrics fm(label->font());
        if (label->wordWrap()) {
            const QRect need = fm.boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, label->text());
            EXPECT_LE(need.height(), label->height()) << label->objectName().toStdString();
        } else {
            // The label's text is the already shortened one, ellipsis included, so it must fit
            // exactly.
            EXPECT_LE(fm.horizontalAdvance(label->text()), label->width())
                << label->objectName().toStdString() << ": " << label->text().toStdString();
        }
        if (label->text().endsWith(QChar(0x2026)))
            ++elided;
    }
    // Fails if the texts were too short to need shortening, in which case the width checks above
    // would prove little.
    EXPECT_GE(elided, 5);
    // This label holds the price, as the cell's own tests show. However long the price is, its
    // font must not go below 13 pixels.
    EXPECT_GE(cell->ui().lbl_unit->font().pixelSize(), 13);
    grabWindow("longest-accepted");
}

}  // namespace
