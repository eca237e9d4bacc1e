#pragma once

class ActivityIndicatorView;
class Button;

// The sending state of a form's main button while the call it started runs:
// the button is disabled (a second tap does nothing) and shows a small white
// spinner at its right-hand end beside its title. The fields around it stay
// as they are, readable. Shown at the tap, before the call goes out, and
// taken away when the outcome is known.
class SendingState {
public:
    static void begin(Button* button);
    static void end(Button* button);
    static bool isSending(const Button* button);
    // The button's spinner while it is sending; null otherwise.
    static ActivityIndicatorView* spinner(const Button* button);
};
