#pragma once

#include "platform/views/TableViewCell.h"

#include <QVariant>
#include <QVariantMap>

// The base of the listing's cells: a table cell made from a layout file,
// without a selection look of its own. Subclasses fill it from a record and
// answer its height.
class CustomCell : public TableViewCell {
    Q_OBJECT
public:
    // As read from a layout file: selection style none, a red selected
    // background of 320 x 44 (never shown with that style).
    explicit CustomCell(QWidget* parent = nullptr);
    ~CustomCell() override;

    // Logs the record's keys (never their values) and empties the standard
    // text label.
    virtual void setInfo(const QVariantMap& info);
    // Shows text centred in the standard text label.
    virtual void setMore(const QString& text);
    // The cell's own height.
    virtual qreal contentHeight(const QVariant& any);
};
