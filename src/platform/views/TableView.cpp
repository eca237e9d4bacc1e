#include "platform/views/TableView.h"

#include "platform/views/View.h"

#include <QAbstractButton>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor kDefaultSeparator(224, 224, 224);

int roundedEdge(qreal y)
{
    return int(std::lround(y));
}

}  // namespace

qreal TableViewDelegate::tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath&)
{
    return tableView->rowHeight();
}

TableView::TableView(QWidget* parent)
    : ScrollView(parent)
    , m_rowTops(1, 0.0)
    , m_separator(kDefaultSeparator)
{
    View::setBackgroundColor(this, Qt::white);
    // A list stretches and springs back however few its rows.
    setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

void TableView::setDelegate(TableViewDelegate* delegate)
{
    m_tableDelegate = delegate;
    ScrollView::setDelegate(delegate);
}

int TableView::numberOfRowsInSection(int section) const
{
    return section == 0 ? m_rows : 0;
}

void TableView::measureRows(int rows)
{
    rows = qMin(rows, m_rows);
    int known = knownRows();
    if (known >= rows)
        return;
    reserveRows(rows);
    for (; known < rows; ++known) {
        qreal h = m_tableDelegate ? m_tableDelegate->tableViewHeightForRowAtIndexPath(this, IndexPath{0, known})
                                  : m_rowHeight;
        if (!(h > 0))  // negative or NaN
            h = 0;
        m_rowTops.push_back(m_rowTops.back() + h);
    }
}

void TableView::reserveRows(int rows)
{
    // Room for at least twice what is held, so that measuring row after row
    // (batches) moves the sums a logarithmic number of times, and a quarter
    // more than asked, so that pages appended to a long list fit for a while.
    const size_t wanted = size_t(qMin(rows, m_rows)) + 1;
    if (wanted > m_rowTops.capacity())
        m_rowTops.reserve(qMax(wanted + wanted / 4, 2 * m_rowTops.capacity()));
}

void TableView::measurePast(qreal y)
{
    // A few rows beyond what is asked, so that small scrolls rarely measure.
    constexpr int kBatch = 16;
    // Room for the rows that the mean height says lie before y, made once.
    if (knownRows() < m_rows && m_rowTops.back() <= y) {
        const qreal mean = knownRows() > 0 ? m_rowTops.back() / knownRows() : m_rowHeight;
        if (mean > 0)
            reserveRows(int(qMin<qreal>(m_rows, knownRows() + (y - m_rowTops.back()) / mean + kBatch)));
    }
    while (knownRows() < m_rows && m_rowTops.back() <= y)
        measureRows(knownRows() + kBatch);
}

qreal TableView::rowsHeight() const
{
    const int known = knownRows();
    qreal height = m_rowTops.back();
    if (known < m_rows)
        height += (m_rows - known) * (known > 0 ? m_rowTops.back() / known : m_rowHeight);
    return height;
}

void TableView::ensureContentSize() const
{
    if (knownRows() < m_rows) {
        auto* self = const_cast<TableView*>(this);
        self->measureRows(m_rows);
        self->recomputeContentSize();
        self->layoutFooter();
    }
}

void TableView::reloadData()
{
    reload(false);
}

void TableView::reloadDataAfterAppendingRows()
{
    reload(true);
}

void TableView::reload(bool keepHeights)
{
    if (m_inLayout) {
        // Asked from a data source or delegate callback while the rows are
        // being laid out: done right after.
        if (!m_reloadPending)
            m_pendingKeepsHeights = keepHeights;
        else
            m_pendingKeepsHeights = m_pendingKeepsHeights && keepHeights;
        m_reloadPending = true;
        return;
    }
    for (TableViewCell* cell : std::as_const(m_visible))
        enqueue(cell);
    m_visible.clear();
    m_selectedRow = -1;

    const int before = m_rows;
    m_rows = m_dataSource ? qMax(0, m_dataSource->tableViewNumberOfRowsInSection(this, 0)) : 0;
    if (!keepHeights || m_rows < before)
        m_rowTops.assign(1, 0.0);
    layoutContent();
    // Fewer rows than before: a list scrolled further than its new end is
    // brought back to it (a new query starts at its first row), unless the
    // finger or a fling is moving it.
    if (m_rows < before && !isDragging() && !isDecelerating()) {
        const QPointF end = maximumContentOffset();
        if (contentOffset().y() > end.y())
            setContentOffset(QPointF(contentOffset().x(), end.y()));
    }
}

TableViewCell* TableView::dequeueReusableCellWithIdentifier(const QString& identifier)
{
    auto it = m_reuseQueue.find(identifier);
    if (it == m_reuseQueue.end() || it->isEmpty())
        return nullptr;
    TableViewCell* cell = it->takeLast();
    cell->prepareForReuse();
    return cell;
}

QRectF TableView::rectForRowAtIndexPath(const IndexPath& indexPath) const
{
    const int rows = numberOfRowsInSection(0);
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= rows)
        return {};
    const_cast<TableView*>(this)->measureRows(indexPath.row + 1);
    const qreal top = m_rowTops[size_t(indexPath.row)];
    return QRectF(0, top, width(), m_rowTops[size_t(indexPath.row) + 1] - top);
}

