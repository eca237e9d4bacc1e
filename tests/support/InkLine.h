#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

// Where text was drawn, read from the pixels: the lowest row of dark ink in
// a part of a widget, in points from the top of that widget. Two texts
// whose glyphs sit on one baseline (Chinese characters of close sizes) end
// within a point of each other.
namespace InkLine {

// Ink is a pixel darker than the frames and lines of the forms.
inline bool isInk(const QColor& c)
{
    return c.alpha() > 200 && c.lightness() < 140;
}

// The lowest ink row inside `area` of `widget` (in its coordinates), drawn
// as `widget` shows it at the scale of the run; nothing when no ink.
inline std::optional<qreal> lowestInk(QWidget* widget, const QRect& area)
{
    const QPixmap shot = widget->grab(area);
    const QImage image = shot.toImage();
    const qreal scale = shot.devicePixelRatio();
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image.pixelColor(x, y)))
                return area.top() + (y + 1) / scale;
    return std::nullopt;
}

// The same for a child, in the coordinates of `host`.
inline std::optional<qreal> lowestInkOf(QWidget* host, QWidget* child)
{
    const QRect area(child->mapTo(host, QPoint(0, 0)), child->size());
    return lowestInk(host, area);
}

}  // namespace InkLine
