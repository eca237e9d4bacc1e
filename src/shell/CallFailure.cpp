/*
 * Shows the one fixed toast for failed calls, keeping no state.
 */
#include "shell/CallFailure.h"

#include "platform/overlays/Toast.h"

const QString CallFailure::kToastText = QStringLiteral("网络连接失败，请稍后重试");

void CallFailure::showToast()
{
    Toast::show(kToastText, Toast::Position::Default);
}
