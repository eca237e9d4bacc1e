#pragma once

class QColor;
class QWidget;

// Text looks a layout file gives its widgets as plain properties, applied by
// code instead of a style sheet per widget (a style sheet makes each widget
// parse its text and carry a style object of its own, which dominated the
// cost of building a list cell).
//
// In the layout file, on any widget (stdset="0" makes them dynamic):
//   pixelSize  <number>  the font's size in points
//   bold       <bool>    the font's weight, bold or normal
//   textColor  <color>   the colour of its text
namespace LayoutStyle {

// Gives root and every widget under it the looks its properties name. Call
// once, right after the layout is set up; later code may set fonts and
// colours over them.
void apply(QWidget* root);

// One widget's text colour, through its palette (what textColor names).
void setTextColor(QWidget* widget, const QColor& color);

} // namespace LayoutStyle
