#pragma once

#include "listing/TrendSeries.h"
#include "service/KavoRequestDelegate.h"
#include "service/PellParam.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class ListingCache;
class MarketTrend;
class OfflineBar;
class TableView;

// The one-line summary of a material's market over the last 30 days, over
// the first row of a listing narrowed to one name: "当归 · 供货中位价
// 35元/公斤 · 近30天 ↑3%" (the kind the listing shows). It asks the trend
// call for the name when the listing's query changes, lies under the offline
// bar when that shows (the list's content resting below both), and is hidden
// while no name is searched or nothing is known of the name. A tap opens the
// trend screen over the listing; its back button closes it again. A failed
// call shows the trend kept for the name, if any.
class TrendSummaryRow : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kHeight = 44;

    TrendSummaryRow(TableView* list, OfflineBar* bar, ListingCache* kept);
    ~TrendSummaryRow() override;

    // The listing's query in force ("name", "type"): asks for its trend, or
    // hides the row when no name narrows it.
    void queryChanged(const QVariantMap& params);

    QString text() const { return m_text; }
    bool isShown() const { return m_shown; }
    // The trend screen (made at the first tap).
    MarketTrend* trendScreen() const;
    void openTrend();

    // The trend call's answers (through the call's delegate).
    void requestLoading(KavoRequest* request);
    void requestDidLoad(KavoRequest* request, const QVariant& result);
    void requestDidFailWithError(KavoRequest* request, const KavoError& error);

Q_SIGNALS:
    // The row shows a summary (an answer or a kept trend).
    void summaryShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void show(const TrendSeries& series);
    void hideRow();
    void follow();
    bool isCurrent(const KavoRequest* request) const;

    QPointer<TableView> m_list;
    const QObject* m_watchedList = nullptr;
    QPointer<OfflineBar> m_bar;
    // The lists and the bar as the objects whose events are filtered:
    // compared only (they may be half destroyed).
    const QObject* m_watchedBar = nullptr;
    ListingCache* m_kept = nullptr;
    PellParam m_param;
    QString m_name;
    TrendSeries::Kind m_kind = TrendSeries::Supply;
    int m_call = 0;
    QString m_text;
    bool m_shown = false;
    std::optional<TrendSeries> m_series;
    QPointer<MarketTrend> m_screen;
    // The calls' delegate: the application's, not the window's, and let go
    // of after the row (a call cut short as the window goes would report to
    // the window while it is being destroyed).
    class Calls;
    QPointer<Calls> m_calls;
};
