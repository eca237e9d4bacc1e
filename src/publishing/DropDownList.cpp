/*
 * Joins a line edit and a table into one widget that folds and unfolds by switching between two
 * frames. An event filter on the field turns touches into dropdown and offers key presses to
 * listKey before the field sees them. The table asks this class for its rows, and choosing one
 * comes back through tableViewDidSelectRowAtIndexPath, which fills the field and folds the list.
 * setShowList is the one place where m_showList, the frame and the table's visibility change, so
 * the three stay in step.
 */
#include "publishing/DropDownList.h"

#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "uikit/Hierarchy.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {

const char kCellIdentifier[] = "listviewid";

QString borderSheet(int style)
{
    switch (style) {
    case DropDownList::BorderLine:
        return QStringLiteral("QLineEdit { border: 1px solid black; background: white; padding: 0 4px; }");
    case DropDownList::BorderBezel:
        return QStringLiteral("QLineEdit { border: 2px inset gray; background: white; padding: 0 4px; }");
    case DropDownList::BorderRoundedRect:
        return QStringLiteral("QLineEdit { border: 1px solid #a8a8a8; border-radius: 6px; background: white;"
                              " padding: 0 6px; }");
    default:
        return QStringLiteral("QLineEdit { border: none; background: transparent; }");
    }
}

}  // namespace

// The unfolded frame is one field height plus four for the list: a field of 200 x 30 unfolds to
// 200 x 150. Both frames come from the creation frame, and setShowList puts the widget on one or
// the other.
DropDownList::DropDownList(const QRectF& frame, QWidget* parent)
    : QWidget(parent)
    , m_list{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}
    , m_oldFrame(frame)
    , m_newFrame(frame.x(), frame.y(), frame.width(), frame.height() * 5)
    , m_lineColor(Qt::lightGray)
    , m_listBgColor(Qt::white)
{
    View::setFrame(this, frame);
    View::setBackgroundColor(this, Qt::transparent);
    const qreal w = frame.width();
    const qreal h = frame.height();
    const qreal l = m_lineWidth;

    m_textField = new QLineEdit;
    m_textField->setStyleSheet(borderSheet(m_borderStyle));
    View::setFrame(m_textField, QRectF(0, 0, w, h));
    m_textField->installEventFilter(this);
    m_textField->setAccessibleName(QStringLiteral("输入或选择"));
    View::addSubview(this, m_textField);

    m_listView = new TableView;
    // The list sits under the field with a margin of one line width: for 200 x 30 it starts at (1,
    // 31), measures 198 x 118 and ends at 149 of 150.
    View::setFrame(m_listView, QRectF(l, h + l, w - 2 * l, 4 * h - 2 * l));
    View::setBackgroundColor(m_listView, m_listBgColor);
    m_listView->setSeparatorColor(m_lineColor);
    m_listView->setRowHeight(h);
    m_listView->setAccessibleName(QStringLiteral("可选项"));
    m_listView->setDataSource(this);
    m_listView->setDelegate(this);
    View::setHidden(m_listView, true);
    View::addSubview(this, m_listView);
    // The cells take the field's font, so the field has to exist before this reload.
    m_listView->reloadData();
}

DropDownList::~DropDownList()
{
    // The table is a child and is destroyed only after this class's part of the object is gone, so
    // it must hold no pointer back to it.
    m_listView->setDataSource(nullptr);
    m_listView->setDelegate(nullptr);
}

void DropDownList::setShowList(bool show)
{
    m_showList = show;
    // Qt clips children to their parent, so the widget itself has to grow before the list can be
    // seen or touched.
    View::setFrame(this, show ? m_newFrame : m_oldFrame);
    View::setHidden(m_listView, !show);
}

void DropDownList::dropdown()
{
    View::endEditing(m_textField);
    // A touch on an unfolded list leaves it open; it does not work as a toggle.
    if (m_showList)
        return;
    Hierarchy::bringToFront(this);
    setShowList(true);
}

bool DropDownList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_textField) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            dropdown();
            // The event stops here, so the line edit does not handle the press itself.
            return true;
        case QEvent::KeyPress:
            if (listKey(static_cast<QKeyEvent*>(event)->key()))
                return true;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool DropDownList::listKey(int key)
{
    const int rows = int(m_list.size());
    const int selected = m_listView->indexPathForSelectedRow().row;
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        if (!m_showList) {
            if (key == Qt::Key_Up)
                return false;
            // Unlike dropdown, this leaves editing on, because the following arrow keys must still
            // arrive through the field.
            Hierarchy::bringToFront(this);
            setShowList(true);
        }
        // qBound needs an upper bound that is not below the lower one, which rows - 1 would be for
        // an empty list.
        if (rows == 0)
            return true;
        // With four rows and none selected, Down starts at 0 and Up at 3; after that the ends
        // hold, so Down on row 3 stays at 3. The Down that unfolds the list selects a row in the
        // same press.
        const int row = selected < 0 ? (key == Qt::Key_Down ? 0 : rows - 1)
                                     : qBound(0, selected + (key == Qt::Key_Down ? 1 : -1), rows - 1);
        m_listView->selectRowAtIndexPath(IndexPath{0, row}, false);
        m_listView->scrollToRowAtIndexPath(IndexPath{0, row}, false);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a selected row Return is left to the field.
        if (!m_showList || selected < 0)
            return false;
        m_listView->chooseRowAtIndexPath(IndexPath{0, selected});
        return true;
    case Qt::Key_Escape:
        if (!m_showList)
            return false;
        setShowList(false);
        return true;
    default:
        return false;
    }
}

bool DropDownList::focusNextPrevChild(bool next)
{
    // The unfolded list holds the keyboard until it folds.
    if (m_showList && m_textField->hasFocus())
        return true;
    return QWidget::focusNextPrevChild(next);
}

int DropDownList::tableViewNumberOfRowsInSection(TableView*, int)
{
    return int(m_list.size());
}

TableViewCell* DropDownList::tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath)
{
    TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(QString::fromLatin1(kCellIdentifier));
    if (!cell)
        cell = new TableViewCell(QString::fromLatin1(kCellIdentifier));
    cell->setSelectionStyle(TableViewCell::SelectionStyle::Gray);
    // A reused cell still carries its former row's text, so it is set each time; value gives an
    // empty string for a row past the end.
    cell->textLabel()->setText(m_list.value(indexPath.row));
    cell->textLabel()->setFont(m_textField->font());
    return cell;
}

qreal DropDownList::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&)
{
    // The folded height is used because the widget's own height is five times as large while the
    // list is open.
    return m_oldFrame.height();
}

void DropDownList::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& indexPath)
{
    // setList does not reload the table, so a row shown there may lie past the end of a shorter
    // new list; choosing it changes nothing.
    if (indexPath.row < 0 || indexPath.row >= m_list.size())
        return;
    m_textField->setText(m_list.at(indexPath.row));
    setShowList(false);
}
