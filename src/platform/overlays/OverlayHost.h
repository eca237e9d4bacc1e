#pragma once

class QWidget;

// Where the platform's transient overlays (alerts, action sheets, toasts)
// live: each is a child of a window, drawn over everything the screens put
// into it and kept there when a screen later adds or raises a subview (a
// modal screen presented right after a toast does not cover the toast).
// Overlays are not among the window's subviews: the screens' own hierarchy
// helpers never see them.
namespace OverlayHost {

// The window an overlay shown for `view` goes into: the view's own window,
// else the key window, else the first window, else the active window;
// nullptr when there is no window at all.
QWidget* windowFor(QWidget* view = nullptr);

// Puts overlay into window, in front of every subview and of the overlays
// attached before it, and keeps it in front until it is deleted or detached.
void attach(QWidget* overlay, QWidget* window);
void detach(QWidget* overlay);

}  // namespace OverlayHost
