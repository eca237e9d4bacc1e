#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "tests/platform/PointerDrive.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A data source and delegate over `rows` numbered rows; counts what the
// table asks for.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    int rows = 0;
    std::function<qreal(int)> height = [](int) { return 44.0; };
    std::function<QString(int)> identifier = [](int) { return QStringLiteral("row"); };
    int created = 0;
    int dequeued = 0;
    QList<int> willDisplay;
    QList<int> selected;
    QList<QString> willDisplayTexts;
    std::function<void(TableView*, int)> onWillDisplay;

    int tableViewNumberOfRowsInSection(TableView*, int) override { return rows; }
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& ip) override
    {
        const QString id = identifier(ip.row);
        TableViewCell* cell = table->dequeueReusableCellWithIdentifier(id);
        if (cell) {
            ++dequeued;
            EXPECT_EQ(cell->reuseIdentifier(), id);
        } else {
            ++created;
            cell = new TableViewCell(id);
        }
        cell->textLabel()->setText(QString::number(ip.row));
        return cell;
    }
    int heightQueries = 0;
    qreal tableViewHeightForRowAtIndexPath(TableView*, const IndexPath& ip) override
    {
        ++heightQueries;
        return height(ip.row);
    }
    void tableViewWillDisplayCell(TableView*, TableViewCell* cell, const IndexPath& ip) override
    {
        willDisplay.append(ip.row);
        willDisplayTexts.append(cell->textLabel()->text());
        if (onWillDisplay)
            onWillDisplay(cell->parentWidget() ? static_cast<TableView*>(cell->parentWidget()) : nullptr, ip.row);
    }
    void tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& ip) override { selected.append(ip.row); }
};

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(320, 480);
        table = new TableView(&window);
        table->setGeometry(0, 0, 320, 480);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Every visible cell shows its own row, at its row's place on screen.
    void expectCellsMatchRows(int line = __builtin_LINE())
    {
        SCOPED_TRACE(line);
        const QList<IndexPath> paths = table->indexPathsForVisibleRows();
        ASSERT_FALSE(paths.isEmpty());
        for (const IndexPath& ip : paths) {
            TableViewCell* cell = table->cellForRowAtIndexPath(ip);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->textLabel()->text(), QString::number(ip.row));
            const QRectF r = table->rectForRowAtIndexPath(ip);
            EXPECT_EQ(table->contentPosition(cell).y(), qRound(r.top())) << "row " << ip.row;
            EXPECT_EQ(cell->y(), qRound(r.top()) - qRound(table->contentOffset().y())) << "row " << ip.row;
            EXPECT_EQ(cell->height(), qRound(r.bottom()) - qRound(r.top()));
            EXPECT_TRUE(cell->isVisible());
        }
        // The visible rows cover the screen: the first starts at or above
        // the top edge, the last ends at or below the bottom edge (or is
        // the last row).
        const qreal top = table->contentOffset().y();
        EXPECT_LE(table->rectForRowAtIndexPath(paths.first()).top(), qMax<qreal>(top, 0));
        const IndexPath lastPath = paths.last();
        if (lastPath.row < rows.rows - 1) {
            EXPECT_GE(table->rectForRowAtIndexPath(lastPath).bottom(), top + table->height());
        }
    }

    QWidget window;
    TableView* table = nullptr;
    Rows rows;
};

