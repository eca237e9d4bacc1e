/*
 * Applies text looks stored as widget properties and works out where a widget's line of text
 * stands. apply() walks the widget tree and changes only the fonts and palettes that properties
 * name. textBaseline() repeats the placement arithmetic of each kind of widget, and
 * alignToBaseline() uses it to move a label beside a field. Baselines depend on the fonts, so
 * apply() has to come before any alignment.
 */
#include "platform/views/LayoutStyle.h"

#include "platform/views/Button.h"

#include <QColor>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace LayoutStyle {

namespace {

void applyTo(QWidget* widget)
{
    // Only widgets that carry dynamic properties can name a look.
    if (widget->dynamicPropertyNames().isEmpty())
        return;
    const QVariant size = widget->property("pixelSize");
    const QVariant bold = widget->property("bold");
    if (size.isValid() || bold.isValid()) {
        QFont font = widget->font();
        // A size that is zero, negative or not a number is ignored and the present size stays.
        if (size.isValid() && size.toInt() > 0)
            font.setPixelSize(size.toInt());
        if (bold.isValid())
            font.setBold(bold.toBool());
        widget->setFont(font);
    }
    const QVariant color = widget->property("textColor");
    if (color.isValid())
        setTextColor(widget, color.value<QColor>());
}

}  // namespace

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Labels, line edits and buttons take their text colour from different roles, so all three are
    // set. A Button paints its title with its own title colours instead.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    widget->setPalette(palette);
}

qreal textBaseline(const QWidget* widget)
{
    if (auto* field = qobject_cast<const QLineEdit*>(widget)) {
        // As QLineEdit::paintEvent places its line: the contents rect less
        // the text margins, the line (in whole points) centred in it.
        QStyleOptionFrame option;
        option.initFrom(field);
        option.rect = field->rect();
        option.lineWidth
            = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
        // These fields describe the frame as the line edit does when painting, so that the style
        // returns the same contents rectangle.
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        const QRect r = field->style()
                            ->subElementRect(QStyle::SE_LineEditContents, &option, field)
                            .marginsRemoved(field->textMargins());
        const QFontMetrics fm(field->font());
        // A contents rect at y 0 and 30 high with a line of 17 gives (30 - 17 + 1) / 2 = 7; with
        // an ascent of 13.4 the baseline is at 20.4.
        int top = r.y() + (r.height() - fm.height() + 1) / 2;
        if (field->alignment() & Qt::AlignTop)
            top = r.y() + 1;
        else if (field->alignment() & Qt::AlignBottom)
            top = r.y() + r.height() - fm.height() - 1;
        // The line is drawn from that top at the font's own (fractional)
        // ascent: QLineEdit's shift by the difference to the whole-point
        // ascent truncates to nothing.
        return top + QFontMetricsF(field->font()).ascent();
    }
    const QFontMetricsF fm(widget->font());
    const qreal line = fm.ascent() + fm.descent();
    QRectF area = widget->rect();
    Qt::Alignment alignment = Qt::AlignVCenter;
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        area = QRectF(label->contentsRect())
                   .adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        alignment = label->alignment();
    } else if (!qobject_cast<const Button*>(widget)) {
        // Other widgets are taken to centre one line in their full height.
        return area.top() + (area.height() - line) / 2 + fm.ascent();
    }
    if (alignment & Qt::AlignTop)
        return area.top() + fm.ascent();
    if (alignment & Qt::AlignBottom)
        return area.bottom() - fm.descent();
    // For a Button 37 high with ascent 14 and descent 4 this is (37 - 18) / 2 + 14 = 23.5.
    return area.top() + (area.height() - line) / 2 + fm.ascent();
}

void alignToBaseline(QLabel* label, const QWidget* field)
{
    QWidget* parent = label ? label->parentWidget() : nullptr;
    if (!parent || !field)
        return;
    // Polishing may still change a font, so it has to happen before anything is measured.
    label->ensurePolished();
    const_cast<QWidget*>(field)->ensurePolished();
    // Going through global coordinates lets the field have another parent than the label; the
    // result is in the label's parent's coordinates, as setGeometry() expects.
    const QPoint fieldOrigin = parent->mapFromGlobal(field->mapToGlobal(QPoint(0, 0)));
    const qreal baseline = fieldOrigin.y() + textBaseline(field);
    const QFontMetricsF fm(label->font());
    const int inset = label->contentsRect().top() + label->margin();
    // A baseline at 120.4 and a label ascent of 13.4 give a top of 107, less the inset above the
    // text.
    const int top = int(std::lround(baseline - fm.ascent())) - inset;
    const QRect was = label->geometry();
    const int needed = int(std::ceil(fm.ascent() + fm.descent())) + inset;
    // The top was computed for text that starts at the upper edge, so the vertical alignment must
    // be AlignTop; the horizontal part is kept.
    label->setAlignment((label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    // QRect::bottom() is y + height - 1, hence the + 1. A label at y 100 and 30 high, moved to
    // 107, becomes 23 high and still ends at 130.
    label->setGeometry(was.x(), top, was.width(), qMax(was.bottom() + 1 - top, needed));
}

void apply(QWidget* root)
{
    if (!root)
        return;
    // The root comes first, so that widgets inheriting its font start from the new one when they
    // change only size or weight.
    applyTo(root);
    for (QWidget* widget : root->findChildren<QWidget*>())
        applyTo(widget);
}

}  // namespace LayoutStyle
