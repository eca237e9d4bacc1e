#pragma once

#include <QString>

// What the user is told when a call they started fails: the connection
// broke, the server answered with an error status, or its answer could not
// be read. One short toast at the default position, once per failed call.
// (A refusal the server explains, such as a wrong password, is no such
// failure: the screen shows its alert.)
class CallFailure {
public:
    static const QString kToastText;  // "网络连接失败，请稍后重试"
    // A call that changes something whose request went out and whose answer
    // never came or could not be read: it may have been done.
    static const QString kUnknownOutcomeText;  // "发送结果未知，请稍后重试"
    // A post, kept as a draft: not sent at all, or sent with no answer.
    static const QString kPostNotSentText;  // "未发送，已保存草稿"
    static const QString kPostUnknownText;  // "发送结果未知，已保存草稿"

    static void showToast();
    // For a call that changes something: kToastText when no byte of its
    // request left (error.bodySent false), kUnknownOutcomeText otherwise.
    static void showToastFor(const struct KavoError& error);
    static bool outcomeUnknown(const struct KavoError& error);
};
