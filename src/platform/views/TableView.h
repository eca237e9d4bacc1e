#pragma once

#include "platform/views/ScrollView.h"
#include "platform/views/TableViewCell.h"

#include <QBrush>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <vector>

class TableView;

// A row of a table: the table shows one section, so section is 0.
struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath indexPathForRow(int row, int section = 0) { return IndexPath{section, row}; }
    friend bool operator==(const IndexPath& a, const IndexPath& b) { return a.section == b.section && a.row == b.row; }
    friend bool operator!=(const IndexPath& a, const IndexPath& b) { return !(a == b); }
};

// Gives the table its rows and a configured cell for each visible row.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int tableViewNumberOfRowsInSection(TableView* tableView, int section) = 0;
    // A cell for the row, preferably one from
    // tableView->dequeueReusableCellWithIdentifier(...). The table takes
    // ownership of a new cell.
    virtual TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) = 0;
};

// Every operation is optional. Virtual inheritance lets a controller be the
// delegate of a plain scroll view and of a table at once.
class TableViewDelegate : public virtual ScrollViewDelegate {
public:
    // Height of the row in points; by default the table's rowHeight().
    virtual qreal tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath);
    // Right before a cell becomes visible for a row, after it was configured.
    virtual void tableViewWillDisplayCell(TableView* tableView, TableViewCell* cell, const IndexPath& indexPath) {}
    // A tap on a row (not a drag, not a tap on a button inside the row).
    virtual void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {}
};

// A vertical list of rows of one section, with an optional footer view
// after the last row. Only the rows inside the visible area have cells; a
// cell that scrolls out of sight goes to the reuse queue of its identifier
// (a cell without an identifier is deleted), so the work done for a reload
// or a scroll follows the size of the screen, not the length of the list.
//
// Row heights are kept as running sums, so finding the rows at an offset is
// a binary search. After a reload the delegate is asked for heights only as
// far as the screen (or a query) reaches; the rest are asked for when the
// exact content size is first needed (contentSize(), the end of a drag or
// fling, the footer coming into sight). Until then the content size counts
// the remaining rows at the mean height of the rows measured. As with any
// table, the data source must not change its rows without a reloadData()
// (or, when it only added rows at the end, reloadDataAfterAppendingRows()).
class TableView : public ScrollView {
    Q_OBJECT
public:
    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    TableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(TableViewDataSource* dataSource) { m_dataSource = dataSource; }
    TableViewDelegate* tableDelegate() const { return m_tableDelegate; }
    // Also the scroll view's delegate.
    void setDelegate(TableViewDelegate* delegate);

    // Asks the data source for the rows and their heights again and
    // rebuilds the visible cells. Clears the selection.
    void reloadData();
    // As reloadData(), for a data source that only added rows after its last
    // one (a list's next page): the heights already asked for are kept, and
    // the delegate is asked only for the new rows, so a load-more costs the
    // rows it adds, not the rows held. A row whose content or height changed
    // needs reloadData(). When the count went down, nothing was appended:
    // every height is asked for again, as by reloadData().
    void reloadDataAfterAppendingRows();

    TableViewCell* dequeueReusableCellWithIdentifier(const QString& identifier);

    int numberOfRowsInSection(int section = 0) const;
    qreal rowHeight() const { return m_rowHeight; }
    void setRowHeight(qreal height) { m_rowHeight = height; }
    // The row's rectangle in content coordinates.
    QRectF rectForRowAtIndexPath(const IndexPath& indexPath) const;
    // The row at a point in content coordinates; row -1 when none.
    IndexPath indexPathForRowAtPoint(const QPointF& contentPoint) const;
    // The visible cell of a row, or nullptr.
    TableViewCell* cellForRowAtIndexPath(const IndexPath& indexPath) const;
    QList<TableViewCell*> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    void scrollToRowAtIndexPath(const IndexPath& indexPath, bool animated);

    // Placed right after the last row, as wide as the table, its own height.
    // The table takes it as a subview; the previous footer is detached, not
    // deleted. nullptr removes the footer.
    void setTableFooterView(QWidget* footer);
    QWidget* tableFooterView() const { return m_footer; }

    // The 1-point line under each row; a colour or a pattern picture brush.
    // Qt::NoBrush (or Qt::transparent) draws none.
    void setSeparatorColor(const QBrush& brush);
    QBrush separatorColor() const { return m_separator; }

    // Fills the table behind the rows and does not scroll; the table takes it.
    void setBackgroundView(QWidget* view);
    QWidget* backgroundView() const { return m_backgroundView; }

    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    // Selects the row and tells the delegate, as a tap on it does (a screen
    // reader's press on a row comes here).
    void chooseRowAtIndexPath(const IndexPath& indexPath);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    // Row -1 when nothing is selected.
    IndexPath indexPathForSelectedRow() const { return IndexPath{0, m_selectedRow}; }

protected:
    void ensureContentSize() const override;
    void layoutContent() override;
    void tapped(const QPointF& contentPoint, QWidget* receiver) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reload(bool keepHeights);
    void recomputeContentSize();
    // Measures rows until `rows` rows are known (capped at the row count).
    void measureRows(int rows);
    // Makes room for the sums of `rows` rows, growing at least twofold.
    void reserveRows(int rows);
    // Measures rows until the known ones reach below y.
    void measurePast(qreal y);
    int knownRows() const { return int(m_rowTops.size()) - 1; }
    // The height of all rows, the unmeasured ones at the mean measured height.
    qreal rowsHeight() const;
    void layoutFooter();
    void enqueue(TableViewCell* cell);

    TableViewDataSource* m_dataSource = nullptr;
    TableViewDelegate* m_tableDelegate = nullptr;
    qreal m_rowHeight = 44;
    int m_rows = 0;
    std::vector<qreal> m_rowTops;  // m_rowTops[i] = top of row i, for the rows measured so far, + 1
    QMap<int, TableViewCell*> m_visible;
    QHash<QString, QList<TableViewCell*>> m_reuseQueue;
    QPointer<QWidget> m_footer;
    QPointer<QWidget> m_backgroundView;
    QBrush m_separator;
    int m_selectedRow = -1;
    bool m_inLayout = false;
    bool m_reloadPending = false;
    // The pending reload may keep the known heights (every reload asked for
    // during the layout was an append).
    bool m_pendingKeepsHeights = true;
};
