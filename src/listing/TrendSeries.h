#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The price trend of one material, as the market web site's trend call
// answers it: per day of the window, the number of supply and of purchase
// posts and, for the unit most of the material's posts use, the low, median
// and high price of each kind's priced posts. No widgets: the summary row,
// the trend screen and the kept pages read it.
class TrendSeries {
public:
    enum Kind { Purchase = 0, Supply = 1 };

    struct Price {
        double low = 0;
        double median = 0;
        double high = 0;
        int count = 0;  // priced posts behind these figures; 0: none that day
    };
    struct Day {
        QDate date;
        int posts[2] = {0, 0};  // by Kind
        Price price[2];  // by Kind
    };

    // Fewer priced posts of a kind in the window than this, and its prices
    // are not drawn: "价格数据不足".
    static constexpr int kMinPricedPosts = 5;

    // The answer of the trend call, or none when it is not one (an errno
    // that is not 0, no "points" list, a day without a date).
    static std::optional<TrendSeries> fromAnswer(const QVariant& answer);

    QString name() const { return m_name; }
    int days() const { return m_days; }
    // The unit the prices are per, as the server names it ("千克" for
    // weights), and as a trader reads it ("公斤").
    QString unit() const { return m_unit; }
    QString unitLabel() const;
    const QList<Day>& points() const { return m_points; }

    int pricedPosts(Kind kind) const;
    int posts(Kind kind) const;
    bool hasEnoughPrices(Kind kind) const { return pricedPosts(kind) >= kMinPricedPosts; }
    // The median of the last day with a price of that kind.
    std::optional<double> latestMedian(Kind kind) const;
    // From the first day with a price to the last, in per cent.
    std::optional<double> change(Kind kind) const;
    // The day nearest to `date` (none when there are no days).
    std::optional<Day> dayAt(const QDate& date) const;

    // "当归 · 供货中位价 35元/公斤 · 近30天 ↑3%", or with too few prices
    // "当归 · 近30天供货12条 · 价格数据不足".
    QString summary(Kind kind) const;
    // One day's figures of one kind: "供货 中位价35元（30–40） · 3条",
    // or "供货 无报价 · 3条".
    QString figures(const Day& day, Kind kind) const;
    // Both kinds, a line each, after the date: "01-04 供货 …\n01-04 求购 …".
    QString dayFigures(const Day& day) const;

    static QString kindName(Kind kind);
    static QString yuan(double value);

private:
    QString m_name;
    int m_days = 0;
    QString m_unit;
    QList<Day> m_points;
};
