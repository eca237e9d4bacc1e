#pragma once

#include "platform/views/RefreshTableHeaderView.h"
#include "platform/views/ScrollView.h"
#include "platform/windows/ViewController.h"
#include "service/KavoRequestDelegate.h"
#include "service/PellParam.h"

#include <QPointer>
#include <QVariant>

class ActivityView;
class Button;
class KavoRequest;
class QLabel;
class TableView;
class Timer;
class UserDefaults;

// The base of every screen controller. It gives the screen its parameter
// bag and its handle on the stored settings, owns the loading overlay,
// hands the results of the screen's service calls on to didLoad(), and
// carries what a screen with a list needs: the pull-to-refresh cycle, the
// load-more footer button and the empty-list label.
//
// A list screen creates a RefreshTableHeaderView, places it above its
// table's content, makes this controller the header's delegate and the
// table's delegate, and keeps the header in m_refreshHeaderView; scrolling
// of that table then drives the header.
class TevrinModel : public ViewController,
                    public KavoRequestDelegate,
                    public RefreshTableHeaderDelegate,
                    public virtual ScrollViewDelegate {
    Q_OBJECT
public:
    // The refresh ends this long after it was triggered, answered or not.
    static constexpr double kRefreshSeconds = 2.0;

    explicit TevrinModel(const QString& nibName = QString(), QObject* parent = nullptr);
    ~TevrinModel() override;

    ActivityView* activityView() const;
    PellParam& param() { return m_param; }
    const PellParam& param() const { return m_param; }
    // "userdefauls" is spelled as this system has always spelled it: do not correct it.
    UserDefaults* userdefauls() const { return m_userdefauls; }
    RefreshTableHeaderView* refreshHeaderView() const { return m_refreshHeaderView; }
    bool isReloading() const { return m_reloading; }

    // The platform's default, then the loading overlay goes away.
    void viewWillAppear(bool animated) override;

    // Logs what kind of result arrived (never its content), dismisses the
    // loading overlay, then calls didLoad(result, request).
    void requestDidLoad(KavoRequest* request, const QVariant& result) override;

    // The load-more footer: one button for the life of the screen, as wide
    // as the screen's view and 44 high, "加载更多" normally and "加载中..."
    // when selected. Every call returns it not selected.
    Button* loadMoreView();
    // The empty-list footer "暂无": one label for the life of the screen.
    QLabel* noItemView();
    // The load-more button's action: selects it and calls dataGrow().
    void loadMore(Button* sender);

    // Shows a fresh loading overlay, calls reloadData() and marks the
    // screen as refreshing.
    virtual void reloadTableViewDataSource();
    // Ends a refresh: clears the mark, lets the header release the list and,
    // for a table, reloads its rows.
    void doneLoadingTableViewData(QWidget* view);
    // The refresh timer's action; its payload is the header. ("disMiss" is
    // spelled as this system has always spelled it: do not correct it.)
    void disMiss(Timer* timer);

    // Pull-to-refresh header delegate.
    void refreshTableHeaderDidTriggerRefresh(RefreshTableHeaderView* view) override;
    bool refreshTableHeaderDataSourceIsLoading(RefreshTableHeaderView* view) override;
    QDateTime refreshTableHeaderDataSourceLastUpdated(RefreshTableHeaderView* view) override;

    // Scrolling of the header's table goes on to the header.
    void scrollViewDidScroll(ScrollView* scrollView) override;
    void scrollViewDidEndDragging(ScrollView* scrollView, bool willDecelerate) override;

    // Supplied by a list screen: reload from the first page; fetch the next.
    virtual void reloadData() {}
    virtual void dataGrow() {}
    // Supplied by a screen whose calls end in requestDidLoad.
    virtual void didLoad(const QVariant& result, KavoRequest* request) {}

protected:
    // How doneLoadingTableViewData() reloads a table's rows: all of them,
    // unless a screen knows that its rows were only appended to.
    virtual void reloadRows(TableView* table);
    // Loads a new overlay from the layout "ActivityView" and lays it over
    // the screen's view, front-most. An overlay still showing is dismissed
    // first, so one overlay at a time is up. A screen may lay it over a part
    // of its view only.
    virtual ActivityView* showActivityView();
    void setRefreshHeaderView(RefreshTableHeaderView* header) { m_refreshHeaderView = header; }

    QPointer<ActivityView> m_activityView;
    PellParam m_param;
    UserDefaults* m_userdefauls = nullptr;
    QPointer<RefreshTableHeaderView> m_refreshHeaderView;
    bool m_reloading = false;
    QPointer<Button> m_loadMore;
    QPointer<QLabel> m_noItem;
};
