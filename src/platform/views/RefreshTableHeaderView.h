#pragma once

#include <QDateTime>
#include <QWidget>

class ActivityIndicatorView;
class QLabel;
class RefreshTableHeaderView;
class ScrollView;

// Asked by the pull-to-refresh header.
class RefreshTableHeaderDelegate {
public:
    virtual ~RefreshTableHeaderDelegate() = default;
    // The user let go of a list pulled far enough: start loading.
    virtual void refreshTableHeaderDidTriggerRefresh(RefreshTableHeaderView* view) = 0;
    // Whether a refresh is running (a pull then triggers nothing).
    virtual bool refreshTableHeaderDataSourceIsLoading(RefreshTableHeaderView* view) = 0;
    // When the list was last refreshed; by default now.
    virtual QDateTime refreshTableHeaderDataSourceLastUpdated(RefreshTableHeaderView* view);
};

// The pull-to-refresh header of a list. Its owner adds it to the list's
// scroll view directly above the content (frame y = -height) and passes it
// the scroll view's scroll and end-of-drag events. Its texts and arrow sit
// at its bottom edge, so they come into sight as the content is pulled down.
//
// Pulled less than 65 points beyond the top it reads "下拉刷新"; 65 points
// or more "松开刷新". Let go at 65 points or more while nothing is loading,
// it tells the delegate, reads "加载中..." with a spinner and holds the
// content 60 points down (top inset 60, in 0.2 s) until
// refreshScrollViewDataSourceDidFinishedLoading releases it (in 0.3 s).
class RefreshTableHeaderView : public QWidget {
    Q_OBJECT
public:
    enum class State { Normal, Pulling, Loading };

    static constexpr qreal kTriggerDistance = 65;
    static constexpr qreal kLoadingInset = 60;
    static constexpr int kHoldMs = 200;
    static constexpr int kReleaseMs = 300;

    explicit RefreshTableHeaderView(QWidget* parent = nullptr);
    ~RefreshTableHeaderView() override;

    RefreshTableHeaderDelegate* delegate() const { return m_delegate; }
    void setDelegate(RefreshTableHeaderDelegate* delegate) { m_delegate = delegate; }

    // The last-updated label shows, from the start, the text stored by the
    // latest refresh (of this run or an earlier one), and nothing before the
    // first refresh ever.
    //
    // Reads the delegate's last-updated date into the label
    // "上次刷新时间: <short date> <short time>" and stores that text in the
    // settings (persisted at once).
    void refreshLastUpdatedDate();
    // Only shows the delegate's date in the label, storing nothing: for a
    // header that is being set up (start-up writes no settings).
    void showLastUpdatedDate();

    // The top inset of the content while nothing loads (0 unless something
    // lies over the top of the list); loading holds the content 60 points
    // below it. Applied to scrollView at once unless a refresh is running.
    void setRestingInset(ScrollView* scrollView, qreal top);
    qreal restingInset() const { return m_restingInset; }

    void refreshScrollViewDidScroll(ScrollView* scrollView);
    void refreshScrollViewDidEndDragging(ScrollView* scrollView);
    // "DidFinishedLoading" is spelled as this system has always spelled it.
    void refreshScrollViewDataSourceDidFinishedLoading(ScrollView* scrollView);

    State state() const { return m_state; }
    QString statusText() const;
    QString lastUpdatedText() const;

    // The settings key of the last-update text.
    static QString lastRefreshKey();
    // The label text for a date: the short date and short time of the
    // Chinese (China) locale.
    static QString lastUpdatedTextFor(const QDateTime& date);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Arrow;

    void setState(State state);
    void layoutParts();
    void showStoredLastUpdate();

    RefreshTableHeaderDelegate* m_delegate = nullptr;
    State m_state = State::Normal;
    qreal m_restingInset = 0;
    QLabel* m_status = nullptr;
    QLabel* m_lastUpdated = nullptr;
    Arrow* m_arrow = nullptr;
    ActivityIndicatorView* m_spinner = nullptr;
};
