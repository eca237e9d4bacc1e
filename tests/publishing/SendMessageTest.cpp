// Sending a post from the form: the checks, the fields of the insert call,
// the answer and the one-post-per-send rule.

#include "tests/publishing/FormFixture.h"

#include "platform/views/ScrollView.h"
#include "tests/support/FocusAtToast.h"

#include "platform/overlays/Alert.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "uikit/ActivityView.h"
#include "uikit/SendingState.h"

#include <QCryptographicHash>
#include <QTest>

namespace {

using Response = TestHttpServer::Response;

// Fills the posting form in code, sends it to a local test HTTP server and reads back what arrived
// and what the user was shown. A send passes the form's own checks, goes out as an insert request,
// and its answer decides the end: a success toast with a mirror request and a new listing, an
// alert with the server's message, or a toast that the draft was kept. Sending is asynchronous, so
// refusals by the form are read right after the call, while anything that depends on an answer is
// waited for. The listing counter is static, so tests that send in several rounds reset it or
// count on from the value before.
class SendMessage : public FormTest {};

// One pair of number fields and the toast it must end in. Name and contact are not part of a case
// because the steps before the table have already filled them, so only the number checks can
// refuse.
struct Case {
    const char* what;
    QString telephone;
    QString mobile;
    QString toast;  // empty: the post is sent
};

const QString kWrongMobile = QStringLiteral("请输入正确的手机号码！");
const QString kWrongTelephone = QStringLiteral("请输入正确的电话号码！");

// The rows pin the order by combining faults: with five mobiles of which the second is malformed,
// the format message wins over the limit, and with five good mobiles and a bad telephone, the
// limit wins over the telephone. Changing the order of the checks changes which message the user
// sees first.
TEST_F(SendMessage, ChecksRunInOrderAndStopAtTheFirstProblem)
{
    showForm();
    // Name and contact first, whatever else is missing.
    const int start = toastCount();
    // The toast is read with no wait in between, so a refusal has to be raised inside
    // sendMessage() itself and not from a later event.
    form->sendMessage();
    EXPECT_EQ(lastToast(), QStringLiteral("品名不能为空！"));
    ui().txt_medName->setText(QStringLiteral("当归"));
    form->sendMessage();
    EXPECT_EQ(lastToast(), QStringLiteral("联系人不能为空！"));
    ui().txt_contact->setText(QStringLiteral("王先生"));
    form->sendMessage();
    EXPECT_EQ(lastToast(), QStringLiteral("手机号码或电话不能为空！"));
    // Three refused sends add exactly three toasts, which shows that each call stopped at its
    // first problem: the first one lacked name, contact and number at once.
    EXPECT_EQ(toastCount(), start + 3);
    EXPECT_EQ(insertCount(), 0);

    // Four numbers without the account's own would make five once that number is added, one more
    // than the limit of four. The same count passes in the row where the account's number is among
    // them.
    const QString four = QStringLiteral("13912345678 13812345678 13712345678 13612345678");
    const QString fiveChars55(55, QLatin1Char('a'));
    // The two fields treat spaces differently: extra, leading or trailing spaces between mobiles
    // are accepted, while a doubled or trailing space in the telephone field is refused. A
    // telephone alone gets past the check that one of the two is filled, but the empty mobile is
    // then refused as malformed.
    const Case cases[] = {
        {"a telephone alone", QStringLiteral("0571-1234567"), QString(), kWrongMobile},
        {"two numbers, one space", {}, QStringLiteral("13912345678 13812345678"), {}},
        {"ten digits", {}, QStringLiteral("1391234567"), kWrongMobile},
        {"147", {}, QStringLiteral("14712345678"), {}},
        {"144", {}, QStringLiteral("14412345678"), {}},
        {"145", {}, QStringLiteral("14512345678"), kWrongMobile},
        {"180", {}, QStringLiteral("18012345678"), {}},
        {"183", {}, QStringLiteral("18312345678"), kWrongMobile},
        {"184", {}, QStringLiteral("18412345678"), kWrongMobile},
        {"189", {}, QStringLiteral("18912345678"), {}},
        {"123", {}, QStringLiteral("12312345678"), kWrongMobile},
        {"twelve digits", {}, QStringLiteral("139123456789"), kWrongMobile},
        {"full-width last eight", {}, QStringLiteral("139１２３４５６７８"), kWrongMobile},
        {"full-width first three", {}, QStringLiteral("１３９12345678"), kWrongMobile},
        {"two spaces between", {}, QStringLiteral("13912345678  13812345678"), {}},
        {"leading and trailing space", {}, QStringLiteral(" 13912345678 "), {}},
        // The account's own number goes with the post: without it, four
        // typed numbers would not all be sent.
        {"four numbers, none the account's", {}, four, QStringLiteral("未含登录手机号码时最多输入3个手机号码！")},
        {"four numbers with the account's",
         {},
         QStringLiteral("13912345678 13812345678 ") + kRegistered + QStringLiteral(" 13612345678"),
         {}},
        {"five numbers", {}, four + QStringLiteral(" 13512345678"), QStringLiteral("最多输入4个手机号码！")},
        {"five, the second wrong",
         {},
         QStringLiteral("13912345678 1381234567 13712345678 13612345678 13512345678"),
         kWrongMobile},
        {"five numbers and a wrong telephone", QStringLiteral("0888"), four + QStringLiteral(" 13512345678"),
         QStringLiteral("最多输入4个手机号码！")},
        {"010-12345678", QStringLiteral("010-12345678"), QStringLiteral("13912345678"), {}},
        {"0571-1234567", QStringLiteral("0571-1234567"), QStringLiteral("13912345678"), {}},
        {"plain number", QStringLiteral("87654321"), QStringLiteral("13912345678"), {}},
        {"two telephones", QStringLiteral("010-12345678 0571-1234567"), QStringLiteral("13912345678"), {}},
        {"telephone inside text", QStringLiteral("tel0571-1234567x"), QStringLiteral("13912345678"), kWrongTelephone},
        {"full-width telephone", QStringLiteral("０５７１-１２３４５６７"), QStringLiteral("13912345678"),
         kWrongTelephone},
        {"six digits after the hyphen", QStringLiteral("0571-123456"), QStringLiteral("13912345678"), kWrongTelephone},
        {"0888", QStringLiteral("0888"), QStringLiteral("13912345678"), kWrongTelephone},
        {"plain number from 0", QStringLiteral("01234567"), QStringLiteral("13912345678"), kWrongTelephone},
        {"trailing space", QStringLiteral("010-12345678 "), QStringLiteral("13912345678"), kWrongTelephone},
        {"doubled space", QStringLiteral("010-12345678  0571-1234567"), QStringLiteral("13912345678"), kWrongTelephone},
        {"55 letters are checked", fiveChars55, QStringLiteral("13912345678"), kWrongTelephone},
        {"54 letters are checked", fiveChars55.left(54), QStringLiteral("13912345678"), kWrongTelephone},
        {"five telephones, 64 characters",
         QStringList(5, QStringLiteral("0571-1234567")).join(u' ') + QStringLiteral(" 87654321"),
         QStringLiteral("13912345678"),
         {}},
        {"a long text with a wrong number last",
         QStringList(5, QStringLiteral("0571-1234567")).join(u' ') + QStringLiteral(" 0888"),
         QStringLiteral("13912345678"), kWrongTelephone},
    };
    // One form serves all rows. Both number fields are overwritten each time, so a row does not
    // inherit anything typed by the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui().txt_medTelephone->setText(c.telephone);
        ui().txt_medCellphone->setText(c.mobile);
        // Toasts and inserts add up over the rows, so each row is judged by the difference from
        // these two counts.
        const int toasts = toastCount();
        const int inserts = insertCount();
        if (c.toast.isEmpty()) {
            const QHash<QString, QString> sent = sendAndCapture();
            // The test server answers a post with an empty body, which fails
            // it (the form is kept as a draft): that toast is the only one.
            const QStringList added = toastTexts().mid(toasts);
            // Either no toast or the one draft toast is accepted here; a refusal from the checks
            // would show up as a different text and fail the row.
            EXPECT_TRUE(added.isEmpty() || added == QStringList{QStringLiteral("发送结果未知，已保存草稿")})
                << added.join(u' ').toStdString();
            // The telephone goes out exactly as typed, two numbers in one field included, unlike
            // the mobile field, which is recomposed before sending.
            EXPECT_EQ(sent.value(QStringLiteral("telephone")), c.telephone);
        } else {
            form->sendMessage();
            EXPECT_EQ(toastCount(), toasts + 1);
            EXPECT_EQ(lastToast(), c.toast);
            // An insert sent by mistake would reach the server only once events run, so the loop
            // gets a moment before the count is compared.
            pump(20);
            EXPECT_EQ(insertCount(), inserts);
        }
        // The form keeps what was typed either way.
        EXPECT_EQ(ui().txt_medCellphone->text(), c.mobile);
    }
}

