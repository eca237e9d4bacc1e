// A view laid over the listing's table follows it: moved, resized, given
// another parent or restacked, the table takes the bar along.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QWidget>

#include "listing/OfflineBar.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"

namespace {

TEST(ListOverlay, TheBarFollowsItsListWhereverTheScreenPutsIt)
{
    QWidget first, second;
    first.resize(320, 480);
    second.resize(320, 480);
    auto* list = new TableView(&first);
    View::setFrame(list, QRectF(0, 44, 320, 387));
    OfflineBar bar(list, nullptr);
    first.show();
    second.show();
    bar.showKeptAt(QDateTime::currentDateTime());
    const auto onTop = [&] {
        const QRectF l = View::frame(list), b = View::frame(&bar);
        return bar.parentWidget() == list->parentWidget() && b.topLeft() == l.topLeft() && b.width() == l.width()
            && b.height() == OfflineBar::kHeight;
    };
    ASSERT_TRUE(onTop());

    View::setFrame(list, QRectF(0, 88, 320, 343));  // moved
    EXPECT_TRUE(onTop());
    View::setFrame(list, QRectF(10, 88, 300, 343));  // resized
    EXPECT_TRUE(onTop());
    list->setParent(&second);  // into another view
    list->show();
    EXPECT_TRUE(onTop());
    EXPECT_TRUE(bar.isVisibleTo(&second));

    // Whatever is stacked over the list afterwards, a shown bar stays above it.
    auto* cover = new QWidget(&second);
    cover->show();
    list->raise();
    const QObjectList& order = second.children();
    EXPECT_GT(order.indexOf(&bar), order.indexOf(list));
}

}  // namespace