TEST_F(TableViewTest, TenThousandRowsBuildOnlyTheVisibleCellsAndReuseThemWhileScrolling)
{
    rows.rows = 10000;
    table->reloadData();
    // 480 / 44 = 10.9: rows 0..10.
    EXPECT_EQ(rows.created, 11);
    EXPECT_EQ(table->visibleCells().size(), 11);
    EXPECT_EQ(table->contentSize().height(), 440000);
    expectCellsMatchRows();

    // Scroll a hundred rows in half-row steps: at most 12 rows are ever on
    // screen at once, so no more cells than that are ever made.
    for (int i = 1; i <= 200; ++i) {
        table->setContentOffset(QPointF(0, 22.0 * i));
        ASSERT_LE(table->visibleCells().size(), 12);
    }
    expectCellsMatchRows();
    EXPECT_LE(rows.created, 12);
    EXPECT_GE(rows.dequeued, 99);

    // A jump to the end reuses the same cells.
    const int before = rows.created;
    table->setContentOffset(QPointF(0, 440000 - 480));
    expectCellsMatchRows();
    EXPECT_EQ(rows.created, before);
    EXPECT_EQ(table->indexPathsForVisibleRows().last().row, 9999);

    // A reload builds the screen again from the queue, not anew.
    table->reloadData();
    EXPECT_EQ(rows.created, before);
    expectCellsMatchRows();
    // Will-display ran for every cell put on screen, after it was configured.
    ASSERT_EQ(rows.willDisplay.size(), rows.willDisplayTexts.size());
    for (int i = 0; i < rows.willDisplay.size(); ++i)
        ASSERT_EQ(rows.willDisplayTexts[i], QString::number(rows.willDisplay[i]));
}

TEST_F(TableViewTest, HeightsAreAskedAsFarAsTheScreenReachesUntilTheWholeSizeIsNeeded)
{
    rows.rows = 10000;
    rows.height = [](int row) { return row % 2 ? 70.0 : 30.0; };
    auto* footer = new QWidget;
    footer->resize(320, 44);
    table->setTableFooterView(footer);
    table->reloadData();
    EXPECT_LE(rows.heightQueries, 32);
    expectCellsMatchRows();

    // The exact size measures every row once; the footer goes to the end.
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 500000 + 44);
    EXPECT_EQ(rows.heightQueries, 10000);
    EXPECT_EQ(table->contentPosition(footer), QPoint(0, 500000));
    table->setContentOffset(table->maximumContentOffset());
    EXPECT_EQ(footer->geometry(), QRect(0, 480 - 44, 320, 44));
    expectCellsMatchRows();
    EXPECT_EQ(rows.heightQueries, 10000);

    // A reload starts measuring over; a jump measures only as far as it goes.
    rows.heightQueries = 0;
    table->setContentOffset(QPointF(0, 0));
    table->reloadData();
    table->setContentOffset(QPointF(0, 10000));
    expectCellsMatchRows();
    EXPECT_LE(rows.heightQueries, 240);
    EXPECT_EQ(table->indexPathForRowAtPoint(QPointF(1, 250000)).row, 5000);
}

TEST_F(TableViewTest, AReloadAfterAppendingAsksOnlyForTheNewRowsAndAPlainReloadForAll)
{
    rows.rows = 10000;
    rows.height = [](int row) { return row % 2 ? 70.0 : 30.0; };
    table->reloadData();
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 500000);
    ASSERT_EQ(rows.heightQueries, 10000);

    // A load-more at the end of the list: ten rows more.
    table->setContentOffset(table->maximumContentOffset());
    rows.heightQueries = 0;
    rows.rows = 10010;
    table->reloadDataAfterAppendingRows();
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 500500);
    EXPECT_EQ(rows.heightQueries, 10);
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{0, 9999}), QRectF(0, 499930, 320, 70));
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{0, 10000}), QRectF(0, 500000, 320, 30));
    expectCellsMatchRows();
    table->setContentOffset(table->maximumContentOffset());
    EXPECT_EQ(table->indexPathsForVisibleRows().last().row, 10009);
    expectCellsMatchRows();
    EXPECT_EQ(rows.heightQueries, 10);

    // Rows whose heights changed: a plain reload asks for every one again.
    rows.height = [](int) { return 44.0; };
    rows.heightQueries = 0;
    table->setContentOffset(QPointF(0, 0));
    table->reloadData();
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 10010 * 44.0);
    EXPECT_EQ(rows.heightQueries, 10010);
    expectCellsMatchRows();

    // Fewer rows is no append: every height is asked for again, also when
    // only the first screen had been measured.
    rows.rows = 5000;
    table->reloadData();
    rows.height = [](int) { return 30.0; };
    rows.rows = 4000;
    table->reloadDataAfterAppendingRows();
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 4000 * 30.0);
    rows.rows = 100;
    rows.height = [](int) { return 50.0; };
    rows.heightQueries = 0;
    table->reloadDataAfterAppendingRows();
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 5000);
    EXPECT_EQ(rows.heightQueries, 100);
    expectCellsMatchRows();
}

