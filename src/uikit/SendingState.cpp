#include "uikit/SendingState.h"

#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Button.h"

namespace {

constexpr char kSpinnerName[] = "sendingSpinner";
constexpr int kMargin = 10;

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
