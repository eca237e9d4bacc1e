/*
 * Turns a price-trend answer into a list of days, each with post counts and prices for supply and
 * purchase, and derives figures and display texts from it. fromAnswer() builds the series or
 * rejects the answer as a whole. A price count above zero marks a day as priced, and
 * latestMedian(), change() and figures() rely on that mark. summary() combines the first two into
 * one line, while dayFigures() describes a single day.
 */
#include "listing/TrendSeries.h"

#include <QVariantMap>

#include <cmath>

namespace {

// Returns false without touching price->count when the median is missing or not a number. Low and
// high fall back to the median and the count is at least 1, so a day giving only a median of 12
// reads as 12 to 12 from one post.
bool readPrice(const QVariantMap& day, const QString& prefix, TrendSeries::Price* price)
{
    const QVariant median = day.value(prefix + QStringLiteral("Median"));
    if (!median.isValid() || median.isNull())
        return false;
    bool ok = false;
    price->median = median.toDouble(&ok);
    if (!ok)
        return false;
    price->low = day.value(prefix + QStringLiteral("Low"), price->median).toDouble();
    price->high = day.value(prefix + QStringLiteral("High"), price->median).toDouble();
    price->count = qMax(1, day.value(prefix + QStringLiteral("Priced"), 1).toInt());
    return true;
}

}  // namespace

std::optional<TrendSeries> TrendSeries::fromAnswer(const QVariant& answer)
{
    if (answer.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = answer.toMap();
    // A missing errno counts as 0, that is, success.
    if (map.value(QStringLiteral("errno"), 0).toInt() != 0)
        return std::nullopt;
    const QVariant points = map.value(QStringLiteral("points"));
    if (points.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    TrendSeries series;
    series.m_name = map.value(QStringLiteral("name")).toString();
    series.m_days = map.value(QStringLiteral("days")).toInt();
    series.m_unit = map.value(QStringLiteral("unit")).toString();
    const QVariantList list = points.toList();
    for (const QVariant& entry : list) {
        const QVariantMap day = entry.toMap();
        Day d;
        d.date = QDate::fromString(day.value(QStringLiteral("date")).toString(), Qt::ISODate);
        // One unreadable date rejects the whole answer. An entry that is not a map ends here too,
        // since it converts to an empty map without a date.
        if (!d.date.isValid())
            return std::nullopt;
        // Missing or negative counts become 0, so posts() never sums a negative day.
        d.posts[Supply] = qMax(0, day.value(QStringLiteral("supply")).toInt());
        d.posts[Purchase] = qMax(0, day.value(QStringLiteral("purchase")).toInt());
        readPrice(day, QStringLiteral("supply"), &d.price[Supply]);
        readPrice(day, QStringLiteral("purchase"), &d.price[Purchase]);
        series.m_points.append(d);
    }
    return series;
}

QString TrendSeries::unitLabel() const
{
    // Both words mean kilogram; other units pass through unchanged.
    return m_unit == QStringLiteral("千克") ? QStringLiteral("公斤") : m_unit;
}

int TrendSeries::pricedPosts(Kind kind) const
{
    int n = 0;
    for (const Day& d : m_points)
        n += d.price[kind].count;
    return n;
}

int TrendSeries::posts(Kind kind) const
{
    int n = 0;
    for (const Day& d : m_points)
        n += d.posts[kind];
    return n;
}

std::optional<double> TrendSeries::latestMedian(Kind kind) const
{
    // Latest means last in the list: nothing here sorts by date, so the answer's order decides.
    for (auto it = m_points.crbegin(); it != m_points.crend(); ++it)
        if (it->price[kind].count > 0)
            return it->price[kind].median;
    return std::nullopt;
}

std::optional<double> TrendSeries::change(Kind kind) const
{
    std::optional<double> first;
    for (const Day& d : m_points)
        if (d.price[kind].count > 0) {
            first = d.price[kind].median;
            break;
        }
    const std::optional<double> last = latestMedian(kind);
    // A first median of zero or less has no meaningful percentage and could divide by zero.
    // Otherwise 20 followed by 25 gives 25.0, and a single priced day gives 0, being both first
    // and last.
    if (!first || !last || *first <= 0)
        return std::nullopt;
    return (*last - *first) / *first * 100.0;
}

std::optional<TrendSeries::Day> TrendSeries::dayAt(const QDate& date) const
{
    if (m_points.isEmpty())
        return std::nullopt;
    const Day* best = &m_points.front();
    // Picks the nearest day, not only an exact match. The comparison is strict, so on a tie the
    // day earlier in the list wins: asked for the 2nd with the 1st and 3rd listed in that order,
    // it returns the 1st.
    for (const Day& d : m_points)
        if (std::abs(d.date.daysTo(date)) < std::abs(best->date.daysTo(date)))
            best = &d;
    return *best;
}

QString TrendSeries::kindName(Kind kind)
{
    return kind == Supply ? QStringLiteral("供货") : QStringLiteral("求购");
}

QString TrendSeries::yuan(double value)
{
    // Two decimals at most, none where they are zero: 35, 12.5, 0.35.
    QString text = QString::number(value, 'f', value >= 100 ? 0 : 2);
    // Zeros are stripped only after a decimal point; without this check "100" would shrink to "1".
    // From 100 upward the value is rounded to a whole number, so 128.6 gives "129".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

QString TrendSeries::summary(Kind kind) const
{
    const QString sep = QStringLiteral(" · ");
    const QString window = QStringLiteral("近%1天").arg(m_days);
    const std::optional<double> median = latestMedian(kind);
    // Without enough prices the line falls back to the number of posts, which needs no price at
    // all.
    if (!hasEnoughPrices(kind) || !median)
        return m_name + sep + window + kindName(kind) + QString::number(posts(kind)) + QStringLiteral("条") + sep
            + QStringLiteral("价格数据不足");
    QString text = m_name + sep + kindName(kind) + QStringLiteral("中位价 ") + yuan(*median) + QStringLiteral("元/")
        + unitLabel() + sep + window;
    if (const std::optional<double> c = change(kind)) {
        // Rounded before the sign is tested, so a change of 0.4 reads as level rather than as a
        // rise of 0%, and -2.6 shows a down arrow with 3%.
        const long percent = std::lround(*c);
        if (percent > 0)
            text += QStringLiteral(" ↑%1%").arg(percent);
        else if (percent < 0)
            text += QStringLiteral(" ↓%1%").arg(-percent);
        else
            text += QStringLiteral(" 持平");
    }
    return text;
}

QString TrendSeries::figures(const Day& day, Kind kind) const
{
    const QString sep = QStringLiteral(" · ");
    QString text = kindName(kind) + QLatin1Char(' ');
    const Price& p = day.price[kind];
    // The post count follows in both cases, since a day can have posts without a price. A median
    // of 12.5 between 10 and 15 gives "中位价12.5元（10–15）".
    if (p.count > 0)
        text += QStringLiteral("中位价") + yuan(p.median) + QStringLiteral("元（") + yuan(p.low) + QStringLiteral("–")
            + yuan(p.high) + QStringLiteral("）") + sep;
    else
        text += QStringLiteral("无报价") + sep;
    return text + QString::number(day.posts[kind]) + QStringLiteral("条");
}

QString TrendSeries::dayFigures(const Day& day) const
{
    // The date is repeated on both lines, supply first, so each line can be read alone.
    const QString date = day.date.toString(QStringLiteral("MM-dd")) + QLatin1Char(' ');
    return date + figures(day, Supply) + QLatin1Char('\n') + date + figures(day, Purchase);
}
