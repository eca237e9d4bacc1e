#pragma once

#include "listing/ListFailurePanel.h"
#include "listing/MedicinalPost.h"
#include "listing/SearchHistory.h"
#include "platform/views/TableView.h"
#include "service/KavoRequest.h"
#include "shell/TevrinModel.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <memory>
#include <optional>

class Button;
class ListingCache;
class HistoryDropDown;
class ListingQuery;
class ListingTabBar;
class MedicinalSupplyItem;
class OfflineBar;
class TapGestureRecognizer;
class TrendSummaryRow;

namespace Ui {
class MedicinalSupply;
}

// The market listing, the application's root screen (layout
// "MedicinalSupply"). It lists the supply offers or purchase requests of the
// market web site, narrowed to one material name and sorted by urgency or by
// time, page by page; remembers the names searched in "data.plist"; and
// hosts, one at a time under its bottom bar, the listing itself, the login
// screen, the publishing form and the registration screen.
//
// The login screen and the publishing form are made by name
// ("TevrinViewController", "MedicinalTrading"); without a maker for one of
// them its tab shows nothing and the listing works on its own.
class MedicinalSupply : public TevrinModel, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT
public:
    // The material button's title while no name narrows the list.
    static const QString kAllMaterials;
    static constexpr int kHistoryLimit = 10;
    static constexpr qreal kSearchListTop = 85;

    explicit MedicinalSupply(const QString& nibName = QStringLiteral("MedicinalSupply"), QObject* parent = nullptr);
    ~MedicinalSupply() override;

    // Loading and appearing.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The query and its paging.
    void reloadData() override;
    void dataGrow() override;
    void doRequest();
    void didLoad(const QVariant& result, KavoRequest* request) override;

    // Answers of a query that was replaced before they arrived are dropped;
    // a failed call of the current query leaves the screen ready to retry.
    // A call fails when its transfer fails, when it is answered with an
    // error status, or when its answer does not decode; the query, the posts
    // held and the footer then stay as they were.
    void requestLoading(KavoRequest* request) override;
    void requestDidLoad(KavoRequest* request, const QVariant& result) override;
    void requestDidFailWithError(KavoRequest* request, const KavoError& error) override;
    // A pull to refresh keeps the rows on screen until its answer (which
    // replaces them) or its failure (which leaves them).
    void reloadTableViewDataSource() override;
    // Once for every failed call of the current query, after the screen was
    // left ready to retry: the failure toast, and the failure panel when no
    // posts are held; then listFailed().
    void listCallFailed(KavoRequest* request, const KavoError& error);
    // The failure panel's button: the first page of the query again.
    void retryFailedList();
    // The failure panel; it goes when a list answer arrives.
    ListFailurePanel* failurePanel() const { return m_failurePanel; }

    // The kept pages: a list call that failed (transfer, HTTP error status,
    // an answer that does not decode) shows the page kept for its query, if
    // any, under the offline bar. Answers whether one is shown.
    bool showKeptPageOrFail(KavoRequest* request);
    bool showKeptPage(const QVariantMap& params);
    ListingCache* keptPages() const;
    OfflineBar* offlineBar() const;

    // The user's actions.
    void btn_search_click();
    bool textFieldShouldReturn();
    void btn_allMedicinal();
    void goods_click();
    void buyGoods_click();
    void btn_sortSale_click();
    void btn_sortTime_click();
    void mediSupply_click();
    void mediTrading_click();
    void myAccount_click();

    // The search history.
    QString dataFilePath() const;
    void savePlistToFile(const QString& name);
    void drawView();
    void textFieldDidBeginEditing();
    void btn_delete_click();
    void dropdown();

    // The cells.
    Q_INVOKABLE void btnPressed(Button* sender);

    // The search panel, full screen and the double tap.
    bool showList() const { return m_showList; }
    void setShowList(bool show);
    void btn_medicinal_click();
    void handleTaps(TapGestureRecognizer* gesture);
    void multiplierTap();

    // Table data source and delegate, for the market list (tag 0).
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    qreal tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

    // State, for the hosting application and tests.
    const QList<MedicinalPost>& dataArray() const { return m_dataArray; }
    std::optional<QStringList> list() const { return m_history.entries(); }
    int i() const { return m_history.cursor(); }
    int isFullScreen() const { return m_isFullScreen; }
    int whichOpen() const { return m_whichOpen; }
    // The file that says a start is drawing kept pages (next to the cache).
    QString startMarkerPath() const;
    // The row whose post is open, or -1 for none.
    int openRow() const { return m_openRow; }
    QRectF oldFrame() const { return m_oldFrame; }
    QRectF newFrame() const { return m_newFrame; }
    TevrinModel* vc() const { return m_vc; }
    TevrinModel* loginView() const { return m_loginView; }
    // The drop-down list of earlier names drawn last.
    TableView* listView() const;
    MedicinalSupplyItem* testCell() const { return m_testCell; }
    TableViewCell* selectCell() const { return m_selectCell; }
    bool isLoggedIn() const;
    // The layout's outlets (valid once the view is loaded).
    Ui::MedicinalSupply& ui() const { return *m_ui; }

