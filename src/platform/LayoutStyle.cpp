/*
 * Turns dynamic properties of a widget tree into fonts and palette colours. apply() visits the
 * root and then its descendants, and applyTo() changes only what a widget's properties name.
 */
#include "LayoutStyle.h"

#include <QColor>
#include <QPalette>
#include <QVariant>
#include <QWidget>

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
        // A size of 0, or one that is not a number, converts to 0 and leaves the font's size
        // alone.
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

} // namespace

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Labels, text fields and buttons draw their text with different roles, so all three are set.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    widget->setPalette(palette);
}

void apply(QWidget* root)
{
    if (!root)
        return;
    applyTo(root);
    for (QWidget* widget : root->findChildren<QWidget*>())
        applyTo(widget);
}

} // namespace LayoutStyle
