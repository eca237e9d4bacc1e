/*
 * Gives listing cells common defaults: the constructor fixes the selection look, and setInfo and
 * setMore write to the same text label.
 */
#include "listing/CustomCell.h"

#include "listing/ListingLog.h"
#include "platform/views/View.h"

#include <QLabel>

CustomCell::CustomCell(QWidget* parent)
    : TableViewCell(QString(), parent)
{
    setSelectionStyle(SelectionStyle::None);
    auto* selected = new QWidget;
    View::setFrame(selected, QRectF(0, 0, 320, 44));
    View::setBackgroundColor(selected, Qt::red);
    setSelectedBackgroundView(selected);
}

CustomCell::~CustomCell() = default;

void CustomCell::setInfo(const QVariantMap& info)
{
    // A record carries names and phone numbers: only its keys are logged.
    for (auto it = info.constBegin(); it != info.constEnd(); ++it)
        qCDebug(lcListing) << "record key" << it.key() << "of type" << it.value().typeName();
    // Clears text that an earlier setMore may have left.
    textLabel()->setText(QStringLiteral(""));
}

void CustomCell::setMore(const QString& text)
{
    textLabel()->setText(text);
    textLabel()->setAlignment(Qt::AlignCenter);
}

// The argument is ignored here; the answer follows the cell's current frame, so resizing the cell
// changes it.
qreal CustomCell::contentHeight(const QVariant&)
{
    return View::frame(this).height();
}
