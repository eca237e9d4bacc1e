#include "uikit/SendingState.h"

#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Button.h"

namespace {

constexpr char kSpinnerName[] = "sendingSpinner";
constexpr int kMargin = 10;
constexpr char kHadFocus[] = "sendingHadFocus";

}  // namespace

void SendingState::begin(Button* button)
{
    if (!button || spinner(button))
        return;
    auto* indicator = new ActivityIndicatorView(ActivityIndicatorView::Style::White, button);
    indicator->setObjectName(QLatin1String(kSpinnerName));
    const int side = ActivityIndicatorView::sideForStyle(ActivityIndicatorView::Style::White);
    // Inside the button's right-hand end, clear of a centred title; a
    // button too small for it gets it over its middle.
    const int x = button->width() >= 3 * side ? button->width() - side - kMargin : (button->width() - side) / 2;
    indicator->setGeometry(x, (button->height() - side) / 2, side, side);
    indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator->startAnimating();
    indicator->raise();
    // A disabled button loses the keyboard focus; it gets it back at the end,
    // so that what opens then (an alert) returns to it.
    button->setProperty(kHadFocus, button->hasFocus());
    button->setEnabled(false);
}

void SendingState::end(Button* button)
{
    if (!button)
        return;
    if (ActivityIndicatorView* indicator = spinner(button)) {
        indicator->stopAnimating();
        indicator->setParent(nullptr);
        indicator->deleteLater();
    }
    button->setEnabled(true);
    if (button->property(kHadFocus).toBool() && button->isVisible())
        button->setFocus(Qt::OtherFocusReason);
    button->setProperty(kHadFocus, QVariant());
}

bool SendingState::isSending(const Button* button)
{
    return spinner(button) != nullptr;
}

ActivityIndicatorView* SendingState::spinner(const Button* button)
{
    return button ? button->findChild<ActivityIndicatorView*>(QLatin1String(kSpinnerName), Qt::FindDirectChildrenOnly)
                  : nullptr;
}
