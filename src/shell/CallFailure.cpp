/*
 * Picks the toast for a failed call by whether the server may already have acted on the request.
 */
#include "shell/CallFailure.h"

#include "platform/overlays/Toast.h"
#include "service/KavoRequestDelegate.h"

const QString CallFailure::kToastText = QStringLiteral("网络连接失败，请稍后重试");
const QString CallFailure::kUnknownOutcomeText = QStringLiteral("发送结果未知，请稍后重试");
const QString CallFailure::kPostNotSentText = QStringLiteral("未发送，已保存草稿");
const QString CallFailure::kPostUnknownText = QStringLiteral("发送结果未知，已保存草稿");

bool CallFailure::outcomeUnknown(const KavoError& error)
{
    // Any kind but Transfer counts as unknown even with bodySent false; a Transfer failure does so
    // only with bodySent true.
    return error.kind != KavoError::Kind::Transfer || error.bodySent;
}

void CallFailure::showToastFor(const KavoError& error)
{
    Toast::show(outcomeUnknown(error) ? kUnknownOutcomeText : kToastText, Toast::Position::Default);
}

void CallFailure::showToast()
{
    Toast::show(kToastText, Toast::Position::Default);
}
