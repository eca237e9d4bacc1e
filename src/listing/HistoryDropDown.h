#pragma once

#include "platform/views/TableView.h"

#include <QPointer>
#include <QString>

#include <functional>

class QLineEdit;
class SearchHistory;

// The drop-down list of names searched before, under the listing's name
// field: a table of the names the history offers, one row the height of
// the field, drawn afresh each time editing begins, over a frame view of
// the layout. Choosing a row puts its whole name into the field, ends the
// editing, hides the list and hands the name on.
class HistoryDropDown : public TableViewDataSource, public TableViewDelegate {
public:
    // `host` is the listing's view, `field` the name field, `frame` the
    // layout's frame around the list.
    HistoryDropDown(const SearchHistory& history, QWidget* host, QLineEdit* field, QWidget* frame);
    ~HistoryDropDown() override;
    HistoryDropDown(const HistoryDropDown&) = delete;
    HistoryDropDown& operator=(const HistoryDropDown&) = delete;

    // Called with the name of a chosen row.
    void setOnChosen(std::function<void(const QString&)> onChosen) { m_onChosen = std::move(onChosen); }

    // A new list of the names offered now, shown under the field.
    void draw();
    void hide();
    // Whether the list is unfolded under the field.
    bool isShown() const;
    // A key pressed in the name field: Down unfolds the folded list or
    // moves the current row down, Up moves it up, Return chooses it (as a
    // tap on the row does), Escape folds the list, and Tab stays put while
    // the list is unfolded. True when the key was the list's.
    bool key(int key);
    // The list drawn last (none before the first draw).
    TableView* table() const { return m_table; }

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    qreal tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewWillDisplayCell(TableView* tableView, TableViewCell* cell, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

private:
    const SearchHistory& m_history;
    QPointer<QWidget> m_host;
    QPointer<QLineEdit> m_field;
    QPointer<QWidget> m_frame;
    QPointer<TableView> m_table;
    std::function<void(const QString&)> m_onChosen;
};
