#pragma once

#include "platform/views/TableView.h"

#include <QColor>
#include <QRectF>
#include <QStringList>
#include <QWidget>

class QLineEdit;

// A text field under which a list of choices unfolds when the field is
// touched; choosing a row puts its text into the field and folds the list.
// The view builds its field and list once, from the values it holds at
// creation; later changes of the colours, the border style or the list's
// look do not reach them (the rows follow `list` at every reload).
//
// From the keyboard, in the field: Down unfolds the list, the arrows move
// the selected row, Return takes it, Escape folds the list; Tab stays on the
// field while the list is unfolded.
class DropDownList : public QWidget, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT
public:
    // Border styles of the text field.
    enum BorderStyle { BorderNone = 0, BorderLine = 1, BorderBezel = 2, BorderRoundedRect = 3 };

    explicit DropDownList(const QRectF& frame, QWidget* parent = nullptr);
    ~DropDownList() override;

    QLineEdit* textField() const { return m_textField; }
    QStringList list() const { return m_list; }
    void setList(const QStringList& list) { m_list = list; }
    bool showList() const { return m_showList; }
    void setShowList(bool show);
    TableView* listView() const { return m_listView; }
    QRectF oldFrame() const { return m_oldFrame; }
    QRectF newFrame() const { return m_newFrame; }
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color) { m_lineColor = color; }
    QColor listBgColor() const { return m_listBgColor; }
    void setListBgColor(const QColor& color) { m_listBgColor = color; }
    qreal lineWidth() const { return m_lineWidth; }
    int borderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style) { m_borderStyle = style; }

    // The field's action for every touch on it: the keyboard goes away and
    // a folded list unfolds in front of its siblings.
    void dropdown();

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    qreal tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // A key in the field; true when the list took it.
    bool listKey(int key);

    QLineEdit* m_textField;
    QStringList m_list;
    bool m_showList = false;
    TableView* m_listView;
    QRectF m_oldFrame;
    QRectF m_newFrame;
    QColor m_lineColor;
    QColor m_listBgColor;
    qreal m_lineWidth = 1.0;
    int m_borderStyle = BorderRoundedRect;
};
