// The choice picker, on its own and as the form opens it.

#include "tests/publishing/FormFixture.h"

#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "publishing/ComboPickerView.h"

#include <QApplication>
#include <QTest>

namespace {

class Picker : public FormTest {
protected:
    ComboPickerView* open(Button* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        ComboPickerView* picker = form->comboPickerView();
        EXPECT_NE(picker, nullptr);
        return picker;
    }
    // Turns the wheel by steps rows as the user would, and lets it stop.
    static void turn(ComboPickerView* picker, int steps)
    {
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(picker->pickerView(), Qt::Key_Down);
        WAIT_UNTIL(!picker->pickerView()->isMoving());
        pump(20);
    }
    static QString num() { return settings()->stringForKey("num"); }
    static QString num1() { return settings()->stringForKey("num1"); }
    QList<ComboPickerView*> panels() const
    {
        QList<ComboPickerView*> shown;
        for (QWidget* w : View::subviews(form->view()))
            if (auto* p = qobject_cast<ComboPickerView*>(w))
                shown.append(p);
        return shown;
    }
};

TEST_F(Picker, ThePanelIsBuiltAsTheFormAsks)
{
    showForm();
    ComboPickerView* picker = open(ui().btn_unit);
    const qreal H = View::bounds(form->view()).height();
    EXPECT_EQ(View::frame(picker), QRectF(0, H - 248, 320, 248));
    EXPECT_EQ(View::subviews(form->view()).last(), picker);
    EXPECT_EQ(View::frame(picker->btnOK()), QRectF(2, 2, 80, 30));
    EXPECT_EQ(View::frame(picker->btnCancel()), QRectF(240, 2, 80, 30));
    EXPECT_EQ(View::frame(picker->pickerView()), QRectF(0, 32, 320, 216));
    EXPECT_EQ(picker->btnOK()->currentTitle(), QStringLiteral("完成"));
    EXPECT_EQ(picker->btnCancel()->currentTitle(), QStringLiteral("取消"));
    EXPECT_FALSE(picker->btnOK()->currentBackgroundImage().isNull());
    EXPECT_TRUE(picker->pickerView()->showsSelectionIndicator());
    EXPECT_EQ(picker->pickerData(), MedicinalTrading::unitList());
    EXPECT_EQ(picker->selectValue(), "");
    EXPECT_EQ(View::tag(picker->pickerView()), 0);
    EXPECT_EQ(settings()->stringForKey("btn"), "0");

    // Opening the other list replaces the panel.
    ComboPickerView* provinces = open(ui().btn_province);
    EXPECT_EQ(panels(), QList<ComboPickerView*>{provinces});
    EXPECT_EQ(provinces->pickerData().size(), 35);
    EXPECT_EQ(View::tag(provinces->pickerView()), 1);
    EXPECT_EQ(settings()->stringForKey("btn"), "1");
}

TEST_F(Picker, RememberedRowsCarryAcrossOpeningsAndSetUps)
{
    showForm();
    // Right after set-up nothing is remembered: the wheel opens on the unit
    // the button shows ("公斤", row 1), and "完成" at once keeps it and "-1".
    ASSERT_EQ(ui().btn_unit->currentTitle(), QStringLiteral("公斤"));
    ComboPickerView* picker = open(ui().btn_unit);
    EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 1);
    QTest::mouseClick(picker->btnOK(), Qt::LeftButton);
    EXPECT_EQ(ui().btn_unit->currentTitle(), QStringLiteral("公斤"));
    EXPECT_EQ(num(), "-1");
    EXPECT_TRUE(panels().isEmpty());

