#pragma once

class ViewController;

// The ways one screen hands the display to another. There is no navigation
// stack and nothing is ever dismissed; every controller stays alive.
namespace ScreenSwitch {

// Replace own content: next's set-up runs (on a fresh screen its view loads
// first, which runs the set-up once already), every subview of current's view
// is removed, front-most first, and next's view becomes its only subview.
void replaceContent(ViewController* current, ViewController* next);

// Start over: fresh covers the whole window, presented without animation.
void startOver(ViewController* current, ViewController* fresh);

}  // namespace ScreenSwitch