// The field a check refuses is in sight with the keyboard in it when its
// toast shows, wherever the form was scrolled and whatever had the focus.
TEST_F(SendMessage, ARefusedFieldIsInSightAndFocusedBeforeItsToast)
{
    // The form stays the same for the whole table; only its texts, focus and scroll position are
    // set anew for each row.
    showForm();
    ScrollView* scroll = ui().scroll_detail;
    // The offset at which the end of the form meets the lower edge of the visible part, that is,
    // scrolled all the way down.
    const qreal bottom = MedicinalTrading::kFormHeight - View::bounds(scroll).height();
    // The starting offset is chosen to hide the field in question: name and contact are looked for
    // from the bottom of the form, the number fields from the top. The field is a pointer to
    // member, so the table names it without holding a widget, and it is resolved through ui() in
    // each round.
    const struct {
        const char* what;
        QString name, contact, telephone, mobile;
        QLineEdit* Ui::MedicinalTrading::*field;
        qreal startAt;
    } cases[] = {
        {"no name",
         {},
         QStringLiteral("王先生"),
         {},
         QStringLiteral("13912345678"),
         &Ui::MedicinalTrading::txt_medName,
         bottom},
        {"no contact",
         QStringLiteral("当归"),
         {},
         {},
         QStringLiteral("13912345678"),
         &Ui::MedicinalTrading::txt_contact,
         bottom},
        {"no number",
         QStringLiteral("当归"),
         QStringLiteral("王先生"),
         {},
         {},
         &Ui::MedicinalTrading::txt_medCellphone,
         0},
        {"a wrong mobile",
         QStringLiteral("当归"),
         QStringLiteral("王先生"),
         {},
         QStringLiteral("12345"),
         &Ui::MedicinalTrading::txt_medCellphone,
         0},
        {"five mobiles",
         QStringLiteral("当归"),
         QStringLiteral("王先生"),
         {},
         QStringLiteral("13912345678 13812345678 13712345678 13612345678 13512345678"),
         &Ui::MedicinalTrading::txt_medCellphone,
         0},
        {"four mobiles, none the account's",
         QStringLiteral("当归"),
         QStringLiteral("王先生"),
         {},
         QStringLiteral("13912345678 13812345678 13712345678 13612345678"),
         &Ui::MedicinalTrading::txt_medCellphone,
         0},
        {"a wrong telephone", QStringLiteral("当归"), QStringLiteral("王先生"), QStringLiteral("0888"),
         QStringLiteral("13912345678"), &Ui::MedicinalTrading::txt_medTelephone, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui().txt_medName->setText(c.name);
        ui().txt_contact->setText(c.contact);
        ui().txt_medTelephone->setText(c.telephone);
        ui().txt_medCellphone->setText(c.mobile);
        QLineEdit* field = ui().*c.field;
        // Another field has the keyboard, the refused one is out of sight.
        QLineEdit* other = field == ui().txt_company ? ui().txt_medName : ui().txt_company;
        other->setFocus(Qt::MouseFocusReason);
        scroll->setContentOffset(QPointF(0, c.startAt), false);
        pump();
        // The visible part in the content's own coordinates: the offset is its top left corner and
        // the scroll view's size its extent, so a field's frame can be tested against it directly.
        const QRectF seen(scroll->contentOffset(), View::bounds(scroll).size());
        // Without this precondition a field that was in view from the start would pass the check
        // below even if the form did not scroll.
        ASSERT_FALSE(seen.contains(View::frame(field)));

        // Has to exist before the send, since it notes which widget has the focus at the moment a
        // toast appears. Reading the focus afterwards would not show whether it moved before or
        // after the toast.
        FocusAtToast focus;
        form->sendMessage();
        ASSERT_EQ(focus.count(), 1);
        EXPECT_EQ(focus.last(), field);
        // Read without running events first, so the scrolling must be finished when sendMessage()
        // returns; an animated scroll still under way would fail here.
        const QRectF now(scroll->contentOffset(), View::bounds(scroll).size());
        EXPECT_TRUE(now.contains(View::frame(field))) << View::frame(field).top() << " not in " << now.top();
        clearToasts();
    }
    // Holds for the whole table: none of the seven refusals let a request out.
    EXPECT_EQ(insertCount(), 0);
}

// One form is switched from supply to purchase and back. The later sends therefore also show that
// values belonging to a mode are replaced at the switch and not carried over from the send before.
TEST_F(SendMessage, TheInsertCarriesThePostFieldByFieldInBothModes)
{
    showForm();
    fillRequired();
    ui().txt_medAddress->setText(QStringLiteral("浙江省杭州市西湖区文三路100号"));
    ui().txt_company->setText(QStringLiteral("杭州药材行"));

    // The layout starts in supply mode; a form never switched sends no "t".
    QHash<QString, QString> f = sendAndCapture();
    EXPECT_EQ(f.value("api"), QStringLiteral("供货"));
    EXPECT_EQ(f.value("type"), "1");
    // The field appears only after a mode button was tapped: "0" after the switch to purchase, "1"
    // after the switch back.
    EXPECT_FALSE(f.contains("t"));
    EXPECT_EQ(f.value("name"), QStringLiteral("当归"));
    EXPECT_EQ(f.value("standard"), QStringLiteral("统货"));
    EXPECT_EQ(f.value("origin"), QStringLiteral("较广"));
    EXPECT_EQ(f.value("quantity"), "0");
    EXPECT_EQ(f.value("unit"), QStringLiteral("公斤"));
    EXPECT_EQ(f.value("price"), QStringLiteral("协商"));
    EXPECT_EQ(f.value("province"), QStringLiteral("安徽"));
    EXPECT_EQ(f.value("contact"), QStringLiteral("王先生"));
    EXPECT_EQ(f.value("telephone"), "");
    // The account's number is put in front because it was not typed. The contact's telephone above
    // stays empty, which the checks allow as long as a mobile is given.
    EXPECT_EQ(f.value("mobile"), kRegistered + QStringLiteral(" 13912345678"));
    EXPECT_EQ(f.value("address"), QStringLiteral("浙江省杭州市西湖区文三路100号"));
    EXPECT_EQ(f.value("company"), QStringLiteral("杭州药材行"));
    // These two tell the insert from its mirror, which carries the same post with "1" in both.
    EXPECT_EQ(f.value("operate"), "0");
    EXPECT_EQ(f.value("code"), "0");
    // The digest: upper-case MD5 of the UTF-8 of name, grade and origin.
    const QByteArray digest
        = QCryptographicHash::hash(QStringLiteral("当归统货较广").toUtf8(), QCryptographicHash::Md5).toHex().toUpper();
    EXPECT_EQ(f.value("authkey"), QString::fromLatin1(digest));
    // A fixed value beside the computed one: if the form and the calculation above went wrong in
    // the same way, for example by a changed encoding, the two would still agree with each other
    // but not with this.
    EXPECT_EQ(f.value("authkey"), "8B9030B6A41A8EA1FF0D11FA853A28DD");  // md5sum of the same bytes
    EXPECT_EQ(form->md5Str(), f.value("authkey"));
    // Each of the seventeen is checked by name above, so the size proves that no further field
    // goes out. It also proves that the empty telephone is present, since value() gives an empty
    // string for a missing key too.
    EXPECT_EQ(f.size(), 17);  // the 18 post fields but "t"

    // The button on show leads to the other mode: in supply mode this one is visible and switches
    // to purchase, and btn_buy below leads back.
    Button* toPurchase = ui().btn_sale;
    QTest::mouseClick(toPurchase, Qt::LeftButton);
    f = sendAndCapture();
    EXPECT_EQ(f.value("api"), QStringLiteral("求购"));
    EXPECT_EQ(f.value("type"), "0");
    EXPECT_EQ(f.value("t"), "0");
    // Nothing was typed between the two sends; the switch alone turns the origin from 较广 to 不限 and
    // the province from 安徽 to 不限.
    EXPECT_EQ(f.value("origin"), QStringLiteral("不限"));
    EXPECT_EQ(f.value("province"), QStringLiteral("不限"));
    // The digest follows the origin that is sent, so the same goods get a different authkey in the
    // other mode.
    EXPECT_EQ(
        f.value("authkey"),
        QString::fromLatin1(QCryptographicHash::hash(QStringLiteral("当归统货不限").toUtf8(), QCryptographicHash::Md5)
                                .toHex()
                                .toUpper()));

    // A field emptied after a send goes out empty, not with its old text.
    ui().txt_medTelephone->setText(QStringLiteral("0571-1234567"));
    ui().txt_medAddress->setText(QStringLiteral("杭州"));
    EXPECT_EQ(sendAndCapture().value("telephone"), QStringLiteral("0571-1234567"));
    ui().txt_medTelephone->clear();
    ui().txt_medAddress->setText(QString());
    f = sendAndCapture();
    // Needed beside the comparison: value() of a missing key also equals "", so only contains()
    // tells a field sent empty from one left out.
    EXPECT_TRUE(f.contains("telephone"));
    EXPECT_EQ(f.value("telephone"), "");
    EXPECT_TRUE(f.contains("address"));
    EXPECT_EQ(f.value("address"), "");

    QTest::mouseClick(ui().btn_buy, Qt::LeftButton);
    f = sendAndCapture();
    EXPECT_EQ(f.value("api"), QStringLiteral("供货"));
    EXPECT_EQ(f.value("type"), "1");
    // Same mode as the very first send, which had no "t": after a switch there and back the field
    // stays in the request.
    EXPECT_EQ(f.value("t"), "1");
    EXPECT_EQ(f.value("origin"), QStringLiteral("较广"));
    EXPECT_EQ(f.value("province"), QStringLiteral("安徽"));
}

// Each rule is checked on one form by changing a single input and sending again, so a difference
// in the request can be traced to that input.
TEST_F(SendMessage, DigestPriceQuantityAndMobileRules)
{
    showForm();
    fillRequired();
    // The reference for the comparisons below; it holds as long as name, grade and origin have
    // these texts.
    const QString base = sendAndCapture().value("authkey");

    // Only name, grade and origin count for the digest.
    ui().txt_medPrice->setText(QStringLiteral("35"));
    ui().txt_company->setText(QStringLiteral("别的公司"));
    EXPECT_EQ(sendAndCapture().value("authkey"), base);
    // Each part is changed alone and then put back. If a changed name were left in place, the
    // digest would differ from the base in the later rounds as well and hide a grade or origin
    // that no longer counts.
    for (QLineEdit* part : {ui().txt_medName, ui().txt_medStandards, ui().txt_medPlace}) {
        const QString was = part->text();
        part->setText(was + QStringLiteral("甲"));
        EXPECT_NE(sendAndCapture().value("authkey"), base);
        part->setText(was);
    }

    struct Price {
        QString unit, price, sent;
    };
    // A price that is a number gets a currency and a unit, and for 吨 that unit is 千克: 35 with 吨
    // becomes 35元/千克, while 35 with 箱 becomes 35元/箱. A price in words such as 协商 goes out
    // unchanged. The unit field itself is sent as chosen, so 吨 stays 吨 there.
    for (const Price& p : {Price{QStringLiteral("吨"), QStringLiteral("35"), QStringLiteral("35元/千克")},
                           Price{QStringLiteral("箱"), QStringLiteral("35"), QStringLiteral("35元/箱")},
                           Price{QStringLiteral("公斤"), QStringLiteral("12.5"), QStringLiteral("12.5元/公斤")},
                           Price{QStringLiteral("吨"), QStringLiteral("协商"), QStringLiteral("协商")},
                           Price{QStringLiteral("箱"), QStringLiteral("协商"), QStringLiteral("协商")}}) {
        // The chosen unit is kept as the button's normal title, so setting the title stands in for
        // a choice from the picker.
        ui().btn_unit->setTitle(p.unit, Button::State::Normal);
        ui().txt_medPrice->setText(p.price);
        const QHash<QString, QString> f = sendAndCapture();
        EXPECT_EQ(f.value("price"), p.sent) << p.unit.toStdString() << " " << p.price.toStdString();
        EXPECT_EQ(f.value("unit"), p.unit);
    }

    ui().txt_medAmount->setText(QStringLiteral("500"));
    EXPECT_EQ(sendAndCapture().value("quantity"), "500");
    // An amount that is not a number is accepted by the form but sent as "0".
    ui().txt_medAmount->setText(QStringLiteral("大货"));
    EXPECT_EQ(sendAndCapture().value("quantity"), "0");

    const QString a = QStringLiteral("13912345678"), b = QStringLiteral("13712345678"),
                  c = QStringLiteral("13612345678"), d = QStringLiteral("13512345678");
    const QString R = kRegistered;
    struct Mobile {
        QString typed, sent;
    };
    // If the account's number is missing it goes first: a becomes R a. If it was typed, whatever
    // its place, nothing is added and the order stays: "a R" is sent as "a R", and R alone is not
    // doubled. Three other numbers plus the account's make four, the most a post may carry.
    for (const Mobile& m :
         {Mobile{a, R + ' ' + a}, Mobile{R, R}, Mobile{a + ' ' + R, a + ' ' + R},
          Mobile{QStringList{a, b, R, d}.join(' '), QStringList{a, b, R, d}.join(' ')},
          // Spaces make no numbers: three numbers stay three.
          Mobile{a + QStringLiteral("  ") + b, R + ' ' + a + ' ' + b},
          Mobile{' ' + QStringList{a, b, c}.join(' '), R + ' ' + QStringList{a, b, c}.join(' ')},
          Mobile{QStringList{a, b, c}.join(QStringLiteral("  ")) + ' ', R + ' ' + QStringList{a, b, c}.join(' ')},
          Mobile{QStringLiteral("  ") + a + ' ' + R + ' ', a + ' ' + R}}) {
        ui().txt_medCellphone->setText(m.typed);
        EXPECT_EQ(sendAndCapture().value("mobile"), m.sent) << m.typed.toStdString();
    }
}

// The whole path runs twice, once with an errno of 0 and once with an answer that has no errno at
// all; both count as published.
TEST_F(SendMessage, ASuccessStoresTheContactMirrorsThePostAndPresentsOneFreshListing)
{
    for (const QByteArray& answer : {QByteArray(R"({"errno":0,"error":"","id":7})"), QByteArray(R"({"id":7})")}) {
        SCOPED_TRACE(answer.toStdString());
        // The answer is captured by copy because the server calls the handler later, and the
        // handler stays set after this round's loop variable is gone.
        http.setHandler([answer](const TestHttpServer::Request& r) {
            // The mirror says something an insert would call a refusal: it
            // must not be read as one.
            if (r.path().endsWith("post.php"))
                return Response::json(R"({"errno":1,"error":"镜像出错"})");
            return Response::json(answer);
        });
        // Otherwise the contact stored by the first round would satisfy the check in the second
        // even if nothing was written.
        settings()->removeObjectForKey(QString::fromLatin1(SettingsKeys::contact));
        RecordedListing::made = 0;
        // The server's request list is not emptied between the rounds, so the mirror is awaited as
        // one more than before.
        const int mirrors = mirrorCount();
        showForm();
        fillRequired();
        ui().txt_medTelephone->setText(QStringLiteral("0571-1234567"));
        ui().txt_medCellphone->setText(QStringLiteral("13912345678 13712345678"));
        ui().txt_medAddress->setText(QStringLiteral("杭州"));
        ui().txt_company->setText(QString());

        form->sendMessage();
        WAIT_EQ(RecordedListing::made, 1);
        EXPECT_EQ(lastToast(), QStringLiteral("发布成功！"));
        // Success is shown at the bottom, a send with unknown outcome at the default position; the
        // failure test checks the other half.
        EXPECT_EQ(Toast::visibleToasts().last()->position(), Toast::Position::Bottom);
        EXPECT_EQ(settings()->stringForKey("contact"), QStringLiteral("王先生"));
        EXPECT_EQ(settings()->stringForKey("telephone"), QStringLiteral("0571-1234567"));
        // As typed, not the composed field.
        EXPECT_EQ(settings()->stringForKey("mobile"), QStringLiteral("13912345678 13712345678"));
        EXPECT_EQ(settings()->stringForKey("address"), QStringLiteral("杭州"));
        EXPECT_EQ(settings()->stringForKey("company"), QString(""));
        EXPECT_TRUE(qobject_cast<RecordedListing*>(frontScreen()));

        // The mirror is a request of its own and may arrive after the listing is already up, so it
        // is waited for separately.
        WAIT_EQ(mirrorCount(), mirrors + 1);
        const QHash<QString, QString> mirror = fieldsOf(requestsTo("post.php").last());
        const QHash<QString, QString> insert = fieldsOf(requestsTo("DuzuVavInsertInformation.ashx").last());
        EXPECT_EQ(mirror.value("operate"), "1");
        EXPECT_EQ(mirror.value("code"), "1");
        // Takes the insert as the model: every field it carried must be in the mirror with the
        // same value, apart from the two that mark the kind of request.
        for (const QString& k : insert.keys()) {
            if (k != "operate" && k != "code") {
                EXPECT_EQ(mirror.value(k), insert.value(k)) << k.toStdString();
            }
        }
        // The mirror's answer changes nothing.
        pump(100);
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        // Checked again after events have run: the mirror's errno of 1 must neither raise an alert
        // nor present a second listing.
        EXPECT_EQ(RecordedListing::made, 1);
        // The form is not cleared.
        EXPECT_EQ(ui().txt_medName->text(), QStringLiteral("当归"));
        EXPECT_EQ(ui().txt_medCellphone->text(), QStringLiteral("13912345678 13712345678"));
    }
}

// The error number may come as a JSON number or as a string; "2" in quotes is a refusal just like
// a plain 3.
TEST_F(SendMessage, ARefusalShowsTheServersMessageAndChangesNothingElse)
{
    for (const QByteArray& answer :
         {QByteArray(R"({"errno":3,"error":"内容校验失败"})"), QByteArray(R"({"errno":"2","error":"内容校验失败"})")}) {
        SCOPED_TRACE(answer.toStdString());
        http.enqueue(Response::json(answer));
        showForm();
        fillRequired();
        form->sendMessage();
        WAIT_EQ(AlertView::visibleAlerts().size(), 1);
        AlertView* alert = AlertView::visibleAlerts().first();
        EXPECT_EQ(alert->title(), QStringLiteral("操作失败"));
        EXPECT_EQ(alert->message(), QStringLiteral("内容校验失败"));
        EXPECT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("确定"));
        // The checks below are for things that must not happen, so events run first to give a
        // wrongly sent mirror or a listing time to appear.
        pump(50);
        EXPECT_EQ(mirrorCount(), 0);
        EXPECT_EQ(RecordedListing::made, 0);
        // Null and not just empty: the key was not written at all, so a refused post leaves the
        // stored contact details alone.
        EXPECT_TRUE(settings()->stringForKey("contact").isNull());
        // The alert has to be gone before the next round, whose wait for one visible alert would
        // otherwise be met by this old one.
        alert->dismissWithClickedButtonIndex(0, false);
        WAIT_UNTIL(AlertView::visibleAlerts().isEmpty());
        // The user may send again.
        EXPECT_FALSE(form->isSending());
    }
}