Q_SIGNALS:
    // A list answer of the current query has been put on the screen.
    void listShown();
    // A call of the current query failed and the screen says so.
    void listFailed();
    // A kept page has been put on the screen in place of an answer.
    void keptPageShown();

protected:
    void loadView(QWidget* view) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct ListingBench;  // the benchmark trims the list between its runs

    void connectActions();
    void dressLayout();
    bool isSupplyMode() const;
    bool isAllMaterials() const;
    // To supply offers or to purchase requests, with everything around it.
    void switchCategory(bool supply);
    void hideDropDown();
    void removeNoList();
    void selectTab(Button* tab);
    void keepTabBarInFront();
    void showLoginGate();
    void showHosted(TevrinModel* screen);
    void removeHosted(TevrinModel* screen);
    void replacePublishingForm();
    // Reloads the market list after a page was appended from firstNewRow on.
    void rowsAppended(int firstNewRow);
    void reloadRows(TableView* table) override;
    // The loading overlay covers the list area only, and lets taps through
    // to the rows under it: the tab bar, the buttons above the list and the
    // rows shown stay usable while a call runs.
    ActivityView* showActivityView() override;
    MedicinalSupplyItem* loadCell();
    // The tag that opens the cell of this row when it is the open one.
    int openTag(int row) const;
    // Removes the marker of a start that draws kept pages once the
    // window's first frame is drawn.
    void clearStartMarkAfterFirstFrame();

    std::unique_ptr<Ui::MedicinalSupply> m_ui;
    bool m_showList = false;
    QRectF m_oldFrame;
    QRectF m_newFrame;
    // The list's frame when full screen was entered.
    QRectF m_frameBeforeFullScreen;
    QPointer<TevrinModel> m_vc;
    QPointer<TevrinModel> m_loginView;
    QList<MedicinalPost> m_dataArray;
    SearchHistory m_history;
    int m_isFullScreen = 0;
    int m_whichOpen = 0;
    int m_openRow = -1;
    MedicinalSupplyItem* m_testCell = nullptr;
    QPointer<TableViewCell> m_selectCell;
    QPointer<TapGestureRecognizer> m_doubleTap;
    QPointer<ListFailurePanel> m_failurePanel;

    // The query in force, its paging and its kept pages.
    std::unique_ptr<ListingQuery> m_listQuery;
    // The bottom bar and the screens it hosts (once the view is loaded).
    std::unique_ptr<ListingTabBar> m_tabBar;
    // The drop-down list of earlier names (once the view is loaded).
    std::unique_ptr<HistoryDropDown> m_dropDown;
    // While an answer that only appends posts is being shown: the rows held
    // before it keep their heights.
    bool m_appending = false;
    // The layout's loose views (listing content, no-result panel, drop-down
    // frame): ours whenever they are not in a view tree.
    QList<QPointer<QWidget>> m_looseViews;
    // The bar shown over kept pages.
    QPointer<OfflineBar> m_offlineBar;
    bool m_showingKeptPage = false;
    QPointer<TrendSummaryRow> m_trendRow;
};
