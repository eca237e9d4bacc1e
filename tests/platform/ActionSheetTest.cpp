/*
 * Drives action sheets through a real window and checks what the user and the delegate notice.
 * Screen supplies the window, and its Cell is both the view a sheet is shown in and the delegate
 * that logs the callbacks. A sheet slides in over the whole window, leaves the visible list as
 * soon as it is dismissed and deletes itself later, so the tests wait for the slide before
 * pressing and for the deletion before reading the final state.
 */
#include "platform/overlays/ActionSheet.h"
#include "platform/views/View.h"
#include "platform/windows/Window.h"

#include "tests/support/Wait.h"
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include <gtest/gtest.h>

namespace {

// A cell-like view that asks to dial, as the listing's cells do.
struct Cell : QWidget, ActionSheetDelegate {
    QList<QPair<QString, int>> heard;  // ("clicked" | "dismissed", index)
    // Read from the sheet inside the callback, which shows that the sheet is still usable when it
    // reports its dismissal.
    QString titleAtDismissal;
    void actionSheetClickedButtonAtIndex(ActionSheet*, int index) override { heard.append({"clicked", index}); }
    void actionSheetDidDismissWithButtonIndex(ActionSheet* sheet, int index) override
    {
        heard.append({"dismissed", index});
        titleAtDismissal = sheet->title();
    }
};

// A window of 320 by 480 with the view tree the tests need. The cell covers only part of it, so a
// sheet that fills the window cannot have taken its size from the cell.
struct Screen {
    Window window;
    QWidget* root;
    Cell* cell;
    QPushButton* below;
    Screen()
    {
        root = new QWidget;
        View::addSubview(&window, root);
        View::setFrame(root, QRectF(0, 0, 320, 480));
        cell = new Cell;
        View::addSubview(root, cell);
        View::setFrame(cell, QRectF(0, 100, 320, 80));
        below = new QPushButton(QStringLiteral("下面"), root);
        below->setGeometry(10, 400, 300, 60);
        window.makeKeyAndVisible();
        // Clicks and keys are sent to the native window, which has to be on screen first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

}  // namespace

TEST(ActionSheet, ConfirmFirstCancelSecondSlidingUpOverTheWindow)
{
    Screen s;
    auto* sheet = new ActionSheet(QStringLiteral("拨打:13912345678?"), s.cell);
    EXPECT_EQ(sheet->title(), QStringLiteral("拨打:13912345678?"));
    ASSERT_EQ(sheet->numberOfButtons(), 2);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), QStringLiteral("确定"));
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), QStringLiteral("取消"));
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 1);

    sheet->showInView(s.cell);
    EXPECT_EQ(ActionSheet::visibleSheets(), QList<ActionSheet*>{sheet});
    // The sheet covers the window, not only the small view it was shown in.
    EXPECT_EQ(sheet->parentWidget(), &s.window);
    EXPECT_EQ(sheet->geometry(), s.window.rect());
    const int startY = sheet->panel()->y();
    // The panel starts just below the window; the two pixels allow for a slide that has already
    // begun.
    EXPECT_GE(startY, 480 - 2);
    // QRect::bottom() is the last row inside the rectangle, so 479 means flush with a height of
    // 480.
    WAIT_EQ_MS(sheet->panel()->geometry().bottom(), 479, 5000);
    EXPECT_LT(sheet->panel()->y(), 480 - 2 * 44);
    EXPECT_EQ(sheet->panel()->width(), 320);

    // Touches on the dimmed screen reach nothing below.
    QSignalSpy belowClicked(s.below, &QPushButton::clicked);
    // The point lies above the panel, on the dimmed part. A touch there neither presses a button
    // nor dismisses the sheet.
    QTest::mouseClick(s.window.windowHandle(), Qt::LeftButton, {}, QPoint(160, 50));
    EXPECT_TRUE(s.cell->heard.isEmpty());
    EXPECT_EQ(ActionSheet::visibleSheets().size(), 1);
    sheet->dismissWithClickedButtonIndex(1, false);
    EXPECT_EQ(belowClicked.count(), 0);
}