IndexPath TableView::indexPathForRowAtPoint(const QPointF& p) const
{
    const int rows = numberOfRowsInSection(0);
    if (rows == 0 || p.y() < 0 || p.x() < 0 || p.x() >= width())
        return IndexPath{0, -1};
    const_cast<TableView*>(this)->measurePast(p.y());
    if (p.y() >= m_rowTops.back())
        return IndexPath{0, -1};
    const auto it = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), p.y());
    return IndexPath{0, int(it - m_rowTops.begin()) - 1};
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const
{
    return indexPath.section == 0 ? m_visible.value(indexPath.row, nullptr) : nullptr;
}

QList<TableViewCell*> TableView::visibleCells() const
{
    return m_visible.values();
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const
{
    QList<IndexPath> out;
    out.reserve(m_visible.size());
    for (auto it = m_visible.constBegin(); it != m_visible.constEnd(); ++it)
        out.append(IndexPath{0, it.key()});
    return out;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, bool animated)
{
    const QRectF r = rectForRowAtIndexPath(indexPath);
    if (r.isNull())
        return;
    const QPointF lo = minimumContentOffset();
    const QPointF hi = maximumContentOffset();
    setContentOffset(QPointF(contentOffset().x(), qBound(lo.y(), r.top(), hi.y())), animated);
}

void TableView::setTableFooterView(QWidget* footer)
{
    if (m_footer != footer) {
        if (m_footer)  // detached, not deleted: the owner may install it again
            View::removeFromSuperview(m_footer);
        m_footer = footer;
        if (footer)
            View::addSubview(this, footer);
    }
    recomputeContentSize();
    layoutFooter();
}

void TableView::setSeparatorColor(const QBrush& brush)
{
    m_separator = brush;
    if (brush.style() == Qt::SolidPattern && brush.color().alpha() == 0)
        m_separator = QBrush();
    for (TableViewCell* cell : std::as_const(m_visible))
        cell->setSeparatorBrush(m_separator);
    for (const auto& queue : std::as_const(m_reuseQueue))
        for (TableViewCell* cell : queue)
            cell->setSeparatorBrush(m_separator);
}

void TableView::setBackgroundView(QWidget* view)
{
    if (m_backgroundView == view)
        return;
    delete m_backgroundView;
    m_backgroundView = view;
    if (!view)
        return;
    view->setParent(this);
    setFixedChild(view, true);
    view->setGeometry(rect());
    view->lower();
    view->show();
}

void TableView::selectRowAtIndexPath(const IndexPath& indexPath, bool animated)
{
    if (m_selectedRow >= 0 && m_selectedRow != indexPath.row)
        deselectRowAtIndexPath(IndexPath{0, m_selectedRow}, animated);
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(0))
        return;
    m_selectedRow = indexPath.row;
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(true, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated)
{
    if (indexPath.section != 0 || indexPath.row != m_selectedRow)
        return;
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(false, animated);
    m_selectedRow = -1;
}

void TableView::layoutContent()
{
    if (m_inLayout)
        return;
    m_inLayout = true;

    const int rows = numberOfRowsInSection(0);
    const qreal top = contentOffset().y();
    const qreal bottom = top + height();
    int first = 0;
    int last = -1;
    if (rows > 0 && height() > 0) {
        measurePast(bottom);
        // First row whose bottom lies below the top edge, last row whose top
        // lies above the bottom edge.
        first = int(std::upper_bound(m_rowTops.begin() + 1, m_rowTops.end(), top) - m_rowTops.begin()) - 1;
        last = int(std::lower_bound(m_rowTops.begin(), m_rowTops.end() - 1, bottom) - m_rowTops.begin()) - 1;
        first = qMax(first, 0);
        last = qMin(last, knownRows() - 1);
    }

    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (it.key() < first || it.key() > last) {
            enqueue(it.value());
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }

    const int w = width();
    for (int row = first; row <= last; ++row) {
        const int y = roundedEdge(m_rowTops[size_t(row)]);
        const QRect rect(0, y, w, roundedEdge(m_rowTops[size_t(row) + 1]) - y);
        TableViewCell* cell = m_visible.value(row, nullptr);
        if (cell) {
            setContentGeometry(cell, rect);
            continue;
        }
        if (!m_dataSource)
            break;
        cell = m_dataSource->tableViewCellForRowAtIndexPath(this, IndexPath{0, row});
        if (!cell)
            continue;
        if (cell->parentWidget() != this)
            cell->setParent(this);
        cell->setSeparatorBrush(m_separator);
        setContentGeometry(cell, rect);
        cell->setSelected(row == m_selectedRow);
        m_visible.insert(row, cell);
        if (m_tableDelegate)
            m_tableDelegate->tableViewWillDisplayCell(this, cell, IndexPath{0, row});
        cell->show();
        if (m_reloadPending)  // the rows are no longer what they were
            break;
    }

    // The last row in sight: the footer may be too, at the exact end.
    if (last == rows - 1)
        measureRows(rows);
    recomputeContentSize();
    layoutFooter();
    m_inLayout = false;
    if (m_reloadPending) {
        m_reloadPending = false;
        reload(m_pendingKeepsHeights);
    }
}

void TableView::layoutFooter()
{
    if (!m_footer)
        return;
    // Until every row is measured the footer lies beyond the measured rows,
    // out of sight, at the estimated end.
    setContentGeometry(m_footer, QRect(0, roundedEdge(rowsHeight()), width(), m_footer->height()));
}

void TableView::recomputeContentSize()
{
    const qreal footer = m_footer ? m_footer->height() : 0;
    setContentSize(QSizeF(width(), rowsHeight() + footer));
}

void TableView::enqueue(TableViewCell* cell)
{
    cell->hide();
    if (cell->reuseIdentifier().isEmpty()) {
        cell->deleteLater();
        return;
    }
    m_reuseQueue[cell->reuseIdentifier()].append(cell);
}

void TableView::tapped(const QPointF& contentPoint, QWidget* receiver)
{
    // Buttons and text inputs inside a row handle their own taps; the footer
    // is not a row.
    for (QWidget* w = receiver; w && w != this; w = w->parentWidget()) {
        if (w == m_footer || qobject_cast<QAbstractButton*>(w) || (w->focusPolicy() & Qt::ClickFocus))
            return;
    }
    chooseRowAtIndexPath(indexPathForRowAtPoint(contentPoint));
}

void TableView::chooseRowAtIndexPath(const IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
        return;
    selectRowAtIndexPath(ip, false);
    if (m_tableDelegate)
        m_tableDelegate->tableViewDidSelectRowAtIndexPath(this, ip);
}

void TableView::resizeEvent(QResizeEvent* event)
{
    recomputeContentSize();
    if (m_backgroundView)
        m_backgroundView->setGeometry(rect());
    ScrollView::resizeEvent(event);
}