// A list that loses rows (a new query starts empty) does not stay scrolled
// past its new end; one that keeps or gains rows keeps its place.
TEST_F(TableViewTest, AReloadWithFewerRowsBringsAListScrolledPastItsEndBack)
{
    rows.rows = 200;
    table->reloadData();
    table->setContentOffset(QPointF(0, 4000));
    rows.rows = 210;
    table->reloadDataAfterAppendingRows();
    EXPECT_EQ(table->contentOffset(), QPointF(0, 4000));
    table->reloadData();
    EXPECT_EQ(table->contentOffset(), QPointF(0, 4000));

    rows.rows = 0;
    table->reloadData();
    EXPECT_EQ(table->contentOffset(), QPointF(0, 0));
    rows.rows = 10;
    table->reloadData();
    expectCellsMatchRows();
    EXPECT_EQ(table->indexPathsForVisibleRows().first().row, 0);

    // With a pull-to-refresh inset held at the top, the top is above 0.
    rows.rows = 200;
    table->reloadData();
    table->setContentOffset(QPointF(0, 3000));
    table->setContentInset(QMarginsF(0, 60, 0, 0));
    rows.rows = 0;
    table->reloadData();
    EXPECT_EQ(table->contentOffset(), QPointF(0, -60));
}

TEST_F(TableViewTest, AReloadAskedForWhileRowsAreLaidOutRunsRightAfter)
{
    rows.rows = 100;
    rows.onWillDisplay = [this](TableView* t, int row) {
        if (row == 3) {
            rows.rows = 2;
            t->reloadData();
        }
    };
    table->reloadData();
    rows.onWillDisplay = nullptr;
    // No row beyond the new count was asked for.
    EXPECT_EQ(rows.willDisplay, (QList<int>{0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->visibleCells().size(), 2);
    expectCellsMatchRows();
}

TEST_F(TableViewTest, CellsGoBackOnlyToTheQueueOfTheirIdentifier)
{
    rows.rows = 1000;
    rows.identifier = [](int row) { return row % 3 == 0 ? QStringLiteral("head") : QStringLiteral("body"); };
    rows.height = [](int row) { return row % 3 == 0 ? 30.0 : 60.0; };
    table->reloadData();
    for (int i = 1; i <= 100; ++i)
        table->setContentOffset(QPointF(0, 37.0 * i));
    for (const IndexPath& ip : table->indexPathsForVisibleRows())
        EXPECT_EQ(table->cellForRowAtIndexPath(ip)->reuseIdentifier(), rows.identifier(ip.row));
    expectCellsMatchRows();
    EXPECT_LE(rows.created, 16);

    // A cell without an identifier is not kept once it leaves the screen.
    rows.identifier = [](int) { return QString(); };
    table->reloadData();
    QPointer<TableViewCell> first
        = table->cellForRowAtIndexPath(IndexPath{0, table->indexPathsForVisibleRows().first().row});
    ASSERT_TRUE(first);
    table->setContentOffset(QPointF(0, 20000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(TableViewTest, RowHeightsPlaceRowsAndTheFooterFollowsTheLastRow)
{
    rows.rows = 50;
    rows.height = [](int row) { return row % 2 ? 70.0 : 25.5; };  // 25 * 95.5 = 2387.5
    auto* footer = new QLabel(QStringLiteral("footer"));
    footer->resize(100, 44);
    table->setTableFooterView(footer);
    table->reloadData();

    EXPECT_DOUBLE_EQ(table->contentSize().height(), 2387.5 + 44);
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{0, 3}), QRectF(0, 25.5 + 70 + 25.5, 320, 70));
    EXPECT_EQ(table->indexPathForRowAtPoint(QPointF(10, 0)).row, 0);
    EXPECT_EQ(table->indexPathForRowAtPoint(QPointF(10, 25.4)).row, 0);
    EXPECT_EQ(table->indexPathForRowAtPoint(QPointF(10, 25.5)).row, 1);
    EXPECT_EQ(table->indexPathForRowAtPoint(QPointF(10, 2387.4)).row, 49);
    EXPECT_EQ(table->indexPathForRowAtPoint(QPointF(10, 2387.5)).row, -1);

    // The footer sits after the last row, as wide as the table.
    EXPECT_EQ(View::superview(footer), table);
    EXPECT_EQ(table->contentPosition(footer), QPoint(0, 2388));
    EXPECT_EQ(footer->width(), 320);
    EXPECT_EQ(footer->height(), 44);
    table->setContentOffset(table->maximumContentOffset());
    EXPECT_EQ(footer->geometry(), QRect(0, 480 - 44, 320, 44));
    expectCellsMatchRows();

    // Fewer rows: the footer moves up with the end of the list.
    rows.rows = 2;
    table->setContentOffset(QPointF(0, 0));
    table->reloadData();
    EXPECT_EQ(footer->geometry(), QRect(0, 96, 320, 44));

    // Taking the footer away detaches it without deleting it.
    QPointer<QLabel> alive = footer;
    table->setTableFooterView(nullptr);
    EXPECT_TRUE(alive);
    EXPECT_EQ(View::superview(footer), nullptr);
    EXPECT_FALSE(footer->isVisible());
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 95.5);
    delete footer;
}

TEST_F(TableViewTest, ATapSelectsTheRowButADragOrAButtonInTheRowDoesNot)
{
    rows.rows = 100;
    table->reloadData();

    PointerDrive::tap(table, QPoint(100, 2 * 44 + 20));
    WAIT_EQ(rows.selected, QList<int>{2});
    EXPECT_EQ(table->indexPathForSelectedRow().row, 2);
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath{0, 2})->isSelected());

    // A drag that starts on row 5 scrolls and selects nothing.
    PointerDrive::drag(table, QPoint(100, 5 * 44 + 20), QPoint(100, 5 * 44 + 20 - 100));
    WAIT_EQ(table->contentOffset(), QPointF(0, 100));
    QTest::qWait(50);
    EXPECT_EQ(rows.selected, QList<int>{2});

    // A tap on a button inside a row clicks the button only.
    TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath{0, 4});
    ASSERT_NE(cell, nullptr);
    auto* button = new QPushButton(QStringLiteral("x"), cell->contentView());
    button->setGeometry(250, 5, 40, 30);
    button->show();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    PointerDrive::tap(table, cell->mapTo(table, QPoint(270, 20)));
    WAIT_EQ(clicked.count(), 1);
    QTest::qWait(50);
    EXPECT_EQ(rows.selected, QList<int>{2});

    // A drag that starts on that button scrolls and does not click it.
    PointerDrive::drag(table, cell->mapTo(table, QPoint(270, 20)),
                       cell->mapTo(table, QPoint(270, 20)) + QPoint(0, -60));
    WAIT_EQ(table->contentOffset(), QPointF(0, 160));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(button->isDown());

    // Selection follows the rows, not the cells: after a reload none.
    table->reloadData();
    EXPECT_EQ(table->indexPathForSelectedRow().row, -1);
}

