/*
 * Shows the names the search history offers as a table under the name field and turns a tap or a
 * key into one chosen name. draw() replaces the old table by a new one, which then asks this
 * object, its data source and delegate, for rows, heights and cells. key() moves the table's own
 * selection, so no second record of the current row is kept here. Both ways of choosing end in
 * tableViewDidSelectRowAtIndexPath(), which fills the field, folds the list and calls the
 * callback.
 */
#include "listing/HistoryDropDown.h"

#include "listing/SearchHistory.h"
#include "platform/views/View.h"
#include "uikit/Images.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

namespace {

const QString kCellIdentifier = QStringLiteral("listviewid");
constexpr int kTag = 1;
constexpr qreal kListX = 95;
constexpr qreal kListTop = 50;
constexpr qreal kListExtraWidth = 31;
constexpr qreal kTextInset = 10;

}  // namespace

HistoryDropDown::HistoryDropDown(const SearchHistory& history, QWidget* host, QLineEdit* field, QWidget* frame)
    : m_history(history)
    , m_host(host)
    , m_field(field)
    , m_frame(frame)
{
}

HistoryDropDown::~HistoryDropDown()
{
    // The list may outlive us in the listing's view: it asks us no more.
    if (m_table) {
        m_table->setDataSource(nullptr);
        m_table->setDelegate(nullptr);
    }
}

void HistoryDropDown::draw()
{
    const int n = int(m_history.offered().size());
    const QRectF field = View::frame(m_field);
    if (m_table) {
        View::removeFromSuperview(m_table);
        m_table->deleteLater();
    }
    auto* table = new TableView;
    table->setAccessibleName(QStringLiteral("搜索记录"));
    m_table = table;
    // One field height for each name, the same height the delegate gives a row, so the rows fill
    // the list exactly: a field of 200 x 30 with 4 names gives x 95, y 80, width 231 and height
    // 120. No names give height 0.
    const QRectF frame(kListX, kListTop + field.height(), field.width() + kListExtraWidth, field.height() * n);
    View::setFrame(table, frame);
    View::setFrame(m_frame, frame.adjusted(0, 0, 2, 0));
    table->setDataSource(this);
    table->setDelegate(this);
    View::setHidden(table, false);
    View::setTag(table, kTag);
    View::setBackgroundColor(m_frame, Qt::transparent);
    View::setBackgroundPattern(m_frame, Images::named(QStringLiteral("key_Backround.png")));
    View::setHidden(m_frame, false);
    View::setBackgroundColor(table, Qt::transparent);
    auto* paper = new QLabel;
    paper->setPixmap(Images::named(QStringLiteral("key_Backround.png")));
    paper->setScaledContents(true);
    table->setBackgroundView(paper);
    View::addSubview(m_host, m_frame);
    View::addSubview(m_host, table);
    table->reloadData();
}

void HistoryDropDown::hide()
{
    if (m_table)
        View::setHidden(m_table, true);
    View::setHidden(m_frame, true);
}

bool HistoryDropDown::isShown() const
{
    // A table destroyed together with its parent view clears the QPointer and counts as folded.
    return m_table && !View::isHidden(m_table);
}

bool HistoryDropDown::key(int key)
{
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        if (!isShown()) {
            if (key == Qt::Key_Up)
                return false;
            draw();
        }
        const int rows = m_table->numberOfRowsInSection(0);
        // True although nothing can be selected: an empty unfolded list still takes the arrow
        // keys.
        if (rows == 0)
            return true;
        const int selected = m_table->indexPathForSelectedRow().row;
        // No selection shows as a negative row: Down then starts at the first row and Up at the
        // last. Otherwise the step is clamped, not wrapped: with 3 rows, Down on row 2 gives
        // qBound(0, 3, 2) = 2.
        const int row = selected < 0 ? (key == Qt::Key_Down ? 0 : rows - 1)
                                     : qBound(0, selected + (key == Qt::Key_Down ? 1 : -1), rows - 1);
        m_table->selectRowAtIndexPath(IndexPath{0, row}, false);
        m_table->scrollToRowAtIndexPath(IndexPath{0, row}, false);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (!isShown())
            return false;
        const int selected = m_table->indexPathForSelectedRow().row;
        // With no row selected Return is not the list's key, so the caller can use the typed text
        // as it stands.
        if (selected < 0)
            return false;
        m_table->chooseRowAtIndexPath(IndexPath{0, selected});
        return true;
    }
    case Qt::Key_Escape:
        if (!isShown())
            return false;
        hide();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // The unfolded list holds the keyboard until it folds.
        return isShown();
    default:
        return false;
    }
}

int HistoryDropDown::tableViewNumberOfRowsInSection(TableView*, int)
{
    return int(m_history.offered().size());
}

TableViewCell* HistoryDropDown::tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath)
{
    TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = new TableViewCell(kCellIdentifier);
        cell->setSelectionStyle(TableViewCell::SelectionStyle::Gray);
        View::setBackgroundColor(cell, Qt::transparent);
    }
    QFont font = cell->textLabel()->font();
    font.setPixelSize(17);
    cell->textLabel()->setFont(font);
    // A long name ends in "…" within the row (the cell's text keeps
    // kTextInset from either side); choosing it searches the whole name.
    const QString name = m_history.offered().value(indexPath.row);
    const qreal room = View::frame(tableView).width() - 2 * kTextInset;
    cell->textLabel()->setText(QFontMetrics(font).elidedText(name, Qt::ElideRight, int(room)));
    return cell;
}

qreal HistoryDropDown::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&)
{
    return View::frame(m_field).height();
}

void HistoryDropDown::tableViewWillDisplayCell(TableView* tableView, TableViewCell*, const IndexPath&)
{
    tableView->setSeparatorColor(QBrush(Images::named(QStringLiteral("key_cell.png"))));
}

void HistoryDropDown::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& indexPath)
{
    // value() gives an empty name for a row past the end, should the history have become shorter
    // since the table was loaded. The copy is taken first, so a later change to the history does
    // not alter it.
    const QString name = m_history.offered().value(indexPath.row);
    m_field->setText(name);
    View::endEditing(m_field);
    // Folded before the callback runs, so the callback finds isShown() false.
    hide();
    if (m_onChosen)
        m_onChosen(name);
}
