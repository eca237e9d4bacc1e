#pragma once

// What assistive technology is told about the platform's own widgets. Qt
// describes its standard widgets itself; these are drawn by us, so their
// kind and wording come from here:
// - Button: a push button named by its accessible name, else by the title it
//   shows now; pressable; "selected" while selected. A layout makes it a
//   check box (checked while selected) or a page tab with the dynamic
//   property accessibleRole ("CheckBox", "PageTab"). A button whose focus
//   proxy is another button is that one's caption and is not shown to it.
// - TableView: a list of its rows from the top; each TableViewCell a list
//   item named by its accessible name, else by its standard text label;
//   pressing it chooses the row as a tap does.
// - PickerView: a spin box whose value is the row under the band.
// - ActivityIndicatorView: a busy indicator; AlertView an alert, ActionSheet
//   a dialog, Toast a notice (each named by its title or text).
namespace Accessibility {

// Installs the descriptions once per process; later calls do nothing.
void install();

}  // namespace Accessibility