TEST_F(TableViewTest, SeparatorUnderEachRowAndAFixedBackground)
{
    rows.rows = 3;
    table->setSeparatorColor(QColor(Qt::red));
    auto* background = new QWidget;
    View::setBackgroundColor(background, Qt::blue);
    table->setBackgroundView(background);
    table->reloadData();

    TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath{0, 1});
    ASSERT_NE(cell, nullptr);
    const QImage image = cell->grab().toImage();
    EXPECT_EQ(image.pixelColor(160, 43), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(160, 42), QColor(Qt::red));

    table->setSeparatorColor(QColor(Qt::transparent));
    EXPECT_NE(cell->grab().toImage().pixelColor(160, 43), QColor(Qt::red));

    // The background fills the table behind the rows and does not scroll.
    table->setContentOffset(QPointF(0, 50));
    EXPECT_EQ(background->geometry(), QRect(0, 0, 320, 480));
    EXPECT_EQ(View::subviews(table).first(), background);
    EXPECT_EQ(table->grab().toImage().pixelColor(160, 400), QColor(Qt::blue));
}

TEST_F(TableViewTest, WheelScrollsWithinTheContent)
{
    rows.rows = 30;  // 1320 points
    table->reloadData();
    auto wheel = [&](int angle) {
        QWheelEvent e(QPointF(100, 100), table->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(table, &e);
    };
    wheel(-120);
    EXPECT_GT(table->contentOffset().y(), 0);
    for (int i = 0; i < 100; ++i)
        wheel(-120);
    EXPECT_EQ(table->contentOffset(), QPointF(0, 1320 - 480));
    expectCellsMatchRows();
    for (int i = 0; i < 100; ++i)
        wheel(120);
    EXPECT_EQ(table->contentOffset(), QPointF(0, 0));
}

}  // namespace

