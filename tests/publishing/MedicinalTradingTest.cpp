// The form around the send: modes, default texts, the prefilled contact,
// the keyboard, and how it looks.

#include "tests/publishing/FormFixture.h"
#include "tests/support/InkLine.h"
#include "tests/support/UserInput.h"

#include "platform/input/Keyboard.h"
#include "platform/views/Button.h"
#include "platform/views/PickerView.h"
#include "platform/views/ScrollView.h"
#include "platform/views/View.h"
#include "publishing/ComboPickerView.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>

namespace {

class Form : public FormTest {
protected:
    void TearDown() override
    {
        Keyboard::instance()->inputPanelChanged(false, {});
        FormTest::TearDown();
    }
    // Starts editing a field as a tap would, and ends it by the return key.
    void beginEditing(QLineEdit* field)
    {
        field->setFocus(Qt::MouseFocusReason);
        WAIT_UNTIL(field->hasFocus());
    }
    void endEditing(QLineEdit* field)
    {
        QTest::keyClick(field, Qt::Key_Return);
        WAIT_UNTIL(!field->hasFocus());
    }
};

TEST_F(Form, TheModesSetTitleButtonsOriginAndProvince)
{
    showForm();
    // Supply mode first, as the layout shows it.
    EXPECT_EQ(ui().lbl_title->text(), QStringLiteral("填写供货信息"));
    EXPECT_TRUE(View::isHidden(ui().btn_buy));
    EXPECT_FALSE(View::isHidden(ui().btn_sale));
    EXPECT_EQ(ui().txt_medPlace->text(), QStringLiteral("较广"));
    EXPECT_EQ(ui().btn_province->currentTitle(), QStringLiteral("安徽"));
    EXPECT_FALSE(form->param().param().contains("t"));

    ui().txt_medPlace->setText(QStringLiteral("甘肃岷县"));
    ui().btn_province->setTitle(QStringLiteral("甘肃"), Button::State::Normal);
    QTest::mouseClick(ui().btn_sale, Qt::LeftButton);
    EXPECT_EQ(ui().lbl_title->text(), QStringLiteral("填写求购信息"));
    EXPECT_TRUE(View::isHidden(ui().btn_sale));
    EXPECT_FALSE(View::isHidden(ui().btn_buy));
    EXPECT_EQ(ui().txt_medPlace->text(), QStringLiteral("不限"));
    EXPECT_EQ(ui().btn_province->currentTitle(), QStringLiteral("不限"));
    EXPECT_EQ(form->param().param().value("t"), "0");
    EXPECT_EQ(form->param().param().value("type"), "0");

    QTest::mouseClick(ui().btn_buy, Qt::LeftButton);
    EXPECT_EQ(ui().lbl_title->text(), QStringLiteral("填写供货信息"));
    EXPECT_TRUE(View::isHidden(ui().btn_buy));
    EXPECT_EQ(ui().txt_medPlace->text(), QStringLiteral("较广"));
    EXPECT_EQ(ui().btn_province->currentTitle(), QStringLiteral("安徽"));
    EXPECT_EQ(form->param().param().value("t"), "1");
}

TEST_F(Form, DefaultTextsGoWhenEditingStartsAndComeBackWhenItEnds)
{
    showForm();
    ui().txt_medPrice->setText(QStringLiteral("协商"));
    beginEditing(ui().txt_medPrice);
    EXPECT_EQ(ui().txt_medPrice->text(), "");
    endEditing(ui().txt_medPrice);
    EXPECT_EQ(ui().txt_medPrice->text(), QStringLiteral("协商"));

    // Ending any field's editing fills every empty one of the four.
    ui().txt_medStandards->clear();
    ui().txt_medAmount->clear();
    ui().txt_medPlace->clear();
    EXPECT_EQ(ui().txt_medStandards->text(), "");  // nothing until an editing ends
    beginEditing(ui().txt_contact);
    EXPECT_EQ(ui().txt_medStandards->text(), "");
    endEditing(ui().txt_contact);
    EXPECT_EQ(ui().txt_medStandards->text(), QStringLiteral("统货"));
    EXPECT_EQ(ui().txt_medAmount->text(), QStringLiteral("大货"));
    EXPECT_EQ(ui().txt_medPlace->text(), QStringLiteral("较广"));

    // A field not among the four keeps its text when editing starts.
    ui().txt_medName->setText(QStringLiteral("党参"));
    beginEditing(ui().txt_medName);
    EXPECT_EQ(ui().txt_medName->text(), QStringLiteral("党参"));
    ui().txt_medPlace->clear();
    QTest::mouseClick(ui().btn_sale, Qt::LeftButton);
    ui().txt_medPlace->clear();
    endEditing(ui().txt_medName);
    EXPECT_EQ(ui().txt_medPlace->text(), QStringLiteral("不限"));

    // With both mode buttons showing, an empty origin stays empty.
    View::setHidden(ui().btn_sale, false);
    ui().txt_medPlace->clear();
    beginEditing(ui().txt_medName);
    endEditing(ui().txt_medName);
    EXPECT_EQ(ui().txt_medPlace->text(), "");
}

// Going back into a field keeps what the user typed there; only a default
// makes room.
TEST_F(Form, AUsersOwnEntryStaysWhenTheFieldIsEnteredAgain)
{
    showForm();
    fillRequired();
    const struct {
        QLineEdit* Ui::MedicinalTrading::*field;
        QString shown, typed;
    } cases[] = {
        {&Ui::MedicinalTrading::txt_medStandards, QStringLiteral("统货"), QStringLiteral("一等")},
        {&Ui::MedicinalTrading::txt_medPlace, QStringLiteral("较广"), QStringLiteral("四川")},
        {&Ui::MedicinalTrading::txt_medAmount, QStringLiteral("大货"), QStringLiteral("500")},
        {&Ui::MedicinalTrading::txt_medPrice, QStringLiteral("协商"), QStringLiteral("35")},
    };
    for (const auto& c : cases) {
        QLineEdit* field = ui().*c.field;
        SCOPED_TRACE(field->objectName().toStdString());
        EXPECT_EQ(field->text(), c.shown);
        ASSERT_TRUE(UserInput::tap(field));
        EXPECT_EQ(field->text(), "");  // the default makes room
        UserInput::type(field, c.typed);
        ASSERT_TRUE(UserInput::tap(ui().txt_medName));
        ASSERT_TRUE(UserInput::tap(field));
        EXPECT_EQ(field->text(), c.typed);
        ASSERT_TRUE(UserInput::tap(ui().txt_medName));
        EXPECT_EQ(field->text(), c.typed);
    }
    // In purchase mode "不限" is the origin's default.
    ASSERT_TRUE(UserInput::tap(ui().btn_sale));
    ASSERT_TRUE(UserInput::tap(ui().txt_medPlace));
    EXPECT_EQ(ui().txt_medPlace->text(), "");
    UserInput::type(ui().txt_medPlace, QStringLiteral("甘肃"));
    ASSERT_TRUE(UserInput::tap(ui().txt_medName));

    const QHash<QString, QString> sent = sendAndCapture();
    EXPECT_EQ(sent.value("standard"), QStringLiteral("一等"));
    EXPECT_EQ(sent.value("origin"), QStringLiteral("甘肃"));
    EXPECT_EQ(sent.value("quantity"), "500");
    EXPECT_EQ(sent.value("price"), QStringLiteral("35元/公斤"));
}

// Beside the price stands what it will be published with.
TEST_F(Form, ThePriceShowsTheUnitItWillCarry)
{
    showForm();
    fillRequired();
    EXPECT_EQ(ui().lbl_priceUnit->text(), QStringLiteral("元/公斤"));
    ui().txt_medPrice->setText(QStringLiteral("35"));
    const struct {
        int row;
        QString unit, caption;
    } cases[] = {
        {0, QStringLiteral("吨"), QStringLiteral("元/千克")},
        {7, QStringLiteral("箱"), QStringLiteral("元/箱")},
        {2, QStringLiteral("克"), QStringLiteral("元/克")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit.toStdString());
        ASSERT_TRUE(UserInput::tap(ui().btn_unit));
        ComboPickerView* picker = form->comboPickerView();
        ASSERT_NE(picker, nullptr);
        picker->pickerView()->selectRow(c.row, 0, false);
        QTest::mouseClick(picker->btnOK(), Qt::LeftButton);
        EXPECT_EQ(ui().btn_unit->currentTitle(), c.unit);
        EXPECT_EQ(ui().lbl_priceUnit->text(), c.caption);
        EXPECT_EQ(sendAndCapture().value("price"), QStringLiteral("35") + c.caption);
    }
    grabWindow(QStringLiteral("price-unit"));
}

// Return walks the fields from the top; the last one gives up the keyboard.
TEST_F(Form, ReturnMovesToTheNextFieldAndTheLastOneEndsEditing)
{
    showForm();
    const QList<QLineEdit*> order
        = {ui().txt_medName, ui().txt_medStandards, ui().txt_medPlace,     ui().txt_medAmount,  ui().txt_medPrice,
           ui().txt_contact, ui().txt_medTelephone, ui().txt_medCellphone, ui().txt_medAddress, ui().txt_company};
    beginEditing(order.first());
    for (qsizetype n = 0; n + 1 < order.size(); ++n) {
        QTest::keyClick(order.at(n), Qt::Key_Return);
        EXPECT_TRUE(order.at(n + 1)->hasFocus()) << order.at(n)->objectName().toStdString();
    }
    endEditing(order.last());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(insertCount(), 0);
}

TEST_F(Form, SetUpPrefillsTheStoredContactAnEmptyValueKeepsTheField)
{
    settings()->setString(QStringLiteral("王先生"), "contact");
    settings()->setString(QStringLiteral("0571-1234567"), "telephone");
    settings()->setString(QStringLiteral("13912345678"), "mobile");
    settings()->setString(QString(""), "address");
    // "company" never written.
    showForm();
    EXPECT_EQ(ui().txt_contact->text(), QStringLiteral("王先生"));
    EXPECT_EQ(ui().txt_medTelephone->text(), QStringLiteral("0571-1234567"));
    EXPECT_EQ(ui().txt_medCellphone->text(), QStringLiteral("13912345678"));
    EXPECT_EQ(ui().txt_medAddress->text(), "");

    // Showing the form again refills it: typed text is replaced by the
    // stored value, kept where the stored value is empty, emptied where
    // there is none.
    ui().txt_contact->setText(QStringLiteral("李女士"));
    ui().txt_medAddress->setText(QStringLiteral("亳州"));
    ui().txt_company->setText(QStringLiteral("某公司"));
    settings()->setString(QStringLiteral("-9"), "num");
    form->runSetUp();
    EXPECT_EQ(ui().txt_contact->text(), QStringLiteral("王先生"));
    EXPECT_EQ(ui().txt_medAddress->text(), QStringLiteral("亳州"));
    EXPECT_EQ(ui().txt_company->text(), "");
    EXPECT_EQ(settings()->stringForKey("num"), "-1");
    EXPECT_EQ(settings()->stringForKey("num1"), "-1");
}

TEST_F(Form, TheFormShrinksAboveTheKeyboardAndKeepsTheEditedFieldInSight)
{
    showForm();
    ScrollView* scroll = ui().scroll_detail;
    const qreal H = View::bounds(form->view()).height();
    EXPECT_EQ(View::frame(scroll), QRectF(0, 0, 320, H - 45));
    EXPECT_EQ(scroll->contentSize(), QSizeF(320, 815));
    EXPECT_EQ(View::superview(scroll), ui().contentView);

    beginEditing(ui().txt_company);
    Keyboard::instance()->inputPanelChanged(true, QRectF(0, 480 - 216, 320, 216));
    EXPECT_EQ(View::frame(scroll), QRectF(0, 0, 320, H - 216));
    // The field being edited lies inside the visible part of the form, and
    // that part ends above the keyboard.
    const QRect shown(ui().txt_company->mapTo(window, QPoint(0, 0)), ui().txt_company->size());
    const QRect visible(scroll->mapTo(window, QPoint(0, 0)), scroll->size());
    EXPECT_TRUE(visible.contains(shown)) << shown.y() << " in " << visible.y() << "+" << visible.height();
    EXPECT_LE(visible.bottom(), 480 - 216);
    grabWindow(QStringLiteral("keyboard"));

    Keyboard::instance()->inputPanelChanged(false, {});
    EXPECT_EQ(View::frame(scroll), QRectF(0, 0, 320, H - 47));
}

// Every label, field and button of the form lies inside the window and
// shows its whole text; the send button ends the form.
// The input method offers digits where numbers go: numbers with a point
// for quantity and price (whose default words come back by themselves),
// dialling characters for the phone numbers.
TEST_F(Form, NumberFieldsAskForDigits)
{
    showForm();
    const QList<QPair<QLineEdit*, Qt::InputMethodHint>> fields = {
        {ui().txt_medAmount, Qt::ImhFormattedNumbersOnly},
        {ui().txt_medPrice, Qt::ImhFormattedNumbersOnly},
        {ui().txt_medTelephone, Qt::ImhDialableCharactersOnly},
        {ui().txt_medCellphone, Qt::ImhDialableCharactersOnly},
    };
    for (const auto& [field, hint] : fields)
        EXPECT_TRUE(field->inputMethodHints() & hint) << field->objectName().toStdString();
    for (QLineEdit* text : {ui().txt_medName, ui().txt_contact, ui().txt_medAddress, ui().txt_company})
        EXPECT_FALSE(text->inputMethodHints() & Qt::ImhExclusiveInputMask) << text->objectName().toStdString();
}

// Each row's caption stands on the line its field's text stands on, read
// from what the form draws (at the scale of the run).
TEST_F(Form, CaptionsSitOnTheirFieldsBaseline)
{
    showForm();
    const QList<QPair<QLabel*, QWidget*>> rows = {
        {ui().lbl_medName, ui().txt_medName},           {ui().lbl_medStandards, ui().txt_medStandards},
        {ui().lbl_medPlace, ui().txt_medPlace},         {ui().lbl_medAmount, ui().txt_medAmount},
        {ui().lbl_medPrice, ui().txt_medPrice},         {ui().lbl_province, ui().btn_province},
        {ui().lbl_priceUnit, ui().txt_medPrice},        {ui().lbl_contact, ui().txt_contact},
        {ui().lbl_medTelephone, ui().txt_medTelephone}, {ui().lbl_medCellphone, ui().txt_medCellphone},
        {ui().lbl_medAddress, ui().txt_medAddress},     {ui().lbl_company, ui().txt_company},
    };
    for (const auto& [caption, field] : rows) {
        SCOPED_TRACE(caption->objectName().toStdString());
        if (auto* text = qobject_cast<QLineEdit*>(field))
            text->setText(QStringLiteral("HH"));
        else if (auto* select = qobject_cast<Button*>(field))
            select->setTitle(QStringLiteral("HH"), Button::State::Normal);
        // The same glyphs in both, so that only the line they stand on differs.
        caption->setText(QStringLiteral("HH"));
        QWidget* host = caption->parentWidget();
        ASSERT_EQ(field->parentWidget(), host);
        // The row in sight: what lies outside the form's frame is not drawn.
        ScrollView* scroll = ui().scroll_detail;
        const qreal most = MedicinalTrading::kFormHeight - View::bounds(scroll).height();
        scroll->setContentOffset(QPointF(0, qBound<qreal>(0, View::frame(field).top() - 100, most)), false);
        pump();
        QRect fieldArea(field->mapTo(host, QPoint(0, 0)), field->size());
        if (qobject_cast<Button*>(field))
            fieldArea.setWidth(fieldArea.width() - 30);  // the chevron at its right
        const std::optional<qreal> captionInk = InkLine::lowestInkOf(host, caption);
        const std::optional<qreal> fieldInk = InkLine::lowestInk(host, fieldArea);
        ASSERT_TRUE(captionInk && fieldInk);
        // Within a pixel of the screen: a caption placed in whole points may
        // round to the row next to its field's at one scale.
        EXPECT_NEAR(*captionInk, *fieldInk, 1.0 / window->devicePixelRatio());
    }
}

TEST_F(Form, EveryControlShowsItsWholeText)
{
    showForm();
    ui().txt_medName->setText(QStringLiteral("十二个字的药材名称长长长"));
    ui().btn_province->setTitle(QStringLiteral("黑龙江"), Button::State::Normal);
    QWidget* content = ui().scroll_detail;
    qreal lowest = 0;
    for (QWidget* w : View::subviews(content)) {
        const QRectF f = View::frame(w);
        EXPECT_GE(f.left(), 0) << w->objectName().toStdString();
        EXPECT_LE(f.right(), 320) << w->objectName().toStdString();
        EXPECT_LE(f.bottom(), MedicinalTrading::kFormHeight) << w->objectName().toStdString();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QFontMetrics fm(label->font());
            const QRect need = fm.boundingRect(QRect(0, 0, label->width(), 1000),
                                               label->wordWrap() ? Qt::TextWordWrap : 0, label->text());
            EXPECT_LE(need.width(), label->width()) << label->objectName().toStdString();
            EXPECT_LE(need.height(), label->height()) << label->objectName().toStdString();
        }
        if (auto* field = qobject_cast<QLineEdit*>(w)) {
            EXPECT_GE(field->height(), 31);
            EXPECT_GE(field->font().pixelSize(), 15) << field->objectName().toStdString();
        }
        if (qobject_cast<Button*>(w)) {
            EXPECT_GE(w->height(), 44) << w->objectName().toStdString();
        }
        lowest = qMax(lowest, f.bottom());
    }
    EXPECT_EQ(View::frame(ui().btn_sendMessage).bottom(), lowest);
    EXPECT_GE(ui().btn_sendMessage->width(), 280);
    auto* province = ui().btn_province;
    EXPECT_LE(QFontMetrics(province->font()).horizontalAdvance(province->currentTitle()), province->width() - 28);
    grabWindow(QStringLiteral("top"));
    ui().scroll_detail->setContentOffset(QPointF(0, 815 - View::bounds(ui().scroll_detail).height()));
    grabWindow(QStringLiteral("bottom"));
    QTest::mouseClick(ui().btn_province, Qt::LeftButton);
    grabWindow(QStringLiteral("picker"));
}

}  // namespace