    // Choosing "株" (row 4) with "完成": the caption shows it and the next
    // opening starts there.
    picker = open(ui().btn_unit);
    EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 1);
    turn(picker, 3);
    EXPECT_EQ(num(), "4");
    QTest::mouseClick(picker->btnOK(), Qt::LeftButton);
    EXPECT_EQ(picker->selectValue(), QStringLiteral("株"));
    EXPECT_EQ(ui().btn_unit->currentTitle(), QStringLiteral("株"));
    EXPECT_EQ(num(), "4");
    picker = open(ui().btn_unit);
    EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 4);

    // "取消" after a wheel stop: nothing chosen, but the stop is remembered,
    // for the province list only.
    picker = open(ui().btn_province);
    EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 1);  // 安徽, as shown
    turn(picker, 4);
    EXPECT_EQ(num1(), "5");
    EXPECT_EQ(num(), "4");
    QTest::mouseClick(picker->btnCancel(), Qt::LeftButton);
    EXPECT_TRUE(panels().isEmpty());
    EXPECT_EQ(ui().btn_province->currentTitle(), QStringLiteral("安徽"));
    picker = open(ui().btn_province);
    EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 5);
    QTest::mouseClick(picker->btnOK(), Qt::LeftButton);
    EXPECT_EQ(ui().btn_province->currentTitle(), QStringLiteral("广东"));

    // A stored row the form did not set is preselected and passed on.
    settings()->setString("3", "num");
    picker = open(ui().btn_unit);
    EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 3);
    QTest::mouseClick(picker->btnOK(), Qt::LeftButton);
    EXPECT_EQ(ui().btn_unit->currentTitle(), QStringLiteral("条"));
    EXPECT_EQ(num(), "3");

    // A set-up forgets both rows; the wheels open on what the buttons show.
    form->runSetUp();
    EXPECT_EQ(num(), "-1");
    EXPECT_EQ(num1(), "-1");
    picker = open(ui().btn_province);
    EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 5);  // 广东
    picker = open(ui().btn_unit);
    EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 3);  // 条
}

// From the keyboard: the wheel has the focus when the panel opens, the
// arrows turn it, Return takes the choice and Escape cancels; Tab goes round
// the panel only; the focus then goes back to the button that opened it.
TEST_F(Picker, WorksFromTheKeyboardAndGivesTheFocusBack)
{
    showForm();
    Button* unit = ui().btn_unit;
    unit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(unit, Qt::Key_Space);
    ComboPickerView* picker = form->comboPickerView();
    ASSERT_NE(picker, nullptr);
    WAIT_UNTIL(picker->pickerView()->hasFocus());
    for (int n = 0; n < 7; ++n) {
        QTest::keyClick(QApplication::focusWidget(), n % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
        EXPECT_TRUE(picker->isAncestorOf(QApplication::focusWidget()))
            << QApplication::focusWidget()->objectName().toStdString();
    }
    picker->pickerView()->setFocus(Qt::TabFocusReason);
    turn(picker, 2);  // from 公斤 (row 1) to 条
    QTest::keyClick(picker->pickerView(), Qt::Key_Return);
    EXPECT_EQ(unit->currentTitle(), QStringLiteral("条"));
    EXPECT_TRUE(panels().isEmpty());
    EXPECT_TRUE(unit->hasFocus());

    Button* province = ui().btn_province;
    province->setFocus(Qt::TabFocusReason);
    QTest::keyClick(province, Qt::Key_Space);
    picker = form->comboPickerView();
    ASSERT_NE(picker, nullptr);
    WAIT_UNTIL(picker->pickerView()->hasFocus());
    turn(picker, 3);
    QTest::keyClick(picker->pickerView(), Qt::Key_Escape);
    EXPECT_TRUE(panels().isEmpty());
    EXPECT_EQ(province->currentTitle(), QStringLiteral("安徽"));
    EXPECT_TRUE(province->hasFocus());
}

TEST_F(Picker, AnyOpenListOtherThanUnitsUsesTheProvinceRow)
{
    struct Delegate : PickerViewDelegate {
        QString choice;
        int saved = -100;
        void ComboPickerViewOnSelectedItem(ComboPickerView*, const QString& c, int n) override
        {
            choice = c;
            saved = n;
        }
    } delegate;
    QWidget host;
    host.resize(320, 480);
    host.show();
    for (const QString& btn : {QStringLiteral("1"), QStringLiteral("7")}) {
        settings()->setString(btn, "btn");
        settings()->setString("-1", "num");
        settings()->removeObjectForKey("num1");
        auto* picker = new ComboPickerView(QRectF(0, 232, 320, 248), {"a", "b", "c"});
        picker->setSELDelegate(&delegate);
        View::addSubview(&host, picker);
        // Nothing stored: "完成" passes 0.
        picker->pickerViewSelectedOK();
        EXPECT_EQ(delegate.choice, "a");
        EXPECT_EQ(delegate.saved, 0);
        turn(picker, 2);
        EXPECT_EQ(settings()->stringForKey("num1"), "2");
        EXPECT_EQ(settings()->stringForKey("num"), "-1");
        picker->pickerViewSelectedOK();
        EXPECT_EQ(delegate.choice, "c");
        EXPECT_EQ(delegate.saved, 2);
        // The panel does not close itself on "完成"; "取消" does.
        EXPECT_EQ(View::superview(picker), &host);
        picker->pickerViewSelectedCancel();
        EXPECT_EQ(View::superview(picker), nullptr);
        delete picker;
    }
}

}  // namespace