namespace {

// The lightest and the darkest pixel (by the sum of the channels) of an area.
std::pair<int, int> lightestAndDarkest(const QImage& image, const QRect& area)
{
    int lightest = 0, darkest = 3 * 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int sum = c.red() + c.green() + c.blue();
            lightest = qMax(lightest, sum);
            darkest = qMin(darkest, sum);
        }
    return {lightest, darkest};
}

}  // namespace

TEST_F(TableViewTest, ASelectedRowReadsWhiteOnBlueAndGetsItsColoursBack)
{
    rows.rows = 5;
    table->reloadData();
    TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath{0, 1});
    ASSERT_NE(cell, nullptr);
    // A label of the row's own with its own colour, next to the standard one.
    auto* own = new QLabel(QStringLiteral("当归 统货"), cell->contentView());
    QPalette grey = own->palette();
    grey.setColor(QPalette::WindowText, QColor(60, 60, 60));
    own->setPalette(grey);
    own->setGeometry(160, 0, 150, 43);
    own->show();
    cell->textLabel()->setText(QStringLiteral("甘肃岷县"));
    const QRect standardText = cell->textLabel()->geometry();
    const QRect ownText = own->geometry();

    auto textShades = [&] {
        const QImage image = cell->grab().toImage();
        return std::pair{lightestAndDarkest(image, standardText), lightestAndDarkest(image, ownText)};
    };
    const int blue = 10 + 95 + 215;

    PointerDrive::tap(table, QPoint(40, 44 + 20));
    WAIT_EQ(rows.selected, QList<int>{1});
    ASSERT_TRUE(cell->isSelected());
    for (const auto& [lightest, darkest] : {textShades().first, textShades().second}) {
        EXPECT_GE(lightest, 3 * 240) << "white text";
        EXPECT_GE(darkest, blue - 6) << "nothing darker than the blue";
    }

    table->deselectRowAtIndexPath(IndexPath{0, 1}, false);
    const auto [standard, mine] = textShades();
    EXPECT_LE(standard.second, 3 * 60) << "dark text again";
    EXPECT_LE(mine.second, 3 * 70);
    EXPECT_EQ(own->palette().color(QPalette::WindowText), QColor(60, 60, 60));
    EXPECT_FALSE(cell->textLabel()->testAttribute(Qt::WA_SetPalette)) << "inherits again";

    // The grey style keeps the text dark.
    cell->setSelectionStyle(TableViewCell::SelectionStyle::Gray);
    cell->setSelected(true);
    EXPECT_LE(textShades().first.second, 3 * 60);
}