// A refusal the server explains keeps its alert whatever the status.
TEST_F(SendMessage, ARefusalWithAnErrorStatusIsStillTheServersMessage)
{
    // The body decides here, not the status: a 400 with an errno and a message is a refusal with a
    // known outcome, so it ends in the alert and not in the draft toast.
    http.enqueue(Response::json(R"({"errno":6,"error":"填写的内容过长！"})", 400));
    showForm();
    fillRequired();
    form->sendMessage();
    WAIT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(AlertView::visibleAlerts().first()->title(), QStringLiteral("操作失败"));
    EXPECT_EQ(AlertView::visibleAlerts().first()->message(), QStringLiteral("填写的内容过长！"));
    pump(50);
    EXPECT_TRUE(toastTexts().isEmpty());
    EXPECT_EQ(mirrorCount(), 0);
    EXPECT_EQ(RecordedListing::made, 0);
    EXPECT_FALSE(form->isSending());
}

// An answer that is no success the server states is a failed post: the
// failure toast once, nothing stored, mirrored or presented, the form as it
// was and ready to send again.
TEST_F(SendMessage, AFailedInsertIsNeverASuccess)
{
    // The faults cover both sides: a good status with a body that is not a complete JSON object,
    // and an error status whose JSON names no error. Even an errno of 0 does not count as success
    // under a 500.
    const struct {
        const char* name;
        Response response;
    } faults[] = {
        {"502 with a JSON message", Response::json(R"({"message":"Bad Gateway"})", 502)},
        {"500 saying nothing wrong", Response::json(R"({"errno":0,"error":""})", 500)},
        {"an HTML page", Response::text("<html><body>Bad Gateway</body></html>")},
        {"a JSON array", Response::json("[]")},
        {"cut short", Response::truncated(R"({"errno":0,"error":""})")},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        // The wait below counts toasts from zero, so one left from the previous fault would end it
        // too early.
        clearToasts();
        http.enqueue(f.response);
        showForm();
        fillRequired();
        form->sendMessage();
        WAIT_EQ(toastTexts().size(), 1);
        // The failure's one toast: the post went out and no answer it can
        // read came, so what was typed is kept as a draft with its key.
        EXPECT_EQ(toastTexts().first(), QStringLiteral("发送结果未知，已保存草稿"));
        if (QByteArray(f.name) == "cut short")
            grabWindow(QStringLiteral("unknown-outcome"));
        // The request, the form and the stored draft must hold the same key. The server may have
        // stored the post although its answer was unreadable, and only a retry with this key lets
        // it recognise the post and not store it twice.
        const QByteArray key = http.lastRequest().header("Idempotency-Key");
        EXPECT_FALSE(key.isEmpty());
        EXPECT_EQ(form->sendKey().toUtf8(), key);
        // load() returns an optional, so it is tested before the next line dereferences it.
        ASSERT_TRUE(form->draft()->load());
        EXPECT_EQ(form->draft()->load()->value(QStringLiteral("idempotencyKey")).toString().toUtf8(), key);
        EXPECT_EQ(Toast::visibleToasts().last()->position(), Toast::Position::Default);
        pump(100);
        EXPECT_EQ(toastTexts().size(), 1);
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        EXPECT_EQ(mirrorCount(), 0);
        EXPECT_EQ(RecordedListing::made, 0);
        EXPECT_TRUE(settings()->stringForKey("contact").isNull());
        EXPECT_EQ(ui().txt_medName->text(), QStringLiteral("当归"));
        EXPECT_FALSE(form->isSending());
    }
    // The mirror's failure is not the user's: nothing is shown for it.
    clearToasts();
    // Only the mirror fails here. The insert succeeds, which keeps the two outcomes apart.
    http.setHandler([](const TestHttpServer::Request& r) {
        return r.path().endsWith("post.php") ? Response::text("busy", 503) : Response::json(R"({"errno":0})");
    });
    // Sends the form just as the last fault left it, which also shows that a failed post can be
    // sent again without being refilled.
    form->sendMessage();
    // The counter was still 0 after all the faults, so the 1 comes from this send alone.
    WAIT_EQ(RecordedListing::made, 1);
    WAIT_EQ(mirrorCount(), 1);
    pump(200);
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("发布成功！")});
}

