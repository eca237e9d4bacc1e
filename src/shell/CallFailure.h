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

    static void showToast();
};