TEST(ActionSheet, TellsTheDelegateWhichButtonThenThatItHasGone)
{
    struct Case {
        const char* name;
        std::function<void(ActionSheet*, QWindow*)> press;
        int index;
    };
    // Escape counts as the cancel button and reports index 1. Dismissing from code reports to the
    // delegate just as a click does.
    const Case cases[] = {
        {"confirm", [](ActionSheet* a, QWindow*) { QTest::mouseClick(a->buttonAtIndex(0), Qt::LeftButton); }, 0},
        {"cancel", [](ActionSheet* a, QWindow*) { QTest::mouseClick(a->buttonAtIndex(1), Qt::LeftButton); }, 1},
        {"escape", [](ActionSheet*, QWindow* w) { QTest::keyClick(w, Qt::Key_Escape); }, 1},
        {"confirm from code", [](ActionSheet* a, QWindow*) { a->dismissWithClickedButtonIndex(0, true); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        // The sheet deletes itself, and QPointer turns null at that moment, which gives the loop
        // below something to wait for.
        QPointer<ActionSheet> sheet = new ActionSheet(QStringLiteral("拨打:0571-8888?"), s.cell);
        sheet->showInView(s.cell);
        WAIT_EQ_MS(sheet->panel()->geometry().bottom(), 479, 5000);
        c.press(sheet, s.window.windowHandle());
        EXPECT_TRUE(ActionSheet::visibleSheets().isEmpty());
        WAIT_UNTIL_MS(sheet.isNull(), 5000);
        // The order matters as much as the values: the click comes first, the dismissal second,
        // and each is reported once.
        const QList<QPair<QString, int>> expected{{"clicked", c.index}, {"dismissed", c.index}};
        EXPECT_EQ(s.cell->heard, expected);
        EXPECT_EQ(s.cell->titleAtDismissal, QStringLiteral("拨打:0571-8888?"));
    }
}

TEST(ActionSheet, ADeletedDelegateIsNotCalled)
{
    Screen s;
    QPointer<Cell> cell = s.cell;
    QPointer<ActionSheet> sheet = new ActionSheet(QStringLiteral("拨打:1?"), s.cell);
    sheet->showInView(s.cell);
    // The delegate goes while the sheet is still up. The sheet must notice this, as calling it in
    // the dismissal below would use freed memory.
    delete s.cell;
    sheet->dismissWithClickedButtonIndex(0, false);
    WAIT_UNTIL_MS(sheet.isNull(), 5000);
    EXPECT_TRUE(cell.isNull());
}

TEST(ActionSheet, GivesTheKeyboardFocusBackOnceItHasGone)
{
    // The focus must return on both ways out, with and without the slide.
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated);
        Screen s;
        auto* field = new QLineEdit(s.root);
        field->setGeometry(20, 40, 280, 30);
        field->show();
        // Qt reports a focus widget only for the active window, so the window is activated before
        // the field takes the focus.
        QApplication::setActiveWindow(&s.window);
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);

        QPointer<ActionSheet> sheet = new ActionSheet(QStringLiteral("拨打:13912345678?"), s.cell);
        sheet->showInView(s.cell);
        EXPECT_NE(QApplication::focusWidget(), field);
        // The key goes to the window, which passes it to whatever has the focus; an empty field
        // shows that the sheet kept it.
        QTest::keyClick(s.window.windowHandle(), Qt::Key_A);
        EXPECT_TRUE(field->text().isEmpty());

        sheet->dismissWithClickedButtonIndex(1, animated);
        WAIT_UNTIL_MS(sheet.isNull(), 5000);
        EXPECT_EQ(QApplication::focusWidget(), field);
        QTest::keyClick(s.window.windowHandle(), Qt::Key_B);
        EXPECT_EQ(field->text(), QStringLiteral("b"));
    }
}