// The guard has to hold from the tap until the answer and then be lifted, after a success as well
// as after a broken transfer; a guard left in place would block the form for good.
TEST_F(SendMessage, ASecondSendWhileTheInsertIsUnansweredSendsNothing)
{
    showForm();
    fillRequired();
    // The server takes the request but keeps the answer back until releaseHeld(), which keeps the
    // form in its sending state for as long as the checks need.
    http.enqueue(Response::hold());
    QTest::mouseClick(ui().btn_sendMessage, Qt::LeftButton);
    // Makes sure the first insert is really under way before the second tap.
    ASSERT_TRUE(http.waitForRequests(1));
    QTest::mouseClick(ui().btn_sendMessage, Qt::LeftButton);
    // The direct call does not go through the button, so it is the form's own sending state that
    // must stop it and not just the disabled button.
    form->sendMessage();
    pump(200);
    EXPECT_EQ(insertCount(), 1);
    // No overlay: the button is disabled and turns its spinner, the
    // fields stay readable.
    EXPECT_FALSE(ui().btn_sendMessage->isEnabled());
    // Asserted and not expected, because the next line dereferences the spinner.
    ASSERT_NE(SendingState::spinner(ui().btn_sendMessage), nullptr);
    EXPECT_TRUE(SendingState::spinner(ui().btn_sendMessage)->isAnimating());
    EXPECT_TRUE(ui().txt_medName->isEnabled());
    EXPECT_TRUE(form->view()->findChildren<ActivityView*>().isEmpty());

    ASSERT_TRUE(http.releaseHeld(Response::json(R"({"errno":0,"error":""})")));
    WAIT_EQ(RecordedListing::made, 1);
    pump(100);
    EXPECT_EQ(RecordedListing::made, 1);

    // A failed transfer frees the button too.
    http.setHandler({});
    // The connection is closed without an answer, so the send ends as a failed transfer and not as
    // a refusal.
    http.enqueue(Response::close());
    form->sendMessage();
    WAIT_EQ(insertCount(), 2);
    // The server counts the insert before the form learns that the connection broke, so the end of
    // sending is awaited on its own.
    WAIT_UNTIL(!form->isSending());
    EXPECT_TRUE(ui().btn_sendMessage->isEnabled());
    EXPECT_EQ(SendingState::spinner(ui().btn_sendMessage), nullptr);
    http.enqueue(Response::json(R"({"errno":0})"));
    form->sendMessage();
    WAIT_EQ(insertCount(), 3);
    // Counts on from the 1 of the first send: the dropped transfer presented no listing, and the
    // third insert brings the second one.
    WAIT_EQ(RecordedListing::made, 2);
}

}  // namespace
