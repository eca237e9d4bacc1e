#pragma once

#include <QtGlobal>

class QColor;
class QLabel;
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

// Where the one line of text a widget draws stands, in its own coordinates:
// a QLineEdit's text line (vertically centred, as Qt draws it), a QLabel's
// text by its vertical alignment, a Button's title (centred).
qreal textBaseline(const QWidget* widget);

// A form's caption on its field's baseline: the label is moved so that its
// text stands on the same line as the field's text, and reads from its top
// (its bottom stays where it was, unless the text would not fit). Call once
// the fonts of both are final.
void alignToBaseline(QLabel* label, const QWidget* field);

}  // namespace LayoutStyle
