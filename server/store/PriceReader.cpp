#include "server/store/PriceReader.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Yuan per 千克 for one yuan per this weight unit; 0 for a count unit.
double perKilogram(const QString& unit)
{
    if (unit == QStringLiteral("千克") || unit == QStringLiteral("公斤") || unit == QStringLiteral("kg")
        || unit == QStringLiteral("KG") || unit == QStringLiteral("Kg"))
        return 1.0;
    if (unit == QStringLiteral("斤"))
        return 2.0;
    if (unit == QStringLiteral("克") || unit == QStringLiteral("g"))
        return 1000.0;
    if (unit == QStringLiteral("两"))
        return 20.0;
    if (unit == QStringLiteral("吨"))
        return 0.001;
    return 0.0;
}

// Full-width digits, point and signs as their ASCII forms, so that "３５元/公斤"
// reads as "35元/公斤".
QString narrowed(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19)
            out += QChar(u - 0xFF10 + '0');
        else if (u == 0xFF0E)
            out += QLatin1Char('.');
        else if (u == 0xFF0F)
            out += QLatin1Char('/');
        else if (u == 0xFF0D || u == 0x2014 || u == 0x2013 || u == 0x2015 || u == 0xFF5E || u == 0x301C)
            out += QLatin1Char('-');
        else if (!c.isSpace())
            out += c;
    }
    return out;
}

}  // namespace

std::optional<PricePoint> PriceReader::read(const QString& priceText, const QString& postUnit)
{
    // amount, optionally "-", "~" or "至" and a second amount; then "元" and
    // "/unit", each optional; nothing else.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{1,9}(?:\\.\\d{1,4})?)(?:(?:-|~|至|到)(\\d{1,9}(?:\\.\\d{1,4})?))?(?:元)?(?:(?:/|每)(\\S{1,8}))?$"));
    const QRegularExpressionMatch m = pattern.match(narrowed(priceText));
    if (!m.hasMatch())
        return std::nullopt;
    const double low = m.captured(1).toDouble();
    double amount = low;
    if (m.hasCaptured(2) && !m.captured(2).isEmpty()) {
        const double high = m.captured(2).toDouble();
        if (high < low)
            return std::nullopt;
        amount = (low + high) / 2.0;
    }
    if (!(amount > 0) || !std::isfinite(amount))
        return std::nullopt;

    QString unit = m.captured(3);
    if (unit.isEmpty()) {
        // No unit in the text: the post's own, as the form would have written it.
        unit = postUnit.trimmed();
        if (unit == QStringLiteral("吨"))
            unit = kWeightUnit;
        if (unit.isEmpty())
            return std::nullopt;
    }
    const double scale = perKilogram(unit);
    if (scale > 0)
        return PricePoint{amount * scale, kWeightUnit};
    // A count unit: a short word of letters that names no weight ("公斤起"
    // is a weight with a rider, not a unit).
    if (unit.size() > 2)
        return std::nullopt;
    for (QChar c : unit)
        if (!c.isLetter() || c == QChar(u'斤') || c == QChar(u'克') || c == QChar(u'吨'))
            return std::nullopt;
    return PricePoint{amount, unit};
}
