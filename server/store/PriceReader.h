#pragma once

#include <QString>

#include <optional>

// What a post's price text says as a number: yuan per one unit.
//
// A price text is an amount, "元/" and a unit, the way the publishing form
// composes it ("35元/公斤"; for a quantity in 吨 the form quotes per
// kilogram: "35元/千克"). The amount is a whole number or a decimal, or a
// range ("35-40", "35~40", "35至40", read as its midpoint). Weights are
// brought to one scale, yuan per 千克 (公斤 = 千克, 斤 = half a 千克, 克, 吨
// where a text names it); a count unit (箱, 株, 条, 只, 个 ...) is a scale
// of its own. "协商" and any other text carry no price.
struct PricePoint {
    double yuan = 0;  // yuan per one `unit`
    QString unit;  // "千克" for every weight, else the count unit as written
};

namespace PriceReader {
// The unit every weight is priced in.
inline const QString kWeightUnit = QStringLiteral("千克");

// The price of a price text, or none. `postUnit` is the post's quantity
// unit: a text with an amount and no unit ("35", "35元") is priced per it
// (per 千克 when it is 吨, as the form would have written it).
std::optional<PricePoint> read(const QString& priceText, const QString& postUnit = QString());
}  // namespace PriceReader
